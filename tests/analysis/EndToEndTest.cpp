// A whole run through the entry points, statically linked, with the frame
// clock under the test's control: a beat track goes in through AudioData in
// 512-frame blocks with frames rendered at 60 Hz between them, and the
// loopback bridge must receive exactly the requests the reference model
// predicts: flash pairs at the pulses, timed cycles in the quiet gap.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "BridgeDouble.h"
#include "GlContext.h"
#include "HostModule.h"
#include "addon/EntryPoints.h"
#include "addon/LegacyGlobals.h"
#include "analysis/FrameClock.h"

namespace {

using namespace std::chrono_literals;

// The track of the reference's recording (session.gold), built from integers in the
// same way: seeded noise in both channels, a decaying 441 Hz triangle pulse
// every 0.5 s at the listed half-seconds.
constexpr int kBlocks = 646;
constexpr int kBlockFrames = 512;
const int kPulses[] = {2, 3, 4, 5, 13, 14};

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

std::vector<float> BeatTrack() {
  uint32_t state = 77;
  auto noise = [&state]() {
    state = 1664525u * state + 1013904223u;
    return static_cast<int>(state >> 16) - 32768;
  };
  std::vector<float> samples;
  samples.reserve(2 * kBlocks * kBlockFrames);
  for (int n = 0; n < kBlocks * kBlockFrames; ++n) {
    int64_t pulse = 0;
    for (int k : kPulses) {
      const int m = n - k * 22050;
      if (m >= 0 && m < 2205) {
        const int p = m % 100;
        const int tri = (p < 50 ? p : 100 - p) * 4 - 100;
        pulse = FloorDiv(static_cast<int64_t>(tri) * (2205 - m) * 26000, 100 * 2205);
      }
    }
    for (int ch = 0; ch < 2; ++ch) {
      int64_t value = (noise() >> 5) + pulse;
      value = value < -32768 ? -32768 : value > 32767 ? 32767 : value;
      samples.push_back(static_cast<float>(value) / 32768.0f);
    }
  }
  return samples;
}

timespec g_frameTime;
void TrackClock(timespec* reading) { *reading = g_frameTime; }

// Frame k at 60 Hz from 1000 s on the clock.
void SetFrameTime(int64_t k) {
  const int64_t total = k * 1000000000 / 60;
  g_frameTime.tv_sec = static_cast<time_t>(1000 + total / 1000000000);
  g_frameTime.tv_nsec = static_cast<long>(total % 1000000000);
}

struct Expected {
  std::string kind;  // flash, fade or cycle
  int index;         // the block (flash, fade) or frame (cycle) that queued it
  std::string light;
  std::string body;
};

std::vector<Expected> ReadRecording(int* blocks, int* frames) {
  std::ifstream in(std::string(GLOWTIDE_GOLDEN_DIR) + "/session.gold");
  std::string header, word;
  std::getline(in, header);
  std::istringstream(header) >> word >> word >> *blocks >> word >> *frames;
  std::vector<Expected> lines;
  Expected e;
  while (in >> e.kind >> e.index >> e.light >> e.body) lines.push_back(e);
  return lines;
}

class EndToEnd : public ::testing::Test {
 protected:
  // The module's one Session is constructed at load; the frame clock is its
  // model's, and no entry point sets it.
  static void UseClock(FrameClockFn read) {
    std::lock_guard<std::mutex> guard(wt.modelLock);
    wt.glowtide.clock.read = read;
  }

  void SetUp() override {
    UseClock(TrackClock);
    std::string error;
    context = GlContext::Create(64, 32, &error);
    ASSERT_TRUE(context) << error;
    ASSERT_TRUE(bridge.Listening());
    ASSERT_TRUE(helper.Load(base));
    ASSERT_EQ(ADDON_Create(&handle, &props), ADDON_STATUS_NEED_SAVEDSETTINGS);
    // The bridge first: nothing may ever go to the default LAN address.
    SetText("hueBridgeIP", bridge.Address());
    SetText("hueBridgeUser", "tester");
    SetText("activeLights", "1,2");
    SetText("dimmedLights", "4");
    SetText("afterLights", "4");
    SetInt("hueRangeUpper", 40000);
    SetInt("hueRangeLower", 10000);
    SetInt("maxBri", 200);
    const float threshold = 0.25f;
    ASSERT_EQ(ADDON_SetSetting("beatThreshold", &threshold), ADDON_STATUS_OK);
  }
  void TearDown() override {
    ADDON_Stop();
    ADDON_Destroy();
    UseClock(ReadMonotonicClock);
  }
  void SetText(const char* key, const std::string& text) {
    ASSERT_EQ(ADDON_SetSetting(key, text.c_str()), ADDON_STATUS_OK);
  }
  void SetInt(const char* key, int value) {
    ASSERT_EQ(ADDON_SetSetting(key, &value), ADDON_STATUS_OK);
  }

  BridgeDouble bridge;
  std::string base = HostBaseDir();
  AddonHostHandle handle{base.c_str()};
  char props = 0;
  HelperStub helper;
  std::unique_ptr<GlContext> context;
};

TEST_F(EndToEnd, BeatTrackDrivesTheActiveLightsAsPredicted) {
  int recordedBlocks = 0;
  int recordedFrames = 0;
  const std::vector<Expected> expected = ReadRecording(&recordedBlocks, &recordedFrames);
  ASSERT_EQ(recordedBlocks, kBlocks);
  ASSERT_FALSE(expected.empty());

  Start(2, 44100, 16, "");
  const size_t startScene = bridge.RequestCount();
  ASSERT_GT(startScene, 0u);

  const std::vector<float> track = BeatTrack();
  int64_t frame = 0;
  for (int b = 0; b < kBlocks; ++b) {
    // Every frame whose time has come by the start of this block (735 audio
    // frames per video frame) is rendered first.
    while (frame * 735 <= static_cast<int64_t>(b) * kBlockFrames) {
      SetFrameTime(frame);
      Render();
      ++frame;
    }
    AudioData(track.data() + 2 * kBlockFrames * b, 2 * kBlockFrames, nullptr, 0);
  }
  EXPECT_EQ(frame, recordedFrames);

  ASSERT_TRUE(bridge.WaitForRequests(startScene + expected.size(), 20s))
      << "received " << bridge.RequestCount() - startScene << " of " << expected.size();
  // Nothing beyond the prediction either, once the worker has drained.
  wt.StopWorker();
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
      const int offset = e.index * kBlockFrames - pulseStart;
      if (e.kind == "flash" && offset > -kBlockFrames && offset < 4 * kBlockFrames) {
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

}  // namespace
