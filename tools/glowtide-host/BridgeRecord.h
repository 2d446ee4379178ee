// The record a run leaves of its bridge in bridge.json: every request with its
// answer, the changes the lights went through, and the bridge's errors counted
// by type for the summary.
#pragma once

#include <json/json.h>

#include <map>
#include <string>
#include <vector>

#include "HueEmulator.h"
#include "RunStats.h"

// The requests as the emulated bridge received and answered them; `offset`
// is subtracted from their times, to count from the plug-in's start.
Json::Value RequestsJson(const std::vector<hue::Request>& requests, double offset);
// The exchanges as the plug-in made them with a given bridge. The user name
// is a password to the bridge: it is masked in paths, bodies and answers.
Json::Value ExchangesJson(const std::vector<Exchange>& exchanges);
Json::Value TimelineJson(const std::vector<hue::Change>& changes);

// The error objects of all the answers, counted by their type.
std::map<int, int> ErrorTypeCounts(const std::vector<Exchange>& exchanges);
// "type 3 x2, type 201 x5"; empty for none.
std::string DescribeErrorTypes(const std::map<int, int>& counts);
