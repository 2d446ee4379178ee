// Talking to a Hue bridge from the tools: one HTTP exchange through libcurl,
// and reading the bridge's answers (light lists, success and error arrays).
#pragma once

#include <string>
#include <vector>

#include "protocol/BridgeAnswer.h"
#include "protocol/LightList.h"

namespace bridge {

struct HttpResult {
  bool reached = false;  // an HTTP answer came back
  long status = 0;
  std::string body;
  std::string error;  // why not, when not reached
  // Over HTTPS, what the bridge's certificate names and the pin of its key,
  // taken at this first contact: what the plug-in's bridgeId and
  // bridgeCertificate hold it to. Empty over plain HTTP.
  std::string bridgeId;
  std::string pin;
};

// One exchange with https://<address><path>, or http:// for a bridge that
// says it has no HTTPS (the first generation); `timeoutSeconds` bounds all of
// it. Proxies from the environment are not used: a bridge is on the local
// network.
HttpResult Exchange(const std::string& method, const std::string& address, const std::string& path,
                    const std::string& body, long timeoutSeconds = 3);

// The bridge's answers are read by the plug-in's own reader (src/protocol),
// so that the tools and the plug-in never disagree about what one means.
using ::BridgeError;
using ::PairedUser;
// The first error object of a bridge's answer array, if it has one.
bool FirstError(const std::string& answer, BridgeError* error);
// Every error object of the answer, in order; none for anything else.
inline std::vector<BridgeError> Errors(const std::string& answer) { return BridgeErrors(answer); }

// One light of the bridge's list, as the plug-in reads it.
using Light = LightListEntry;

// A GET /api/<user>/lights answer, ordered by id as numbers ("2" before "10").
// An error array is not a light list: callers that want to tell the bridge's
// refusal apart read it with FirstError first.
bool ParseLightList(const std::string& answer, std::vector<Light>* lights, std::string* error);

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

// The areas the bridge keeps in its newer API (entertainment configurations),
// asked over HTTPS with the user in a header: each with its id (36
// characters), its name and the older interface's ids of the lights its
// channels show. None when the bridge has none or does not answer.
std::vector<Area> NewerApiAreas(const std::string& address, const std::string& user,
                                long timeoutSeconds = 3);

// A colour description for people: "red", "warm white", ... with the numbers
// of the light's type and mode ("bri 120, hue 46920, sat 200"; "bri 230,
// ct 343"; "bri 200, xy 0.3127 0.329"; "bri 254").
std::string DescribeColour(const Light& light);

}  // namespace bridge
