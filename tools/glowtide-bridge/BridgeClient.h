// Talking to a Hue bridge from the tools: one HTTP exchange through libcurl,
// and reading the bridge's answers (light lists, success and error arrays).
#pragma once

#include <string>
#include <vector>

namespace bridge {

struct HttpResult {
  bool reached = false;  // an HTTP answer came back
  long status = 0;
  std::string body;
  std::string error;  // why not, when not reached
};

// One exchange with http://<address><path>; `timeoutSeconds` bounds all of it.
// Proxies from the environment are not used: a bridge is on the local network.
HttpResult Exchange(const std::string& method, const std::string& address, const std::string& path,
                    const std::string& body, long timeoutSeconds = 3);

// The first error object of a bridge's answer array, if it has one.
struct BridgeError {
  int type = 0;
  std::string address;
  std::string description;
};
bool FirstError(const std::string& answer, BridgeError* error);
// Every error object of the answer, in order; none for anything else.
std::vector<BridgeError> Errors(const std::string& answer);

struct Light {
  std::string id;
  std::string name;
  std::string type;
  bool reachable = false;
  bool on = false;
  int bri = 0;
  int hue = 0;
  int sat = 0;
  int ct = 0;
  std::string colormode;
  // Which of those the light has: a bridge lists only what the light's type
  // takes (a dimmable light has no hue, sat or ct).
  bool hasBri = false, hasHueSat = false, hasCt = false;
};

// A GET /api/<user>/lights answer, ordered by id as numbers ("2" before "10").
// An error array is not a light list: callers that want to tell the bridge's
// refusal apart read it with FirstError first.
bool ParseLightList(const std::string& answer, std::vector<Light>* lights, std::string* error);

// The user name in a pairing answer ([{"success":{"username":"..."}}]), and
// the client key for streaming when the bridge gave one (else empty).
bool PairedUser(const std::string& answer, std::string* user, std::string* clientKey = nullptr);

// An entertainment area of GET /api/<user>/groups.
struct Area {
  std::string id;
  std::string name;
  std::vector<std::string> lights;
  bool streaming = false;
};
// The entertainment areas of a group list, ordered by id as numbers; other
// groups are left out.
bool ParseAreas(const std::string& answer, std::vector<Area>* areas, std::string* error);

// A colour description for people: "red", "warm white", ... with the numbers
// the light has ("bri 120, hue 46920, sat 200"; "bri 230, ct 343"; "bri 254").
std::string DescribeColour(const Light& light);

}  // namespace bridge
