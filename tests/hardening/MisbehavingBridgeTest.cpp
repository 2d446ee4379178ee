// The bridge misbehaving in every way we know of, each against the real
// module: the host's calls return within their limits, nothing crashes or
// leaks, the heap stays bounded while a session runs and does not grow from
// one session to the next, no request leaves the light list and the lights'
// states, and once the bridge behaves again the next Start reads the lights
// and sends the start scene as if nothing had happened.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "BridgeDouble.h"
#include "HeapInUse.h"
#include "MisbehavingBridge.h"
#include "ModuleUnderTest.h"
#include "protocol/LightList.h"
#include "transport/CurlExchange.h"

// Under AddressSanitizer the process runs with a memory limit: an allocation
// past 64 MB ends it, as a reply kept whole past the caps would.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLOWTIDE_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(GLOWTIDE_ADDRESS_SANITIZER)
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=64"; }
#endif

namespace hardening {
namespace {

using Mode = MisbehavingBridge::Mode;

struct Misbehaviour {
  const char* name;
  std::optional<Mode> mode;  // none: connections are refused
  // Exchanges that Start and ADDON_Stop may each wait out in full: one when the
  // bridge is found unreachable (the rest are skipped), every request of the
  // call when it answers, however slowly.
  int startExchanges;
  int stopExchanges;
  bool readSaved;  // the light list read at Start parses and is kept
  // A line the first session logs; null for none in particular.
  const char* logged = nullptr;
};

// Light ids the hostile list holds that a bridge could have: 32 characters at
// most.
std::vector<std::string> IdsOfABridge() {
  std::vector<std::string> ids;
  for (const std::string& id : MisbehavingBridge::HostileIdList()) {
    if (id.size() <= LightList::kMaxIdLength) ids.push_back(id);
  }
  return ids;
}

const char kTooLarge[] = "Bridge answer too large";

// Start: the light-list read and the 8 requests of the start scene. Stop: the
// worker's join and the 5 requests of the stop scene.
const Misbehaviour kCases[] = {
    {"RefusesConnections", std::nullopt, 1, 1, false},
    {"AcceptsAndNeverAnswers", Mode::NeverAnswer, 1, 2, false},
    {"AnswersOneBytePerSecond", Mode::OneBytePerSecond, 1, 2, false},
    {"ClosesMidReply", Mode::CloseMidReply, 9, 6, false},
    {"Answers500", Mode::Status500, 9, 6, false},
    {"Answers404", Mode::Status404, 9, 6, false},
    {"AnswersAHueErrorArray", Mode::HueErrorArray, 9, 6, false},
    // Every answer is abandoned at its cap, with one log line each.
    {"FloodsAHundredMegabytes", Mode::HundredMegabytes, 9, 6, false, kTooLarge},
    {"AnswersGarbageForTheLightList", Mode::GarbageList, 9, 6, false},
    // The restore puts back every light kept, up to two requests a light, one
    // after the other on the host's thread: 64 lights are kept.
    {"ListsThousandsOfLights", Mode::ThousandsOfLights, 9,
     1 + 2 * static_cast<int>(LightList::kMaxLights), true, "Skipped 1936 entries"},
    // 31 MB: past the light list's cap long before any light is read.
    {"ListsHalfAMillionLights", Mode::HalfAMillionLights, 9, 6, false, kTooLarge},
    // Kept and put back, each id as one path segment; the two long ones are
    // skipped with one line.
    {"ListsIdsWithPathCharactersOrTooLong", Mode::HostileIds, 9,
     1 + 2 * static_cast<int>(MisbehavingBridge::HostileIdList().size()), true,
     "Skipped 2 entries"},
    {"AnswersALightListAtItsCap", Mode::AtTheLightListCap, 9, 1 + 2 * 4, true},
    // Cut at the cap, the padding would still leave a whole list: none of it
    // may be used.
    {"AnswersALightListPastItsCap", Mode::PastTheLightListCap, 9, 6, false, kTooLarge},
    {"NestsTheLightListDeeply", Mode::DeeplyNested, 9, 6, false},
};

static_assert(MisbehavingBridge::kLightListCap == CurlExchange::kLightListReplyCap,
              "the bridge pads its lists to the module's cap");

// Heap a session may add while it runs, above what it started with: replies
// are capped at 1 MB, and nothing else the plug-in holds comes near this.
constexpr size_t kHeapPeakLimit = 16u << 20;

// "GET /api/<user>/lights" or a PUT to one light's state, its id one segment:
// no text from the bridge may change which resource a request addresses.
// Beside them, the one question without a user: whether this (first
// generation) bridge has HTTPS.
bool OneLightOrTheList(const std::string& line, std::string* id) {
  static const std::regex shape("PUT /api/hardUser01/lights/([A-Za-z0-9._~%-]+)/state");
  if (line == "GET /api/hardUser01/lights" || line == "GET /api/config") return true;
  std::smatch match;
  if (!std::regex_match(line, match, shape)) return false;
  *id = match[1];
  return *id != "." && *id != "..";
}

std::string PercentDecoded(const std::string& segment) {
  std::string decoded;
  for (size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '%' && i + 2 < segment.size()) {
      decoded += static_cast<char>(std::stoi(segment.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += segment[i];
    }
  }
  return decoded;
}

class Misbehaving : public ModuleUnderTest, public ::testing::WithParamInterface<Misbehaviour> {
 protected:
  // Start, a second and a half of music, ADDON_Stop, each within its limit,
  // and the heap bounded throughout.
  void Session(const std::string& what) {
    const Misbehaviour& c = GetParam();
    const size_t before = HeapInUse();
    HeapPeak peak;
    milliseconds start = Timed([&] { module.vis.Start(2, 44100, 16, "song"); });
    EXPECT_LE(start, c.startExchanges * kExchange + kSlack) << what << ": Start";
    milliseconds audio = Play(40);
    EXPECT_LE(audio, kAudioLimit) << what << ": AudioData";
    milliseconds stop = Timed([&] { module.ADDON_Stop(); });
    EXPECT_LE(stop, c.stopExchanges * kExchange + kSlack) << what << ": ADDON_Stop";
    const size_t most = peak.Stop();
    EXPECT_LE(most, before + kHeapPeakLimit)
        << what << ": the heap went from " << before << " to " << most;
    RecordProperty(what + " ms", std::to_string(start.count()) + " start, " +
                                     std::to_string(audio.count()) + " longest audio, " +
                                     std::to_string(stop.count()) + " stop");
  }
};

TEST_P(Misbehaving, CallsReturnMemoryStaysAndTheNextStartBehaves) {
  const Misbehaviour& c = GetParam();
  std::optional<MisbehavingBridge> bridge;
  std::optional<RefusingAddress> refusing;
  std::string address;
  if (c.mode) {
    bridge.emplace(*c.mode);
    ASSERT_TRUE(bridge->Listening());
    address = bridge->Address();
  } else {
    refusing.emplace();
    ASSERT_GT(refusing->Port(), 0);
    address = refusing->Address();
  }
  CreateAndConfigure(address);
  ASSERT_EQ(module.SetBool("priorState", true), ADDON_STATUS_OK);
  if (c.mode == Mode::HostileIds) {
    // The stop gives back only the lights a playback touched: the hostile
    // ids are after lights, so that each is restored.
    std::string after;
    for (const std::string& id : IdsOfABridge()) after += (after.empty() ? "" : ",") + id;
    ASSERT_EQ(module.SetText("afterLights", after), ADDON_STATUS_OK);
  }

  // The first session warms up what is kept for the load: the saved states,
  // the allocator's pools, libcurl's and the helper's tables.
  Session("first session");
  if (c.logged) {
    EXPECT_TRUE(helper.Logged(c.logged)) << "no line with: " << c.logged;
  }
  helper.Reset();
  const size_t warm = HeapInUse();
  Session("second session");
  helper.Reset();
  const size_t after = HeapInUse();
  EXPECT_LE(after, warm + (256u << 10)) << "heap grew from " << warm << " to " << after;

  if (bridge) {
    std::vector<std::string> restored;
    for (const std::string& line : bridge->Requests()) {
      std::string id;
      EXPECT_TRUE(OneLightOrTheList(line, &id)) << line;
      if (!id.empty()) restored.push_back(PercentDecoded(id));
    }
    if (c.mode == Mode::HostileIds) {
      // Every id that could be a bridge's reached the bridge as itself.
      for (const std::string& id : IdsOfABridge()) {
        EXPECT_NE(std::find(restored.begin(), restored.end(), id), restored.end())
            << "no request to light \"" << id << "\"";
      }
    }
  }

  // The bridge is back: the list is read again unless it was kept, and the
  // start scene goes out in order.
  BridgeDouble healthy;
  ASSERT_TRUE(healthy.Listening());
  healthy.SetLightList(kConfiguredLights);
  ASSERT_EQ(module.SetText("hueBridgeIP", healthy.Address()), ADDON_STATUS_OK);
  milliseconds start = Timed([&] { module.vis.Start(2, 44100, 16, ""); });
  EXPECT_LE(start, kSlack);
  std::vector<std::string> targets;
  for (const auto& request : healthy.Requests())
    targets.push_back(request.method + " " + request.target);
  std::vector<std::string> expected;
  if (!c.readSaved) expected.push_back("GET /api/hardUser01/lights");
  for (const std::string& target : StartSceneTargets("hardUser01"))
    expected.push_back("PUT " + target);
  EXPECT_EQ(targets, expected);
  module.ADDON_Stop();
  module.ADDON_Destroy();
}

INSTANTIATE_TEST_SUITE_P(Bridge, Misbehaving, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hardening
