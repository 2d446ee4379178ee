// The front-end's own pieces, without the host: setting values, the channel
// mixdown, the rate conversion, the one lights session per playback and the
// boundary that keeps failures from the host.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "kodi20/FailureBoundary.h"
#include "kodi20/HostCallTimes.h"
#include "kodi20/PlaybackLights.h"
#include "kodi20/RateConverter.h"
#include "kodi20/SettingValues.h"
#include "kodi20/StereoMixdown.h"
#include "session/Settings.h"

namespace {

// --- setting values -----------------------------------------------------------

struct EncodeCase {
  const char* name;
  SettingType type;
  const char* text;
  bool accepted;
  std::vector<unsigned char> bytes;  // the binary value when accepted
};

std::vector<unsigned char> IntBytes(std::int32_t v) {
  std::vector<unsigned char> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

std::vector<unsigned char> FloatBytes(float v) {
  std::vector<unsigned char> b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

class EncodeTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, GivesTheBinaryFormOrRefuses) {
  const EncodeCase& c = GetParam();
  EncodedSetting value;
  ASSERT_EQ(value.Encode(c.type, c.text), c.accepted);
  if (!c.accepted) return;
  const auto* data = static_cast<const unsigned char*>(value.Data());
  EXPECT_EQ(std::vector<unsigned char>(data, data + c.bytes.size()), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, EncodeTest,
    testing::Values(
        EncodeCase{"BoolOneAsTheHostSendsIt", SettingType::Bool, "1", true, {1}},
        EncodeCase{"BoolZero", SettingType::Bool, "0", true, {0}},
        EncodeCase{"BoolWordFromTheSettingsFile", SettingType::Bool, "true", true, {1}},
        EncodeCase{"BoolOtherWordRefused", SettingType::Bool, "yes", false, {}},
        EncodeCase{"IntNegative", SettingType::Int, "-12", true, IntBytes(-12)},
        EncodeCase{"IntFromFloatTextRounded", SettingType::Int, "65279.6", true, IntBytes(65280)},
        EncodeCase{"IntWithTrailingTextRefused", SettingType::Int, "12abc", false, {}},
        EncodeCase{"IntBeyond32BitsRefused", SettingType::Int, "4294967296", false, {}},
        EncodeCase{"FloatAsToStringWritesIt", SettingType::Float, "0.250000", true,
                   FloatBytes(0.25f)},
        EncodeCase{"FloatEmptyRefused", SettingType::Float, "", false, {}},
        EncodeCase{"FloatNanRefused", SettingType::Float, "nan", false, {}},
        EncodeCase{"TextWithTerminator",
                   SettingType::Text,
                   "127.0.0.1:8080",
                   true,
                   {'1', '2', '7', '.', '0', '.', '0', '.', '1', ':', '8', '0', '8', '0', 0}},
        EncodeCase{"TextEmpty", SettingType::Text, "", true, {0}}),
    [](const testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

TEST(EncodedSetting, RefusalKeepsThePreviousValue) {
  EncodedSetting value;
  ASSERT_TRUE(value.Encode(SettingType::Int, "7"));
  EXPECT_FALSE(value.Encode(SettingType::Int, "x"));
  EXPECT_EQ(*static_cast<const std::int32_t*>(value.Data()), 7);
}

// The settings file the add-on ships must declare exactly the keys of the
// session's settings table, each with the host type that brings the text the
// row's type is read from.
TEST(SettingsTable, MatchesTheShippedSettingsFile) {
  std::ifstream file(GLOWTIDE_SOURCE_DIR "/package/kodi/resources/settings.xml");
  ASSERT_TRUE(file) << "package/kodi/resources/settings.xml";
  std::stringstream text;
  text << file.rdbuf();
  const std::string xml = text.str();
  std::map<std::string, std::string> declared;
  const std::regex setting("<setting id=\"([^\"]+)\" type=\"([^\"]+)\"");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), setting);
       it != std::sregex_iterator(); ++it)
    declared[(*it)[1]] = (*it)[2];

  const std::map<SettingType, std::string> hostType = {{SettingType::Bool, "boolean"},
                                                       {SettingType::Int, "integer"},
                                                       {SettingType::Float, "number"},
                                                       {SettingType::Text, "string"},
                                                       {SettingType::NotRead, "action"}};
  std::size_t count = 0;
  const SettingRow* rows = SettingsTable(&count);
  EXPECT_EQ(declared.size(), count);
  for (std::size_t i = 0; i < count; ++i) {
    ASSERT_TRUE(declared.count(rows[i].key)) << rows[i].key << " is not declared";
    EXPECT_EQ(declared[rows[i].key], hostType.at(rows[i].type)) << rows[i].key;
  }
}

// --- mixdown ------------------------------------------------------------------

struct MixCase {
  const char* name;
  int channels;
  std::vector<float> frame;  // one input frame
  float left, right;
};

class MixTest : public testing::TestWithParam<MixCase> {};

TEST_P(MixTest, GivesLeftAndRight) {
  const MixCase& c = GetParam();
  std::vector<float> input;
  for (int repeat = 0; repeat < 3; ++repeat)
    input.insert(input.end(), c.frame.begin(), c.frame.end());
  std::vector<float> stereo(6, -9.0f);
  MixToStereo(input.data(), 3, c.channels, stereo.data());
  for (int f = 0; f < 3; ++f) {
    EXPECT_FLOAT_EQ(stereo[2 * f], c.left) << "frame " << f;
    EXPECT_FLOAT_EQ(stereo[2 * f + 1], c.right) << "frame " << f;
  }
}

constexpr float kMinus3Db = 0.70710678f;

INSTANTIATE_TEST_SUITE_P(
    Layouts, MixTest,
    testing::Values(
        MixCase{"MonoToBothSides", 1, {0.5f}, 0.5f, 0.5f},
        MixCase{"StereoCopied", 2, {0.25f, -0.75f}, 0.25f, -0.75f},
        MixCase{"CentreAtMinus3DbToEachSide",
                3,
                {0.0f, 0.0f, 0.6f},
                0.6f * kMinus3Db,
                0.6f * kMinus3Db},
        MixCase{"FiveOneFullScaleStaysFullScale", 6, {1, 1, 1, 1, 1, 1}, 1.0f, 1.0f},
        MixCase{"FiveOneNegativeFullScaleClipped", 6, {-1, -1, -1, -1, -1, -1}, -1.0f, -1.0f},
        MixCase{"FiveOneFrontPairAtFullScale", 6, {1, -1, 0, 0, 0, 0}, 1.0f, -1.0f},
        MixCase{"SevenOneFrontPairAtFullScale", 8, {1, -1, 0, 0, 0, 0, 0, 0}, 1.0f, -1.0f},
        MixCase{"FiveOneLfeAtMinus3DbToEachSide",
                6,
                {0, 0, 0, 0.4f, 0, 0},
                0.4f * kMinus3Db,
                0.4f * kMinus3Db},
        MixCase{"FiveOneSurroundsToTheirOwnSide",
                6,
                {0, 0, 0, 0, 0.5f, -0.25f},
                0.5f * kMinus3Db,
                -0.25f * kMinus3Db},
        MixCase{"SevenOneSidePairToTheirOwnSide",
                8,
                {0, 0, 0, 0, 0, 0, -0.5f, 0.5f},
                -0.5f * kMinus3Db,
                0.5f * kMinus3Db},
        MixCase{"NoChannelsIsSilence", 0, {}, 0.0f, 0.0f}),
    [](const testing::TestParamInfo<MixCase>& info) { return std::string(info.param.name); });

// --- rate conversion ----------------------------------------------------------

std::vector<float> StereoSine(int rate, double hz, int frames) {
  std::vector<float> out(2 * static_cast<std::size_t>(frames));
  for (int n = 0; n < frames; ++n)
    out[2 * n] = out[2 * n + 1] = static_cast<float>(std::sin(2.0 * M_PI * hz * n / rate));
  return out;
}

std::vector<float> ConvertInBlocks(int rate, const std::vector<float>& input, std::size_t block) {
  RateConverter converter(rate);
  std::vector<float> out;
  const std::size_t frames = input.size() / 2;
  for (std::size_t at = 0; at < frames; at += block)
    converter.Convert(input.data() + 2 * at, std::min(block, frames - at), out);
  return out;
}

TEST(RateConverter, OutputDoesNotDependOnTheBlockLengths) {
  const std::vector<float> input = StereoSine(48000, 440.0, 48000);
  const std::vector<float> whole = ConvertInBlocks(48000, input, 48000);
  for (std::size_t block : {1u, 7u, 512u, 4800u}) {
    EXPECT_EQ(ConvertInBlocks(48000, input, block), whole) << "blocks of " << block;
  }
}

struct RateCase {
  const char* name;
  int rate;
};

class RateTest : public testing::TestWithParam<RateCase> {};
class UnbelievableRateTest : public testing::TestWithParam<RateCase> {};

// A second of input gives a second at 44.1 kHz, and a tone keeps its pitch: so
// the band edges, set for 44.1 kHz, cut the same frequencies.
TEST_P(RateTest, KeepsDurationAndPitch) {
  const int rate = GetParam().rate;
  const std::vector<float> out = ConvertInBlocks(rate, StereoSine(rate, 1000.0, rate), 4410);
  // Output between the last input frame and the next one waits for that next
  // frame: at most 44100 / rate frames short.
  ASSERT_NEAR(static_cast<double>(out.size() / 2), 44100.0, 44100.0 / rate + 1.0);
  int rising = 0;
  for (std::size_t f = 1; f < out.size() / 2; ++f)
    if (out[2 * (f - 1)] < 0.0f && out[2 * f] >= 0.0f) ++rising;
  EXPECT_NEAR(rising, 1000, 1);
}

INSTANTIATE_TEST_SUITE_P(Rates, RateTest,
                         testing::Values(RateCase{"At8000", 8000}, RateCase{"At22050", 22050},
                                         RateCase{"At44100", 44100}, RateCase{"At48000", 48000},
                                         RateCase{"At96000", 96000}, RateCase{"At384000", 384000}),
                         [](const testing::TestParamInfo<RateCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(RateConverter, PassesTheAnalysisRateThroughUnchanged) {
  RateConverter converter(44100);
  const std::vector<float> input = StereoSine(44100, 300.0, 1000);
  std::vector<float> out;
  converter.Convert(input.data(), 1000, out);
  EXPECT_TRUE(converter.Bypassed());
  EXPECT_EQ(out, input);
}

// A rate no host delivers is taken as the analysis rate: one block gives as
// many frames as it holds, where converting from it would multiply it.
TEST_P(UnbelievableRateTest, PassesTheBlockThroughUnchanged) {
  RateConverter converter(GetParam().rate);
  const std::vector<float> input = StereoSine(44100, 300.0, 512);
  std::vector<float> out;
  converter.Convert(input.data(), 512, out);
  EXPECT_TRUE(converter.Bypassed());
  EXPECT_EQ(out, input);
}

INSTANTIATE_TEST_SUITE_P(Rates, UnbelievableRateTest,
                         testing::Values(RateCase{"Zero", 0}, RateCase{"OneHertz", 1},
                                         RateCase{"JustBelowTheLowest", 7999},
                                         RateCase{"JustAboveTheHighest", 384001},
                                         RateCase{"Largest", std::numeric_limits<int>::max()}),
                         [](const testing::TestParamInfo<RateCase>& info) {
                           return std::string(info.param.name);
                         });

// The most a block can grow: from the lowest rate a host plays.
TEST(RateConverter, GrowsABlockAtMostByTheLowestRatesRatio) {
  RateConverter converter(RateConverter::kLowestRate);
  const std::vector<float> input = StereoSine(RateConverter::kLowestRate, 300.0, 512);
  std::vector<float> out;
  converter.Convert(input.data(), 512, out);
  EXPECT_LE(out.size() / 2, 512u * 44100u / 8000u + 1u);
}

// --- one lights session per playback ----------------------------------------

struct SceneLog {
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
};

constexpr std::chrono::milliseconds kGrace{150};
// Generous: only detects a scene that never comes, or a wait never ended.
constexpr std::chrono::seconds kHang{5};

bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kHang;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

bool WaitForStarts(const SceneLog& log, int count) {
  return WaitUntil([&] { return log.starts.load() >= count; });
}

bool WaitForStops(const SceneLog& log, int count) {
  return WaitUntil([&] { return log.stops.load() >= count; });
}

// A scene that holds until the test opens the gate: Wait says whether it was
// opened, or gave up after kHang because nobody could.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_open = true;
    }
    m_changed.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, kHang, [this] { return m_open; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_open = false;
};

struct PlaybackLightsTest : testing::Test {
  SceneLog log;
  PlaybackLights lights{[this] { ++log.starts; }, [this] { ++log.stops; }, kGrace};
  int hidden = 0, unstarted = 0, visible = 0;
};

// The host's switch from the home screen to the visualisation window.
TEST_F(PlaybackLightsTest, WindowSwitchKeepsOneSession) {
  lights.InstanceStarted(&hidden);
  lights.InstanceStopped(&hidden);
  lights.InstanceStopped(&unstarted);  // made and destroyed without a start
  lights.InstanceStarted(&visible);
  EXPECT_TRUE(lights.IsFeeding(&visible));
  ASSERT_TRUE(WaitForStarts(log, 1));
  std::this_thread::sleep_for(2 * kGrace);
  EXPECT_EQ(log.starts, 1);
  EXPECT_EQ(log.stops, 0);

  lights.InstanceStopped(&visible);
  ASSERT_TRUE(WaitForStops(log, 1));
  EXPECT_EQ(log.starts, 1);
  EXPECT_FALSE(lights.Playing());
  EXPECT_FALSE(lights.IsFeeding(&visible));
}

TEST_F(PlaybackLightsTest, OnlyTheLatestStartedInstanceFeeds) {
  lights.InstanceStarted(&hidden);
  lights.InstanceStarted(&visible);
  EXPECT_TRUE(lights.IsFeeding(&visible));
  EXPECT_FALSE(lights.IsFeeding(&hidden));
  lights.InstanceStopped(&visible);
  EXPECT_TRUE(lights.IsFeeding(&hidden));
  ASSERT_TRUE(WaitForStarts(log, 1));
  std::this_thread::sleep_for(2 * kGrace);
  EXPECT_EQ(log.stops, 0) << "an instance is still started";
  EXPECT_EQ(log.starts, 1);
}

TEST_F(PlaybackLightsTest, NextSongAfterTheGraceStartsAgain) {
  lights.InstanceStarted(&visible);
  lights.InstanceStopped(&visible);
  ASSERT_TRUE(WaitForStops(log, 1));
  lights.InstanceStarted(&visible);
  ASSERT_TRUE(WaitForStarts(log, 2));
  EXPECT_EQ(log.starts, 2);
}

TEST(PlaybackLights, UnloadPlaysAPendingStopAtOnce) {
  SceneLog log;
  int instance = 0;
  {
    PlaybackLights lights([&] { ++log.starts; }, [&] { ++log.stops; }, std::chrono::hours(1));
    lights.InstanceStarted(&instance);
    ASSERT_TRUE(WaitForStarts(log, 1));
    lights.InstanceStopped(&instance);
  }
  EXPECT_EQ(log.starts, 1);
  EXPECT_EQ(log.stops, 1);
}

TEST(PlaybackLights, NothingPlaysWithoutAStart) {
  SceneLog log;
  int instance = 0;
  {
    PlaybackLights lights([&] { ++log.starts; }, [&] { ++log.stops; }, kGrace);
    lights.InstanceStopped(&instance);
  }
  EXPECT_EQ(log.starts, 0);
  EXPECT_EQ(log.stops, 0);
}

// The scenes wait for the bridge; the host's calls must not. The start scene
// holds until the host's calls have returned: were they to wait for it, the
// gate would give up instead.
TEST(PlaybackLights, HostCallsReturnWhileAStartSceneWaitsForTheBridge) {
  Gate bridge;
  std::atomic<bool> reachedBridge{false};
  SceneLog log;
  int hidden = 0, visible = 0;
  PlaybackLights lights(
      [&] {
        reachedBridge = bridge.Wait();
        ++log.starts;
      },
      [&] { ++log.stops; }, kGrace);
  lights.InstanceStarted(&hidden);
  lights.InstanceStopped(&hidden);
  lights.InstanceStarted(&visible);
  EXPECT_TRUE(lights.IsFeeding(&visible));
  EXPECT_EQ(log.starts, 0) << "the scene ran on the host's thread";
  bridge.Open();
  ASSERT_TRUE(WaitForStarts(log, 1));
  EXPECT_TRUE(reachedBridge) << "a host call waited for the start scene";
  lights.InstanceStopped(&visible);
  ASSERT_TRUE(WaitForStops(log, 1));
}

// The order of the scenes is the host's, whatever each one waits for, and one
// never overlaps another: the session's Start and Stop share its connection.
TEST(PlaybackLights, ScenesKeepTheHostsOrderAndNeverOverlap) {
  std::mutex orderLock;
  std::vector<std::string> order;
  std::atomic<int> inScene{0};
  std::atomic<bool> overlapped{false};
  auto scene = [&](const char* name) {
    return [&, name] {
      if (++inScene > 1) overlapped = true;
      {
        std::lock_guard<std::mutex> guard(orderLock);
        order.push_back(name);
      }
      std::this_thread::yield();
      --inScene;
    };
  };
  int instance = 0;
  {
    PlaybackLights lights(scene("start"), scene("stop"), std::chrono::milliseconds(1));
    for (int playback = 0; playback < 20; ++playback) {
      lights.InstanceStarted(&instance);
      lights.InstanceStopped(&instance);
      // Half the next starts come once the stop scene has played, the others
      // while it is due or being sent.
      if (playback % 2 == 0) {
        ASSERT_TRUE(WaitUntil([&] { return !lights.Playing() && lights.Idle(); }));
      }
    }
  }
  EXPECT_FALSE(overlapped);
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), "start");
  EXPECT_EQ(order.back(), "stop");
  for (std::size_t i = 1; i < order.size(); ++i)
    EXPECT_NE(order[i], order[i - 1]) << "scene " << i << " repeats " << order[i];
}

// A start scene sets every light anew, so a stop scene still being sent when
// the next playback starts is cut short: the new start does not wait for it.
TEST(PlaybackLights, ANewPlaybackCutsAStopSceneShort) {
  Gate stopExchange;
  std::atomic<bool> stopCutShort{false};
  std::atomic<int> interruptions{0};
  SceneLog log;
  int first = 0, second = 0;
  PlaybackScenes scenes;
  scenes.start = [&] { ++log.starts; };
  scenes.stop = [&] {
    stopCutShort = stopExchange.Wait();
    ++log.stops;
  };
  scenes.interruptStop = [&] {
    ++interruptions;
    stopExchange.Open();
  };
  PlaybackLights lights(scenes, std::chrono::milliseconds(1));
  lights.InstanceStarted(&first);
  ASSERT_TRUE(WaitForStarts(log, 1));
  lights.InstanceStopped(&first);
  ASSERT_TRUE(WaitUntil([&] { return !lights.Idle(); })) << "the stop scene never began";
  lights.InstanceStarted(&second);
  EXPECT_TRUE(lights.IsFeeding(&second));
  ASSERT_TRUE(WaitForStarts(log, 2));
  EXPECT_TRUE(stopCutShort) << "the stop scene ran its course before the new start";
  EXPECT_EQ(interruptions, 1);
  EXPECT_EQ(log.stops, 1);
}

// A start while no stop scene is being sent interrupts nothing.
TEST(PlaybackLights, AStartInterruptsNoStopThatIsNotBeingSent) {
  std::atomic<int> interruptions{0};
  SceneLog log;
  int instance = 0;
  PlaybackScenes scenes{[&] { ++log.starts; }, [&] { ++log.stops; }, [&] { ++interruptions; }};
  PlaybackLights lights(scenes, std::chrono::milliseconds(1));
  lights.InstanceStarted(&instance);
  ASSERT_TRUE(WaitForStarts(log, 1));
  lights.InstanceStopped(&instance);
  ASSERT_TRUE(WaitForStops(log, 1));
  ASSERT_TRUE(WaitUntil([&] { return lights.Idle(); }));
  lights.InstanceStarted(&instance);
  ASSERT_TRUE(WaitForStarts(log, 2));
  EXPECT_EQ(interruptions, 0);
}

// --- failures stay in the add-on ---------------------------------------------

struct FailedPlayback : testing::Test {
  std::mutex linesLock;
  std::vector<std::string> lines;
  PlaybackLights::Log Log() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> guard(linesLock);
      lines.push_back(line);
    };
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(linesLock);
    return lines;
  }
};

