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

// The bridge's answer about a group (an entertainment area) or to its
// activation. Nothing in it is trusted: a part of the wrong kind reads as
// absent, and no answer, however nested, is thrown on.
struct GroupAnswer {
  bool json = false;                // the text is JSON at all
  bool refused = false;             // an array holding an error object
  std::string refusal;              // the first such error's description
  std::string type;                 // the group's "type"
  std::vector<std::string> lights;  // the group's "lights", in order
};

GroupAnswer ReadGroupAnswer(const std::string& answer);

// The ids of the entertainment areas in the bridge's list of groups
// (GET /api/<user>/groups), ordered as text; none for anything else.
std::vector<std::string> EntertainmentGroupIds(const std::string& answer);

// The body of a pairing request: a user name for `deviceType`, and a client
// key for streaming. The name is the user's to choose, so it is escaped.
std::string PairingRequest(const std::string& deviceType);

// The user name of a pairing answer ([{"success":{"username":"..."}}]) and the
// client key for streaming when the bridge gave one (else empty). False when
// the answer holds no user name.
bool PairedUser(const std::string& answer, std::string* user, std::string* clientKey = nullptr);
