// A whole run through the entry points, statically linked, with the frame
// clock under the test's control: a beat track goes in through AudioData with
// frames rendered at 60 Hz between the blocks, and the loopback bridge must
// receive exactly the requests the reference model predicts: flash pairs at
// the pulses, timed cycles in the quiet gap. Both beat analyses: the window at
// each block's start in 512-frame blocks, and every window in 2205-frame ones.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "BeatTrack.h"
#include "BridgeDouble.h"
#include "CaseName.h"
#include "GlContext.h"
#include "HostModule.h"
#include "ScriptedClock.h"
#include "analysis/FrameClock.h"
#include "legacy/EntryPoints.h"
#include "legacy/LegacyGlobals.h"

namespace {

using namespace std::chrono_literals;

using beat_track::Expected;
using beat_track::kPulses;

struct Recording {
  const char* name;
  const char* file;
  int beatAnalysis;
  int blockFrames;
};

// Each recording starts from a module fresh from its load, whose one Session
// keeps its model from one run to the next: CTest runs each in a process of
// its own.
const Recording kRecordings[] = {
    {"StartOfEachBlock", "session.gold", 0, 512},
    {"EveryWindow", "every_window_session.gold", 1, 2205},
};

// Named in the test list, not as bytes.
void PrintTo(const Recording& r, std::ostream* out) { *out << r.name; }

class EndToEnd : public ::testing::TestWithParam<Recording> {
 protected:
  // The module's one Session is constructed at load; the frame clock is its
  // model's, and no entry point sets it.
  static void UseClock(FrameClockFn read) { gSession.ReadFrameTimeWith(read); }

  void SetUp() override {
    UseClock(analysis_test::ScriptedClock);
    std::string error;
    context = GlContext::Create(64, 32, &error);
    ASSERT_TRUE(context) << error;
    ASSERT_TRUE(bridge.Listening());
    bridge.SetLightList(beat_track::kLightList);
    ASSERT_TRUE(helper.Load(base));
    ASSERT_EQ(ADDON_Create(&handle, &props), ADDON_STATUS_NEED_SAVEDSETTINGS);
    // The bridge first: nothing may ever go to the default LAN address.
    SetText("hueBridgeIP", bridge.Address());
    beat_track::ApplyRecordedSettings([](const char* key, const void* value) {
      return ADDON_SetSetting(key, value) == ADDON_STATUS_OK;
    });
    const int mode = GetParam().beatAnalysis;
    ASSERT_EQ(ADDON_SetSetting("beatAnalysis", &mode), ADDON_STATUS_OK);
  }
  void TearDown() override {
    ADDON_Stop();
    ADDON_Destroy();
    UseClock(ReadMonotonicClock);
  }
  void SetText(const char* key, const std::string& text) {
    ASSERT_EQ(ADDON_SetSetting(key, text.c_str()), ADDON_STATUS_OK);
  }

  BridgeDouble bridge;
  std::string base = HostBaseDir();
  AddonHostHandle handle{base.c_str()};
  char props = 0;
  HelperStub helper;
  std::unique_ptr<GlContext> context;
};

TEST_P(EndToEnd, BeatTrackDrivesTheActiveLightsAsPredicted) {
  const Recording& recording = GetParam();
  const int blockFrames = recording.blockFrames;
  int recordedBlocks = 0;
  int recordedFrames = 0;
  const std::vector<Expected> expected =
      beat_track::ReadRecording(&recordedBlocks, &recordedFrames, recording.file);
  ASSERT_EQ(recordedBlocks, beat_track::kBlocks * beat_track::kBlockFrames / blockFrames);
  ASSERT_FALSE(expected.empty());

  Start(2, 44100, 16, "");
  const size_t startScene = bridge.RequestCount();
  ASSERT_GT(startScene, 0u);

  const int64_t frames = beat_track::Play(
      beat_track::Samples(),
      [](int64_t frame) {
        analysis_test::g_clockReading = beat_track::FrameTime(frame);
        Render();
      },
      [](const float* block, int length) { AudioData(block, length, nullptr, 0); }, blockFrames);
  EXPECT_EQ(frames, recordedFrames);

  ASSERT_TRUE(bridge.WaitForRequests(startScene + expected.size(), 20s))
      << "received " << bridge.RequestCount() - startScene << " of " << expected.size();
  // Nothing beyond the prediction either, once the worker has drained.
  gSession.StopWorker();
  const std::vector<BridgeDouble::Request> all = bridge.Requests();
  ASSERT_EQ(all.size(), startScene + expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const BridgeDouble::Request& got = all[startScene + i];
    const Expected& want = expected[i];
    EXPECT_EQ(got.method, "PUT") << "request " << i;
    EXPECT_EQ(got.target, "/api/tester/lights/" + want.light + "/state") << "request " << i;
    EXPECT_EQ(got.body, want.body)
        << "request " << i << " (" << want.kind << " of " << want.index << ")";
  }

  // What the prediction says, in the terms of the track: each pulse flashes
  // both lights and fades them, and the quiet gap gets timed cycles.
  for (int k : kPulses) {
    const int pulseStart = k * 22050;
    bool flashed = false;
    for (size_t i = 0; i + 3 < expected.size(); ++i) {
      const Expected& e = expected[i];
      const int offset = e.index * blockFrames - pulseStart;
      if (e.kind == "flash" && offset > -blockFrames && offset < 2048) {
        EXPECT_EQ(expected[i + 1].kind, "flash");
        EXPECT_EQ(expected[i + 2].kind, "fade");
        EXPECT_EQ(expected[i + 3].kind, "fade");
        EXPECT_EQ(expected[i + 2].body.find("{\"bri\":5,"), 0u);
        flashed = true;
        break;
      }
    }
    EXPECT_TRUE(flashed) << "no flash at the pulse of " << k * 0.5 << " s";
  }
  int gapCycles = 0;
  for (const Expected& e : expected) {
    if (e.kind == "cycle" && e.index > 150 && e.index < 390) ++gapCycles;
  }
  EXPECT_GE(gapCycles, 2 * 2) << "two timed cycles of both lights in the gap";
}

INSTANTIATE_TEST_SUITE_P(Recordings, EndToEnd, ::testing::ValuesIn(kRecordings), CaseName());

}  // namespace