// Resource exhaustion: the system has no thread to give. The host's call
// returns, nothing feeds, one line says why, and the next playback tries again.
TEST_F(FailedPlayback, AThreadThatCannotBeMadeLosesThePlaybackOnly) {
  SceneLog log;
  std::atomic<int> refusals{1};
  int hidden = 0, visible = 0;
  PlaybackLights lights(
      PlaybackScenes{[&] { ++log.starts; }, [&] { ++log.stops; }, {}}, kGrace, Log(),
      [&](std::function<void()> body) {
        if (refusals.fetch_sub(1) > 0)
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(body));
      });
  EXPECT_NO_THROW(lights.InstanceStarted(&hidden));
  EXPECT_FALSE(lights.IsFeeding(&hidden));
  EXPECT_FALSE(lights.Playing());
  EXPECT_NO_THROW(lights.InstanceStopped(&hidden));
  ASSERT_EQ(Lines().size(), 1u);
  EXPECT_NE(Lines()[0].find("thread"), std::string::npos) << Lines()[0];
  EXPECT_NE(Lines()[0].find("Resource temporarily unavailable"), std::string::npos) << Lines()[0];

  lights.InstanceStarted(&visible);
  EXPECT_TRUE(lights.IsFeeding(&visible));
  ASSERT_TRUE(WaitForStarts(log, 1));
  lights.InstanceStopped(&visible);
  ASSERT_TRUE(WaitForStops(log, 1));
  EXPECT_EQ(Lines().size(), 1u);
}

