#include "BridgeRecord.h"

#include "BridgeClient.h"
#include "protocol/UserMask.h"

Json::Value RequestsJson(const std::vector<hue::Request>& requests, double offset) {
  // Made an array from the start, so that an empty log is written as [] and not as null.
  Json::Value list(Json::arrayValue);
  for (const hue::Request& r : requests) {
    Json::Value entry;
    // With an offset of 10, a request at 12.5 is recorded at 2.5; one made before the offset gets
    // a negative time.
    entry["time"] = r.time - offset;
    entry["method"] = r.method;
    entry["path"] = r.path;
    entry["body"] = r.body;
    entry["answer"] = r.answer;
    entry["error"] = r.error;
    list.append(entry);
  }
  return list;
}

Json::Value ExchangesJson(const std::vector<Exchange>& exchanges) {
  Json::Value list(Json::arrayValue);
  for (const Exchange& e : exchanges) {
    Json::Value entry;
    entry["time"] = e.start;
    entry["method"] = e.method;
    entry["path"] = MaskUserInPath(e.path);
    entry["body"] = MaskUserInText(e.body, e.path);
    entry["answer"] = MaskUserInText(e.reply, e.path);
    entry["milliseconds"] = e.Milliseconds();
    entry["failed"] = e.Failed();
    // Set when the reply holds at least one error object, and kept apart from "failed", which the
    // exchange itself decides.
    entry["error"] = !bridge::Errors(e.reply).empty();
    list.append(entry);
  }
  return list;
}

Json::Value TimelineJson(const std::vector<hue::Change>& changes) {
  Json::Value list(Json::arrayValue);
  for (const hue::Change& c : changes) {
    Json::Value entry;
    // Written as it stands, with no offset taken off.
    entry["time"] = c.time;
    entry["light"] = c.light;
    entry["on"] = c.applied.on;
    entry["bri"] = c.applied.bri;
    entry["hue"] = c.applied.hue;
    entry["sat"] = c.applied.sat;
    entry["ct"] = c.applied.ct;
    entry["colormode"] = hue::ColourModeName(c.applied.mode);
    entry["transitiontime"] = c.transitionTime;
    list.append(entry);
  }
  return list;
}

std::map<int, int> ErrorTypeCounts(const std::vector<Exchange>& exchanges) {
  std::map<int, int> counts;
  for (const Exchange& e : exchanges) {
    // One reply can carry several errors and each is counted, so the total can exceed the number
    // of exchanges.
    for (const bridge::BridgeError& error : bridge::Errors(e.reply)) ++counts[error.type];
  }
  return counts;
}

std::string DescribeErrorTypes(const std::map<int, int>& counts) {
  std::string text;
  // The map is sorted by key, so the types come out in ascending order whatever order they
  // occurred in.
  for (const auto& count : counts) {
    if (!text.empty()) text += ", ";
    text += "type " + std::to_string(count.first) + " x" + std::to_string(count.second);
  }
  return text;
}
