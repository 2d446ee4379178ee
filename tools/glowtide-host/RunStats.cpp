#include "RunStats.h"

#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string PathOfUrl(const std::string& url) {
  size_t scheme = url.find("://");
  size_t from = scheme == std::string::npos ? 0 : scheme + 3;
  size_t slash = url.find('/', from);
  return slash == std::string::npos ? std::string() : url.substr(slash);
}

bool IsBeatFlash(const std::string& body) {
  Json::Value root;
  Json::Reader reader;
  if (!reader.parse(body, root, false) || !root.isObject()) return false;
  // A missing transitiontime reads as null, which is not an int, so such a body is no flash.
  return !root.isMember("on") && root.isMember("bri") && root["transitiontime"].isInt() &&
         root["transitiontime"].asInt() == 0;
}

std::vector<double> BeatTimes(const std::vector<Exchange>& exchanges) {
  // One beat's flashes go out together, the lights' fades among them (each
  // light's fade follows its own flash): a flash starts a beat when none
  // went shortly before it.
  constexpr double kOneBeatSeconds = 0.15;
  std::vector<double> times;
  double lastFlash = 0.0;
  bool anyFlash = false;
  for (const Exchange& exchange : exchanges) {
    if (exchange.method != "PUT" || !IsBeatFlash(exchange.body)) continue;
    if (!anyFlash || exchange.start - lastFlash > kOneBeatSeconds) times.push_back(exchange.start);
    lastFlash = exchange.start;
    anyFlash = true;
  }
  return times;
}

std::vector<double> BeforeTheStop(std::vector<double> times, double stopCalled) {
  times.erase(std::remove_if(times.begin(), times.end(),
                             [stopCalled](double t) { return t >= stopCalled; }),
              times.end());
  return times;
}

std::vector<double> LagsBehindCauses(const std::vector<double>& causes,
                                     const std::vector<double>& arrivals) {
  std::vector<double> lags;
  for (double arrival : arrivals) {
    // An arrival equal to a cause counts as caused by it, with lag 0; causes 1.0 and 2.0 with
    // arrival 1.25 give 250 ms.
    auto after = std::upper_bound(causes.begin(), causes.end(), arrival);
    if (after == causes.begin()) continue;
    lags.push_back((arrival - *(after - 1)) * 1000.0);
  }
  return lags;
}

std::string DescribeLags(const std::vector<double>& lagsMs) {
  if (lagsMs.empty()) return {};
  char text[128];
  std::snprintf(text, sizeof text, "p50 %.1f ms, p90 %.1f ms, max %.1f ms (%zu flashes)",
                Percentile(lagsMs, 50), Percentile(lagsMs, 90), Percentile(lagsMs, 100),
                lagsMs.size());
  return text;
}

std::string LightOfStatePath(const std::string& path) {
  const std::string lights = "/lights/";
  const std::string state = "/state";
  size_t at = path.find(lights);
  if (at == std::string::npos || path.size() < state.size() ||
      path.compare(path.size() - state.size(), state.size(), state) != 0) {
    return {};
  }
  size_t from = at + lights.size();
  size_t to = path.size() - state.size();
  // In "/lights/state" both patterns share a slash, so the end lies before the start and the
  // length would wrap.
  if (to <= from) return {};
  std::string id = path.substr(from, to - from);
  return id.find('/') == std::string::npos ? id : std::string();
}