struct ThrowingSceneCase {
  const char* name;
  bool startThrows;  // else the stop scene throws
  std::function<void()> fail;
  const char* logged;  // part of the one line
};

class ThrowingSceneTest : public FailedPlayback,
                          public testing::WithParamInterface<ThrowingSceneCase> {};

// The scenes run on the add-on's own thread, where an escaping exception would
// end the process: the thread goes on, the playback is lost with one line,
// its stop scene still plays, and the next playback has its lights.
TEST_P(ThrowingSceneTest, LosesThePlaybackAndTheThreadGoesOn) {
  const ThrowingSceneCase& c = GetParam();
  SceneLog log;
  std::atomic<bool> failedOnce{false};
  auto scene = [&](bool throws, std::atomic<int>& count) {
    return [&, throws] {
      ++count;
      if (throws && !failedOnce.exchange(true)) c.fail();
    };
  };
  int instance = 0;
  PlaybackLights lights(
      PlaybackScenes{scene(c.startThrows, log.starts), scene(!c.startThrows, log.stops), {}},
      std::chrono::milliseconds(1), Log());
  lights.InstanceStarted(&instance);
  ASSERT_TRUE(WaitForStarts(log, 1));
  ASSERT_TRUE(WaitUntil([&] { return lights.Idle(); }));
  EXPECT_EQ(lights.IsFeeding(&instance), !c.startThrows);
  lights.InstanceStopped(&instance);
  ASSERT_TRUE(WaitForStops(log, 1)) << "the stop scene did not play after a failed start";
  ASSERT_TRUE(WaitUntil([&] { return lights.Idle(); }));

  lights.InstanceStarted(&instance);
  EXPECT_TRUE(lights.IsFeeding(&instance)) << "the next playback is lost too";
  ASSERT_TRUE(WaitForStarts(log, 2));
  lights.InstanceStopped(&instance);
  ASSERT_TRUE(WaitForStops(log, 2));
  const std::vector<std::string> logged = Lines();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find(c.logged), std::string::npos) << logged[0];
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ThrowingSceneTest,
    testing::Values(ThrowingSceneCase{"StartCannotMakeAThread", true,
                                      [] {
                                        throw std::system_error(std::make_error_code(
                                            std::errc::resource_unavailable_try_again));
                                      },
                                      "the start scene failed (Resource temporarily unavailable)"},
                    ThrowingSceneCase{"StartOutOfMemory", true, [] { throw std::bad_alloc(); },
                                      "the start scene failed (std::bad_alloc)"},
                    ThrowingSceneCase{"StartThrowsNoStandardException", true, [] { throw 7; },
                                      "the start scene failed (an unknown exception)"},
                    ThrowingSceneCase{"StopCannotMakeAThread", false,
                                      [] {
                                        throw std::system_error(std::make_error_code(
                                            std::errc::resource_unavailable_try_again));
                                      },
                                      "the stop scene failed (Resource temporarily unavailable)"}),
    [](const testing::TestParamInfo<ThrowingSceneCase>& info) {
      return std::string(info.param.name);
    });

