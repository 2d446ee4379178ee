// The bridge's groups as the emulated bridge keeps them: rooms, and the
// entertainment areas that a streaming client switches on and off.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

namespace hue {

struct GroupInfo {
  std::string id;
  std::string name;
  std::string type;  // "Room" or "Entertainment", as the bridge names them
  std::string groupClass;
  std::vector<std::string> lights;

  bool IsEntertainment() const { return type == "Entertainment"; }
};

// The living room with every colour light, and a "TV area" entertainment
// area ("2") of the three lights around the screen ("1", "2", "3").
std::vector<GroupInfo> DefaultGroups();

// Whether an area streams now, and for whom.
struct StreamState {
  bool active = false;
  std::string owner;  // the user that switched it on
};

// A group as GET /api/<user>/groups lists it; `stream` only for areas.
Json::Value GroupValue(const GroupInfo& group, const StreamState& stream, bool anyOn, bool allOn);

}  // namespace hue
