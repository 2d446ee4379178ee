/*
 * Supplies the default groups and turns a group plus its current stream and light states into the
 * bridge's JSON; the caller works out those states.
 */
#include "Groups.h"

namespace hue {

std::vector<GroupInfo> DefaultGroups() {
  return {
      {"1", "Living room", "Room", "Living room", {"1", "2", "3", "4", "5"}},
      {"2", "TV area", "Entertainment", "TV", {"1", "2", "3"}},
  };
}

Json::Value GroupValue(const GroupInfo& group, const StreamState& stream, bool anyOn, bool allOn) {
  Json::Value value;
  value["name"] = group.name;
  value["type"] = group.type;
  value["class"] = group.groupClass;
  // Set as an array explicitly, so that a group without lights shows [] instead of null.
  value["lights"] = Json::Value(Json::arrayValue);
  for (const std::string& light : group.lights) value["lights"].append(light);
  value["sensors"] = Json::Value(Json::arrayValue);
  value["recycle"] = false;
  value["state"]["any_on"] = anyOn;
  value["state"]["all_on"] = allOn;
  if (group.IsEntertainment()) {
    Json::Value s;
    s["proxymode"] = "auto";
    s["proxynode"] = "/bridge";
    s["active"] = stream.active;
    // An area that is not streaming shows a null owner, not an empty path.
    s["owner"] = stream.active ? Json::Value("/users/" + stream.owner) : Json::Value();
    value["stream"] = s;
  }
  return value;
}

}  // namespace hue
