#include "protocol/GroupList.h"

#include <json/json.h>

#include <algorithm>
#include <exception>

namespace {

bool NumericLess(const std::string& a, const std::string& b) {
  const bool an = !a.empty() && a.find_first_not_of("0123456789") == std::string::npos;
  const bool bn = !b.empty() && b.find_first_not_of("0123456789") == std::string::npos;
  if (an && bn && a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

std::optional<BridgeGroup> FirstOfType(const std::vector<BridgeGroup>& groups,
                                       const std::string& type) {
  for (const BridgeGroup& group : groups) {
    if (group.type == type && !group.lights.empty()) return group;
  }
  return std::nullopt;
}

}  // namespace

std::vector<BridgeGroup> ReadGroupList(const std::string& answer) {
  Json::Value root;
  Json::Reader reader;
  try {
    if (!reader.parse(answer, root, false) || !root.isObject()) return {};
  } catch (const std::exception&) {
    // The reader gives up on very deep nesting by throwing.
    return {};
  }
  std::vector<BridgeGroup> groups;
  for (const std::string& id : root.getMemberNames()) {
    const Json::Value& value = root[id];
    if (!value.isObject() || !value["type"].isString() || !value["lights"].isArray()) continue;
    BridgeGroup group;
    group.id = id;
    group.type = value["type"].asString();
    if (value["name"].isString()) group.name = value["name"].asString();
    for (const Json::Value& light : value["lights"]) {
      if (light.isString() && !light.asString().empty()) group.lights.push_back(light.asString());
    }
    groups.push_back(std::move(group));
  }
  std::sort(groups.begin(), groups.end(),
            [](const BridgeGroup& a, const BridgeGroup& b) { return NumericLess(a.id, b.id); });
  return groups;
}

std::optional<BridgeGroup> FirstAreaOrRoom(const std::vector<BridgeGroup>& groups) {
  if (std::optional<BridgeGroup> area = FirstOfType(groups, "Entertainment")) return area;
  return FirstOfType(groups, "Room");
}
