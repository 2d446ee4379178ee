// The beat track of the reference's recording through a Session, its frames
// read from a clock that has been running from an hour to 500 days: frame time
// counts from the first frame of the load, so every uptime gives the bridge
// the very requests of the recording's uptime, with the recording's flashes
// and timed cycles. With frame time taken from the time since boot, a float
// steps by 4 s at 500 days and no beat passes the hold-off.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BeatTrack.h"
#include "BridgeDouble.h"
#include "ScriptedClock.h"
#include "session/Session.h"

namespace {

using namespace std::chrono_literals;

constexpr int64_t kRecordingUptime = 1000;

// "PUT <target> <body>" of every request after the start scene, with the
// track played `uptime` seconds after boot through a fresh Session, once
// `expected` of them have come or the wait for them has run out.
std::vector<std::string> RequestsAtUptime(int64_t uptime, size_t expected) {
  BridgeDouble bridge;
  EXPECT_TRUE(bridge.Listening());
  bridge.SetLightList(beat_track::kLightList);
  auto session = std::make_unique<Session>();
  auto setText = [&](const char* key, const std::string& text) {
    EXPECT_EQ(session->SetSetting(key, text.c_str()), SettingStatus::Ok) << key;
  };
  // The bridge first: nothing may ever go to the default LAN address.
  setText("hueBridgeIP", bridge.Address());
  beat_track::ApplyRecordedSettings([&](const char* key, const void* value) {
    return session->SetSetting(key, value) == SettingStatus::Ok;
  });
  session->ReadFrameTimeWith(analysis_test::ScriptedClock);

  session->Start();
  const size_t startScene = bridge.RequestCount();
  EXPECT_GT(startScene, 0u);
  beat_track::Play(
      beat_track::Samples(),
      [&](int64_t frame) {
        analysis_test::g_clockReading = beat_track::FrameTime(frame, uptime);
        // No shader: the frame's time advances, nothing is drawn.
        session->Render(nullptr);
      },
      [&](const float* block, int length) { session->AudioData(block, length); });
  // A generous bound, only to end a run whose requests never come; the stop
  // then drops what still waits.
  bridge.WaitForRequests(startScene + expected, 20s);
  session->StopWorker();

  const std::vector<BridgeDouble::Request> all = bridge.Requests();
  std::vector<std::string> requests;
  for (size_t i = startScene; i < all.size(); ++i) {
    requests.push_back(all[i].method + " " + all[i].target + " " + all[i].body);
  }
  return requests;
}

struct Uptime {
  const char* name;
  int64_t seconds;
};

constexpr int64_t kDay = 86400;
const Uptime kUptimes[] = {
    {"OfAnHour", 3600},
    {"OfTwelveDays", 12 * kDay},
    {"OfFiftyDays", 50 * kDay},
    {"OfTwoHundredDays", 200 * kDay},
    {"OfFiveHundredDays", 500 * kDay},
};

class UptimeRun : public ::testing::TestWithParam<Uptime> {};

TEST_P(UptimeRun, GivesTheRequestsOfTheRecordingsUptime) {
  int recordedBlocks = 0;
  int recordedFrames = 0;
  const std::vector<beat_track::Expected> recorded =
      beat_track::ReadRecording(&recordedBlocks, &recordedFrames);
  const std::vector<std::string> atTheRecording =
      RequestsAtUptime(kRecordingUptime, recorded.size());
  // The recording's flashes and cycles, light by light; the bodies are the
  // end-to-end test's to compare.
  ASSERT_EQ(atTheRecording.size(), recorded.size());
  for (size_t i = 0; i < recorded.size(); ++i) {
    EXPECT_EQ(atTheRecording[i].rfind("PUT /api/tester/lights/" + recorded[i].light + "/state ", 0),
              0u)
        << "request " << i << " (" << recorded[i].kind << " of " << recorded[i].index << ")";
  }
  EXPECT_EQ(RequestsAtUptime(GetParam().seconds, recorded.size()), atTheRecording);
}

INSTANTIATE_TEST_SUITE_P(Clock, UptimeRun, ::testing::ValuesIn(kUptimes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
