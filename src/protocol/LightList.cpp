#include "protocol/LightList.h"

#include <json/json.h>

#include <cctype>
#include <exception>

namespace {

std::string StripSpace(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// The accessors of Json::Value throw on the wrong types, so every member is
// checked for what it is read as.
LightListEntry ReadLight(const std::string& id, const Json::Value& light) {
  LightListEntry entry;
  entry.id = id;
  if (!light.isObject()) return entry;
  // A light without a state reads like one whose state has no members.
  const Json::Value& state = light["state"];
  if (!state.isNull() && !state.isObject()) return entry;
  const Json::Value& on = state["on"];
  if (!on.isConvertibleTo(Json::stringValue)) return entry;

  if (on.asString() == "false") {
    entry.kind = LightListEntry::Kind::Off;
    return entry;
  }
  const Json::Value& bri = state["bri"];
  const Json::Value& hue = state["hue"];
  const Json::Value& sat = state["sat"];
  if (!bri.isConvertibleTo(Json::intValue) || !hue.isConvertibleTo(Json::intValue) ||
      !sat.isConvertibleTo(Json::intValue)) {
    return entry;
  }
  entry.kind = LightListEntry::Kind::On;
  entry.bri = bri.asInt();
  entry.hue = hue.asInt();
  entry.sat = sat.asInt();
  return entry;
}

}  // namespace

LightList ParseLightList(const std::string& reply) {
  LightList list;
  const std::string text = StripSpace(reply);
  Json::Value root;
  Json::Reader reader;
  try {
    list.parsed = reader.parse(text, root, false);
    if (!list.parsed) list.error = reader.getFormattedErrorMessages();
  } catch (const std::exception& failure) {
    // The reader gives up on very deep nesting by throwing.
    list.error = failure.what();
  }
  if (!list.parsed) return list;
  if (root.isArray()) {
    list.errorAnswer = true;
    return list;
  }
  if (!root.isObject()) return list;
  for (Json::Value::const_iterator member = root.begin(); member != root.end(); ++member) {
    const std::string id = member.name();
    if (id.size() > LightList::kMaxIdLength || list.entries.size() >= LightList::kMaxLights) {
      ++list.overLimit;
      continue;
    }
    list.entries.push_back(ReadLight(id, *member));
  }
  return list;
}
