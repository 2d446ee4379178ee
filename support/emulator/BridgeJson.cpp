/*
 * Builds the bridge's answer entries as JSON values and turns whole answers into text through
 * Compact, so that they share one format.
 */
#include "BridgeJson.h"

namespace hue {

Json::Value ErrorEntry(int type, const std::string& address, const std::string& description) {
  Json::Value error;
  error["type"] = type;
  error["address"] = address;
  error["description"] = description;
  Json::Value entry;
  entry["error"] = error;
  return entry;
}

Json::Value SuccessEntry(const std::string& address, const Json::Value& value) {
  Json::Value entry;
  entry["success"][address] = value;
  return entry;
}

std::string ErrorJson(int type, const std::string& address, const std::string& description) {
  Json::Value answer(Json::arrayValue);
  answer.append(ErrorEntry(type, address, description));
  return Compact(answer);
}

std::string UnknownResourceJson(const std::string& address) {
  return ErrorJson(3, address, "resource, " + address + ", not available");
}

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  // An empty indentation makes the writer leave out line breaks. With "decimal", the precision
  // counts places after the point: 0.31273 becomes 0.3127.
  builder["precision"] = 4;
  builder["precisionType"] = "decimal";
  return Json::writeString(builder, value);
}

// A valid array such as [1] also returns false, but `root` then holds it: use `root` only after
// true.
bool ParseObject(const std::string& body, Json::Value* root) {
  Json::Reader reader;
  return reader.parse(body, *root, false) && root->isObject();
}

}  // namespace hue
