// One HTTP exchange with the bridge through libcurl.
#pragma once

#include <atomic>
#include <string>

#include "transport/SocketData.h"

// How one exchange with the bridge ended.
struct HttpExchange {
  std::string reply;         // the reply body, NUL bytes kept
  bool sent = false;         // a transfer was attempted (the address was valid)
  bool unreachable = false;  // could not connect, or timed out without any reply
};

// Limit of one whole exchange, in seconds.
constexpr long kTransferTimeoutSeconds = 3;

// libcurl's write callback: appends to the std::string at `userp`.
size_t AppendToReply(char* data, size_t size, size_t count, void* userp);

// Sends `request` to http://<host><path> and waits for the answer, at most
// kTransferTimeoutSeconds. `cancel`, when given, interrupts the transfer as
// soon as it reads false. The address must already be known to be valid.
HttpExchange PerformExchange(const SocketData& request, const std::atomic<bool>* cancel);
