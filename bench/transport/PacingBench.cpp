// The lights against a bridge at a real bridge's pace: generated music at
// 120 beats a minute through a Session, in real time, to an emulated bridge
// that serves one light command per 0, 50, 100 or 200 ms, with 1, 3 and 6
// active lights. Prints each flash's lag from the hand-over of the block
// that made it to its arrival at the bridge, the flashes that arrived of
// those made, the peak effect commands per second over any 2 s, the pacing's
// counts and the connections the bridge accepted. From the bridge's applied
// states, which model each light's brightness over time: the flashes' peak
// (a share of full scale) and contrast (peak over the brightness the light
// rested at just before), the flashes below their rest, and the share of the
// beats on which some light visibly flashed (at least 60 % of full scale and
// three times its rest, within 100 ms of the beat), with the least and the
// most any one light showed.
//   bench_pacing [--seconds N] [--max-bri N]
// (--max-bri: the lights' "maxBri"; without it the plug-in's own default)
// Every bridge here is on 127.0.0.1.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BrightnessHistory.h"
#include "GeneratedMusic.h"
#include "HueEmulator.h"
#include "Percentile.h"
#include "lights/LightModel.h"
#include "session/Session.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A flash the model made: when its block was handed over, and its hue, which
// tells its requests apart from those of the flashes around it.
struct Flash {
  Clock::time_point handedOver;
  int hue = 0;
};

struct Run {
  std::vector<double> lags;
  size_t made = 0;       // flashes made, times lights
  size_t delivered = 0;  // distinct flashes that reached a light
  double peakPerSecond = 0.0;
  std::string pacing;  // the stop's log line
  size_t connections = 0;
  std::vector<std::string> wire;  // "light body" of every effect, in arrival order
  hue::FlashVisibility look;
  double visibleBeatShare = 0.0;
  double leastLightShare = 0.0, mostLightShare = 0.0;  // of the beats, per light
};

// A flash on its beat: it reached the bridge this soon after its block.
constexpr double kOnBeatMs = 100.0;

// Lights enough for every run: extended colour lights, all on.
std::vector<hue::LightInfo> BenchLights(int count) {
  std::vector<hue::LightInfo> lights;
  for (int id = 1; id <= count; ++id) {
    hue::LightInfo light;
    light.id = std::to_string(id);
    light.name = "Bench light " + light.id;
    light.type = hue::LightTypeName(hue::LightType::ExtendedColor);
    light.modelId = "LCT007";
    light.initial.on = true;
    light.initial.bri = 120;
    lights.push_back(light);
  }
  return lights;
}

int HueOf(const std::string& body) {
  const size_t at = body.find("\"hue\":");
  return at == std::string::npos ? -1 : std::atoi(body.c_str() + at + 6);
}

bool IsFlash(const std::string& body) {
  return body.find("\"transitiontime\":0}") != std::string::npos &&
         body.find("\"on\"") == std::string::npos;
}

// Without a "maxBri" of its own, the plug-in's default.
int g_maxBri = -1;

