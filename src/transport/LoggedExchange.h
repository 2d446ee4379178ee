// One exchange with the bridge as every part of the transport makes it: the
// address checked first, and the URL, the body and the answer logged with the
// user name masked.
#pragma once

#include <chrono>
#include <cstddef>

#include "transport/BridgeRequest.h"
#include "transport/CurlExchange.h"
#include "transport/HttpExchange.h"
#include "transport/Log.h"

// Through `connection`, on the calling thread, ended by `deadline`; nothing
// leaves for an invalid address.
HttpExchange LoggedExchange(CurlExchange& connection, const BridgeRequest& request,
                            std::chrono::steady_clock::time_point deadline, std::size_t replyCap,
                            const Logger& log);
