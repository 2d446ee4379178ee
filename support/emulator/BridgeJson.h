// The pieces of a Hue bridge's JSON answers: success and error entries, and
// compact text as the bridge writes it.
#pragma once

#include <json/json.h>

#include <string>

namespace hue {

// The bridge's error array for one error.
std::string ErrorJson(int type, const std::string& address, const std::string& description);
// {"error":{"type":..,"address":..,"description":..}}
Json::Value ErrorEntry(int type, const std::string& address, const std::string& description);
// {"success":{address: value}}
Json::Value SuccessEntry(const std::string& address, const Json::Value& value);
// "resource, <address>, not available" (error 3).
std::string UnknownResourceJson(const std::string& address);

// Without spaces or line breaks; reals with four decimals at most, as the
// bridge gives xy.
std::string Compact(const Json::Value& value);
// Parses an object; false for anything else.
bool ParseObject(const std::string& body, Json::Value* root);

}  // namespace hue