Run Play(int paceMs, int lights, int budget, double seconds) {
  hue::HueEmulator::Options options;
  options.anyUser = true;
  options.pace = std::chrono::milliseconds(paceMs);
  options.lights = BenchLights(lights);
  hue::HueEmulator bridge(options);
  if (!bridge.Start()) {
    std::fprintf(stderr, "bench_pacing: the emulated bridge did not start\n");
    std::exit(1);
  }
  std::mutex linesMutex;
  std::vector<std::string> lines;
  Session session([&](const std::string& text) {
    std::lock_guard<std::mutex> guard(linesMutex);
    lines.push_back(text);
  });
  auto set = [&](const char* key, const std::string& text) {
    session.SetSetting(key, text.c_str());
  };
  auto setInt = [&](const char* key, int32_t value) { session.SetSetting(key, &value); };
  set("hueBridgeIP", bridge.Address());
  set("hueBridgeUser", "benchUser");
  std::string active;
  for (int id = 1; id <= lights; ++id) active += (id > 1 ? "," : "") + std::to_string(id);
  set("activeLights", active);
  set("dimmedLights", "");
  set("afterLights", "");
  if (g_maxBri >= 0) setInt("maxBri", g_maxBri);
  setInt("hueRangeUpper", 65280);
  setInt("hueRangeLower", 0);
  setInt("maxCommandsPerSecond", budget);

  session.Start();
  const size_t sceneRequests = bridge.RequestCount();
  GeneratedMusic music;
  std::vector<Flash> flashes;
  const Clock::time_point t0 = Clock::now();
  const int blocks = static_cast<int>(seconds / GeneratedMusic::BlockSeconds());
  for (int n = 0; n < blocks; ++n) {
    std::this_thread::sleep_until(
        t0 + std::chrono::duration_cast<Clock::duration>(
                 std::chrono::duration<double>(n * GeneratedMusic::BlockSeconds())));
    // Frames and blocks on one thread: whatever changes the event count
    // within AudioData is the block's flash.
    session.Render(nullptr);
    std::uint64_t eventBefore;
    int hueBefore;
    session.Inspect([&](const LightModel& model) {
      eventBefore = model.Requests().LastEffectEvent();
      hueBefore = model.Reaction().CurrentHue();
    });
    const std::vector<float>& block = music.NextBlock();
    // Stamped before the call: the worker may send the block's flash before
    // AudioData returns.
    const Clock::time_point handedOver = Clock::now();
    session.AudioData(block.data(), static_cast<int>(block.size()));
    session.Inspect([&](const LightModel& model) {
      if (model.Requests().LastEffectEvent() != eventBefore) {
        flashes.push_back({handedOver, hueBefore});
      }
    });
  }
  session.Stop();

  Run run;
  run.made = flashes.size() * static_cast<size_t>(lights);
  std::map<std::string, std::vector<bool>> reached;
  // Per light, the beats it flashed on visibly and on time.
  std::map<std::string, std::vector<bool>> shown;
  std::map<std::string, std::vector<hue::FlashLook>> looks;
  std::vector<hue::FlashLook> allLooks;
  const std::vector<hue::Change> timeline = bridge.Timeline();
  for (const hue::LightInfo& light : options.lights) {
    looks[light.id] = hue::FlashesOf(hue::BrightnessHistory(light.id, light.initial, timeline));
    allLooks.insert(allLooks.end(), looks[light.id].begin(), looks[light.id].end());
  }
  run.look = hue::SummarizeFlashes(allLooks);
  auto lookAt = [&](const std::string& light, Clock::time_point arrival) -> const hue::FlashLook* {
    const double seconds = std::chrono::duration<double>(arrival - bridge.Origin()).count();
    for (const hue::FlashLook& look : looks[light.substr(light.rfind('/') + 1)]) {
      if (std::abs(look.seconds - seconds) < 0.002) return &look;
    }
    return nullptr;
  };
  std::vector<Clock::time_point> effectTimes;
  const std::vector<hue::Request> requests = bridge.Requests();
  for (size_t i = sceneRequests; i < requests.size(); ++i) {
    const hue::Request& request = requests[i];
    if (request.body.find("\"on\"") != std::string::npos) continue;  // the stop scene
    effectTimes.push_back(request.arrival);
    const std::string light = request.path.substr(0, request.path.rfind('/'));
    run.wire.push_back(light + " " + request.body);
    if (!IsFlash(request.body)) continue;
    // The newest flash of that hue made before the request arrived.
    const int hue = HueOf(request.body);
    for (size_t f = flashes.size(); f-- > 0;) {
      if (flashes[f].hue != hue || flashes[f].handedOver > request.arrival) continue;
      std::vector<bool>& seen = reached[light];
      seen.resize(flashes.size());
      if (!seen[f]) {
        seen[f] = true;
        ++run.delivered;
        const double lag = Ms(request.arrival - flashes[f].handedOver);
        run.lags.push_back(lag);
        const hue::FlashLook* look = lookAt(light, request.arrival);
        if (lag <= kOnBeatMs && look != nullptr && hue::IsVisibleFlash(*look)) {
          std::vector<bool>& on = shown[light];
          on.resize(flashes.size());
          on[f] = true;
        }
      }
      break;
    }
  }
  size_t visibleBeats = 0;
  for (size_t f = 0; f < flashes.size(); ++f) {
    bool any = false;
    for (const auto& entry : shown) any = any || (f < entry.second.size() && entry.second[f]);
    if (any) ++visibleBeats;
  }
  const double beats = std::max<double>(1.0, static_cast<double>(flashes.size()));
  run.visibleBeatShare = static_cast<double>(visibleBeats) / beats;
  run.leastLightShare = 1.0;
  for (int id = 1; id <= lights; ++id) {
    const std::vector<bool>& on = shown["/api/benchUser/lights/" + std::to_string(id)];
    const double share = static_cast<double>(std::count(on.begin(), on.end(), true)) / beats;
    run.leastLightShare = std::min(run.leastLightShare, share);
    run.mostLightShare = std::max(run.mostLightShare, share);
  }
  size_t most = 0;
  for (size_t first = 0; first < effectTimes.size(); ++first) {
    size_t last = first;
    while (last < effectTimes.size() && effectTimes[last] < effectTimes[first] + 2s) ++last;
    most = std::max(most, last - first);
  }
  run.peakPerSecond = static_cast<double>(most) / 2.0;
  for (const std::string& line : lines) {
    if (line.rfind("Light requests paced:", 0) == 0) run.pacing = line.substr(22);
  }
  run.connections = bridge.ConnectionCount();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 12.0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--max-bri") == 0) g_maxBri = std::atoi(argv[i + 1]);
  }
  std::printf("%.0f s of music at 120 beats a minute per run, budget 10 commands a second\n",
              seconds);
  std::printf("%5s %6s | %27s | %15s | %7s | %s | %s\n", "pace", "lights",
              "flash lag p50/p90/max (ms)", "flashes reached", "peak/s", "connections",
              "pacing at the stop");
  std::vector<std::pair<int, Run>> looks;
  for (int pace : {0, 50, 100, 200}) {
    for (int lights : {1, 3, 6, 10}) {
      Run run = Play(pace, lights, 10, seconds);
      std::printf("%3d ms %6d | %8.0f %8.0f %9.0f | %6zu of %6zu | %7.1f | %11zu | %s\n", pace,
                  lights, Percentile(run.lags, 50), Percentile(run.lags, 90),
                  Percentile(run.lags, 100), run.delivered, run.made, run.peakPerSecond,
                  run.connections, run.pacing.c_str());
      if (pace == 0) looks.emplace_back(lights, std::move(run));
    }
  }
  std::printf("\nAt 0 ms, budget 10: the flashes as the lights showed them\n");
  std::printf("%6s | %7s | %17s | %17s | %11s | %13s | %s\n", "lights", "flashes",
              "peak p10/p50 (%)", "contrast p10/p50", "below rest", "visible beats",
              "per light least/most");
  for (const auto& [lights, run] : looks) {
    std::printf("%6d | %7zu | %8.0f %8.0f | %8.1f %8.1f | %11zu | %12.0f%% | %9.0f%% %6.0f%%\n",
                lights, run.look.flashes, 100.0 * run.look.peakShareP10,
                100.0 * run.look.peakShareP50, run.look.contrastP10, run.look.contrastP50,
                run.look.belowRest, 100.0 * run.visibleBeatShare, 100.0 * run.leastLightShare,
                100.0 * run.mostLightShare);
  }
  // Budget 0 is the unpaced behaviour; under the budget at a bridge that
  // keeps up, the wire must be the same.
  const Run paced = Play(0, 1, 10, seconds);
  const Run unpaced = Play(0, 1, 0, seconds);
  std::printf("1 light at 0 ms: %zu effect requests paced, %zu unpaced: %s sequence\n",
              paced.wire.size(), unpaced.wire.size(),
              paced.wire == unpaced.wire ? "the same" : "a different");
  const Run late = Play(100, 3, 0, seconds);
  std::printf("budget 0, 3 lights at 100 ms: flash lag p50 %.0f ms, p90 %.0f ms, max %.0f ms\n",
              Percentile(late.lags, 50), Percentile(late.lags, 90), Percentile(late.lags, 100));
  return 0;
}
