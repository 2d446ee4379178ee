// Sees every HTTP exchange the plug-in makes, as it makes it. The host exports
// its own curl_easy_setopt and curl_easy_cleanup and the multi interface's
// add, info and remove calls, which the plug-in's exchange drives; the module
// binds those before libcurl's, and they note the request, time the transfer,
// copy the reply on its way to the plug-in, and pass everything on unchanged.
// This works the same against the emulated bridge and a real one.
#pragma once

#include <chrono>
#include <vector>

#include "RunStats.h"

namespace wiretap {

// Exchanges are recorded only while enabled, with times counted from `origin`.
void Enable(std::chrono::steady_clock::time_point origin);
void Disable();
// Every exchange recorded so far, in the order the transfers began.
std::vector<Exchange> Exchanges();
// True once a transfer has gone through the tap since the process started: the
// module did bind the host's functions.
bool Seen();

}  // namespace wiretap