// A host call that failed loses the playback once, whatever fails after it.
TEST_F(FailedPlayback, ALossIsSaidOncePerPlayback) {
  SceneLog log;
  int instance = 0;
  PlaybackLights lights(PlaybackScenes{[&] { ++log.starts; }, [&] { ++log.stops; }, {}},
                        std::chrono::milliseconds(1), Log());
  lights.InstanceStarted(&instance);
  lights.Lose("first");
  lights.Lose("second");
  EXPECT_FALSE(lights.IsFeeding(&instance));
  lights.InstanceStopped(&instance);
  ASSERT_TRUE(WaitForStops(log, 1));
  EXPECT_EQ(Lines(),
            std::vector<std::string>{"first: the lights sit the rest of this playback out"});
  lights.InstanceStarted(&instance);
  EXPECT_TRUE(lights.IsFeeding(&instance));
}

struct ContainCase {
  const char* name;
  std::function<void()> body;
  bool passes;
  const char* logged;  // the whole line, when it fails
};

class ContainTest : public testing::TestWithParam<ContainCase> {};

TEST_P(ContainTest, KeepsTheFailureFromTheCaller) {
  const ContainCase& c = GetParam();
  std::vector<std::string> lines;
  const bool passed =
      Contain("AudioData", c.body, [&](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(passed, c.passes);
  if (c.passes) {
    EXPECT_TRUE(lines.empty());
  } else {
    EXPECT_EQ(lines, std::vector<std::string>{c.logged});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, ContainTest,
    testing::Values(ContainCase{"Passes", [] {}, true, ""},
                    ContainCase{"StandardException", [] { throw std::runtime_error("no lights"); },
                                false, "Glowtide: AudioData failed (no lights)"},
                    ContainCase{"AnythingElse", [] { throw 1.5; }, false,
                                "Glowtide: AudioData failed (an unknown exception)"}),
    [](const testing::TestParamInfo<ContainCase>& info) { return std::string(info.param.name); });

TEST(Contain, ALogThatThrowsIsSwallowed) {
  EXPECT_FALSE(Contain(
      "Render", [] { throw std::runtime_error("x"); },
      [](const std::string&) { throw std::runtime_error("no log"); }));
}

// --- host call times ----------------------------------------------------------

TEST(HostCallTimes, NamesTheSlowestAndStartsAgain) {
  HostCallTimes times;
  times.Record(HostCallTimes::Call::Render, std::chrono::microseconds(300));
  times.Record(HostCallTimes::Call::Start, std::chrono::microseconds(1500));
  times.Record(HostCallTimes::Call::Start, std::chrono::microseconds(40));
  times.Record(HostCallTimes::Call::AudioData, std::chrono::microseconds(90));
  EXPECT_EQ(times.TakeSummary(),
            "slowest host calls (ms): Start 1.500 the slowest; Start 1.500 AudioData 0.090 "
            "Render 0.300");
  times.Record(HostCallTimes::Call::Stop, std::chrono::microseconds(20));
  EXPECT_EQ(times.TakeSummary(), "slowest host calls (ms): Stop 0.020 the slowest; Stop 0.020");
}

}  // namespace
