// Every connect() of the test process, the module's libcurl included, goes
// through LoopbackOnly.cpp: connections to loopback addresses and local
// sockets go ahead, any other is refused before it is made and recorded.
// A program that loads the module links glowtide_loopback_only, which makes
// LoopbackOnly.cpp one of its own sources, so that the definition is in the
// executable and wins over libc's.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace loopback_only {

// "198.51.100.7:80"-style texts of every refused connection, oldest first.
std::vector<std::string> Refused();
// Every connect() seen, allowed or refused: proves the module's libcurl goes
// through the guard at all.
size_t Seen();

}  // namespace loopback_only
