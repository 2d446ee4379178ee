// How one logged exchange with the bridge ended, as its callers see it.
#pragma once

#include <string>

struct HttpExchange {
  std::string reply;         // the reply body, NUL bytes kept; empty past the cap
  bool sent = false;         // a transfer was attempted (the address was valid, time was left)
  bool unreachable = false;  // down: not resolved, not connected, or any time-out
  bool interrupted = false;  // ended by a stop; says nothing about the bridge
  // The line that says why the bridge's certificate was refused (nothing was
  // sent); empty when it was not.
  std::string refusal;
};

// Limit of one whole exchange, in seconds, when nothing shorter is given.
constexpr long kTransferTimeoutSeconds = 3;
