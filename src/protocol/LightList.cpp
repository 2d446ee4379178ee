#include "protocol/LightList.h"

#include <json/json.h>

#include <cctype>
#include <cmath>
#include <exception>

namespace {

std::string StripSpace(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::string TextOr(const Json::Value& value, const std::string& otherwise) {
  return value.isString() ? value.asString() : otherwise;
}

// A chromaticity the bridge can be sent back: two finite numbers in 0 .. 1.
bool ReadXy(const Json::Value& xy, double* x, double* y) {
  if (!xy.isArray() || xy.size() != 2 || !xy[0].isNumeric() || !xy[1].isNumeric()) return false;
  const double first = xy[0].asDouble();
  const double second = xy[1].asDouble();
  const auto inRange = [](double v) { return std::isfinite(v) && v >= 0.0 && v <= 1.0; };
  if (!inRange(first) || !inRange(second)) return false;
  *x = first;
  *y = second;
  return true;
}

// The mode a light reports. A mode whose own value is missing is taken as no
// mode given. A light that names none is in hue/saturation mode when it has a
// hue or a saturation (as lists without "colormode" always were read), else
// in colour temperature mode when it has that, else it shows no colour.
LightListEntry::Mode ModeOf(const Json::Value& state) {
  const std::string named = TextOr(state["colormode"], "");
  const bool listsCt = !state["ct"].isNull();
  if (named == "ct" && listsCt) return LightListEntry::Mode::ColourTemperature;
  if (named == "xy" && !state["xy"].isNull()) return LightListEntry::Mode::Xy;
  if (named == "hs" || !state["hue"].isNull() || !state["sat"].isNull()) {
    return LightListEntry::Mode::HueSat;
  }
  return listsCt ? LightListEntry::Mode::ColourTemperature : LightListEntry::Mode::None;
}

// The brightness and the values of the light's mode. Hue and saturation are
// checked whatever the mode, as they always were: a light that lists them
// broken is not a light this reader trusts. The accessors of Json::Value
// throw on the wrong types, so every member is checked for what it is read as.
bool ReadColour(const Json::Value& state, LightListEntry* entry) {
  const Json::Value& bri = state["bri"];
  const Json::Value& hue = state["hue"];
  const Json::Value& sat = state["sat"];
  if (!bri.isConvertibleTo(Json::intValue) || !hue.isConvertibleTo(Json::intValue) ||
      !sat.isConvertibleTo(Json::intValue)) {
    return false;
  }
  entry->mode = ModeOf(state);
  entry->bri = bri.asInt();
  entry->hue = hue.asInt();
  entry->sat = sat.asInt();
  entry->satListed = !sat.isNull();
  switch (entry->mode) {
    case LightListEntry::Mode::ColourTemperature: {
      const Json::Value& ct = state["ct"];
      if (!ct.isConvertibleTo(Json::intValue)) return false;
      entry->ct = ct.asInt();
      break;
    }
    case LightListEntry::Mode::Xy:
      if (!ReadXy(state["xy"], &entry->x, &entry->y)) return false;
      break;
    case LightListEntry::Mode::HueSat:
    case LightListEntry::Mode::None: break;
  }
  return true;
}

LightListEntry ReadLight(const std::string& id, const Json::Value& light) {
  LightListEntry entry;
  entry.id = id;
  if (!light.isObject()) return entry;
  entry.name = TextOr(light["name"], "");
  entry.type = TextOr(light["type"], "");
  // A light without a state reads like one whose state has no members.
  const Json::Value& state = light["state"];
  if (!state.isNull() && !state.isObject()) return entry;
  entry.reachable = state["reachable"].isBool() && state["reachable"].asBool();
  entry.listsBri = !state["bri"].isNull();
  entry.listsHueOrSat = !state["hue"].isNull() || !state["sat"].isNull();
  entry.listsCt = !state["ct"].isNull();
  const Json::Value& on = state["on"];
  if (!on.isConvertibleTo(Json::stringValue)) return entry;

  entry.colourRead = ReadColour(state, &entry);
  if (on.asString() == "false") {
    entry.kind = LightListEntry::Kind::Off;
  } else if (entry.colourRead) {
    entry.kind = LightListEntry::Kind::On;
  }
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
  list.listed = true;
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
