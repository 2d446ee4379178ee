// The bridge's word on whether an entertainment area streams, and for whom:
// the "stream" object of its answer about the group. Read without trusting
// it, like every answer.
#pragma once

#include <string>

struct AreaStreamFlag {
  bool read = false;     // a group with a "stream" object whose "active" is true or false
  bool refused = false;  // an array holding an error object: no such group for this user
  bool active = false;
  std::string owner;  // as the bridge gives it: a user name, or "/users/<name>"
};

AreaStreamFlag ReadAreaStreamFlag(const std::string& answer);

// Whether the owner a bridge gives names `user`.
bool StreamOwnedBy(const std::string& owner, const std::string& user);
