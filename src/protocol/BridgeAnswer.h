// The bridge's answers to changes and to pairing: arrays of "success" and
// "error" objects. Read without trusting them, like the light list.
#pragma once

#include <string>
#include <vector>

struct BridgeError {
  int type = 0;  // 1 unauthorized user, 3 no such resource, 6 no such parameter, ...
  std::string address;
  std::string description;
};

// Every error object of an answer array, in order; none for anything else
// (a light list, a success array, text that is not JSON).
std::vector<BridgeError> BridgeErrors(const std::string& answer);

// The user name of a pairing answer ([{"success":{"username":"..."}}]) and the
// client key for streaming when the bridge gave one (else empty). False when
// the answer holds no user name.
bool PairedUser(const std::string& answer, std::string* user, std::string* clientKey = nullptr);
