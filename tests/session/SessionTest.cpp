// The Session, which every front-end drives, against a loopback bridge
// double: the order of the calls, the prior state, a dead bridge, the two
// host threads at once, and a frame drawn outside the model lock.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "BridgeDouble.h"
#include "CapturedLog.h"
#include "GlCallLog.h"
#include "GlContext.h"
#include "MisbehavingBridge.h"
#include "display/WaveformShader.h"
#include "lights/LightModel.h"
#include "session/Session.h"
#include "tests/session/LockProbe.h"

namespace {

const char* const kLightList =
    R"({"1":{"state":{"on":true,"bri":120,"hue":500,"sat":200}},"2":{"state":{"on":false}},)"
    R"("4":{"state":{"on":false}},"5":{"state":{"on":false}}})";

using Lines = std::vector<std::string>;

// One session as a host would configure it, its log kept, the bridge set to
// the loopback double before anything can send.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bridge.Listening());
    Set("hueBridgeIP", bridge.Address());
    Set("hueBridgeUser", "tester");
    Set("activeLights", "1,2");
    Set("dimmedLights", "4,5");
    Set("afterLights", "4");
    SetBool("priorState", false);
    bridge.SetLightList(kLightList);
  }

  void Set(const char* key, const std::string& text) {
    ASSERT_EQ(session.SetSetting(key, text.c_str()), SettingStatus::Ok) << key;
  }
  void SetInt(const char* key, int32_t value) {
    ASSERT_EQ(session.SetSetting(key, &value), SettingStatus::Ok) << key;
  }
  // Loud bursts between silences, so that the analysis calls beats.
  void PlayBursts(int blocks) {
    std::vector<float> block(4410);
    for (int n = 0; n < blocks; ++n) {
      const float amplitude = (n / 3) % 2 ? 0.9f : 0.001f;
      for (size_t i = 0; i < block.size(); ++i) {
        block[i] = amplitude * std::sin(0.05f * static_cast<float>(i + n * block.size()));
      }
      session.Render(nullptr);
      session.AudioData(block.data(), static_cast<int>(block.size()));
    }
  }
  void SetBool(const char* key, bool on) {
    unsigned char byte = on ? 1 : 0;
    ASSERT_EQ(session.SetSetting(key, &byte), SettingStatus::Ok) << key;
  }

  bool Logged(const std::string& needle) { return log.Holds(needle); }

  // How many requests wait in the session's queue.
  size_t Queued() const {
    size_t count = 0;
    session.Inspect([&](const LightModel& model) { count = model.Requests().Size(); });
    return count;
  }
  // The session's frame time as the last frame left it.
  FrameTimes FrameTime() const {
    FrameTimes times;
    session.Inspect([&](const LightModel& model) { times = model.Reaction().FrameTime(); });
    return times;
  }

  // "METHOD target body" of every request from the `from`th on.
  Lines WireFrom(size_t from) const {
    Lines lines;
    const auto requests = bridge.Requests();
    for (size_t i = from; i < requests.size(); ++i) {
      lines.push_back(requests[i].method + " " + requests[i].target + " " + requests[i].body);
    }
    return lines;
  }

  // Whether an effect (a flash, fade or cycle: transition 0 or 1 s) reached
  // the bridge after the stop scene's first request, from the `from`th on.
  bool EffectWithinTheStopScene(size_t from) const {
    bool stopping = false;
    for (const std::string& sent : WireFrom(from)) {
      if (sent.find("{\"on\":false}") != std::string::npos) stopping = true;
      const bool effect = sent.find("\"transitiontime\":0}") != std::string::npos ||
                          sent.find("\"transitiontime\":10}") != std::string::npos;
      if (stopping && effect) return true;
    }
    return false;
  }

  BridgeDouble bridge;
  CapturedLog log;  // the worker logs too
  Session session{log.Sink()};
};

const Lines kStopScene = {
    "PUT /api/tester/lights/1/state {\"on\":false}",
    "PUT /api/tester/lights/2/state {\"on\":false}",
    "PUT /api/tester/lights/4/state {\"on\":false}",
    "PUT /api/tester/lights/5/state {\"on\":false}",
    "PUT /api/tester/lights/4/state {\"on\":true}",
    "PUT /api/tester/lights/4/state {\"bri\":25,\"hue\":65280,\"sat\":255,\"transitiontime\":30}",
};

}  // namespace

TEST_F(SessionTest, StartReadsThePriorStateThenSendsTheStartScene) {
  session.Start();
  const auto requests = bridge.Requests();
  ASSERT_EQ(requests.size(), 9u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/api/tester/lights");
  EXPECT_EQ(requests[0].Header("Content-Length"), "0");
  EXPECT_EQ(WireFrom(1), (Lines{
                             "PUT /api/tester/lights/1/state {\"on\":true}",
                             "PUT /api/tester/lights/2/state {\"on\":true}",
                             "PUT /api/tester/lights/1/state "
                             "{\"bri\":75,\"hue\":0,\"sat\":255,\"transitiontime\":30}",
                             "PUT /api/tester/lights/2/state "
                             "{\"bri\":75,\"hue\":0,\"sat\":255,\"transitiontime\":30}",
                             "PUT /api/tester/lights/4/state {\"on\":true}",
                             "PUT /api/tester/lights/5/state {\"on\":true}",
                             "PUT /api/tester/lights/4/state "
                             "{\"bri\":10,\"hue\":65280,\"sat\":255,\"transitiontime\":30}",
                             "PUT /api/tester/lights/5/state "
                             "{\"bri\":10,\"hue\":65280,\"sat\":255,\"transitiontime\":30}",
                         }));
}

TEST_F(SessionTest, AFailedReadIsRetriedAndASuccessfulOneNeverRepeated) {
  bridge.SetLightList("not json");
  session.Start();
  session.Stop();
  EXPECT_TRUE(Logged("Failed to parse JSON "));
  bridge.SetLightList(kLightList);
  session.Start();
  session.Stop();
  session.Start();
  int reads = 0;
  for (const auto& r : bridge.Requests()) reads += r.method == "GET";
  EXPECT_EQ(reads, 2);
}

TEST_F(SessionTest, StopWithPriorStateRestoresInsteadOfTheStopScene) {
  session.Start();
  const size_t before = bridge.RequestCount();
  SetBool("priorState", true);
  session.Stop();
  EXPECT_EQ(WireFrom(before), (Lines{
                                  "PUT /api/tester/lights/1/state {\"on\":true}",
                                  "PUT /api/tester/lights/1/state "
                                  "{\"bri\":120,\"hue\":500,\"sat\":200,\"transitiontime\":15}",
                                  "PUT /api/tester/lights/2/state {\"on\":false}",
                                  "PUT /api/tester/lights/4/state {\"on\":false}",
                                  "PUT /api/tester/lights/5/state {\"on\":false}",
                              }));
  EXPECT_TRUE(Logged("Restoring hue data for light 1"));
  EXPECT_TRUE(Logged("Restoring hue data for light 2"));
}

TEST_F(SessionTest, StopWithoutAudioStartsNoWorkerAndSendsTheStopScene) {
  session.Start();
  const size_t before = bridge.RequestCount();
  ASSERT_FALSE(session.HasWorkerThread());
  session.Stop();
  EXPECT_FALSE(session.HasWorkerThread());
  EXPECT_EQ(WireFrom(before), kStopScene);
}

// The stop scene goes out after the worker is joined, from the calling
// thread alone, and after everything the worker had already sent.
TEST_F(SessionTest, StopRightAfterAudioDataJoinsFirst) {
  session.Start();
  std::vector<float> silence(4410, 0.0f);
  // A frame first, so that the timed cycle gives the audio block something
  // to hand to the worker.
  session.Render(nullptr);
  ASSERT_TRUE(session.AudioData(silence.data(), static_cast<int>(silence.size())));
  ASSERT_TRUE(session.HasWorkerThread());
  session.Stop();
  EXPECT_FALSE(session.HasWorkerThread());
  EXPECT_FALSE(session.WorkerRunning());
  const Lines wire = WireFrom(0);
  ASSERT_GE(wire.size(), kStopScene.size());
  EXPECT_EQ(Lines(wire.end() - static_cast<long>(kStopScene.size()), wire.end()), kStopScene);
}

// The host may stop without a start (or stop twice): there is no scene to
// undo, and the lights are left as they are.
TEST_F(SessionTest, StopThatFollowedNoStartSendsNothing) {
  session.Stop();
  EXPECT_EQ(bridge.RequestCount(), 0u);
  session.Start();
  session.Stop();
  const size_t afterFirstStop = bridge.RequestCount();
  session.Stop();
  EXPECT_EQ(bridge.RequestCount(), afterFirstStop);
}

// Audio that keeps coming after the stop neither restarts the worker nor
// sends anything after the stop scene; the next start lets it run again.
TEST_F(SessionTest, AudioAfterStopRestartsNoWorker) {
  session.Start();
  PlayBursts(20);
  ASSERT_TRUE(session.HasWorkerThread());
  session.Stop();
  const size_t stopped = bridge.RequestCount();
  PlayBursts(40);
  EXPECT_FALSE(session.HasWorkerThread());
  EXPECT_EQ(Queued(), 0u);
  EXPECT_EQ(bridge.RequestCount(), stopped);
  EXPECT_FALSE(EffectWithinTheStopScene(0));

  session.Start();
  PlayBursts(1);
  EXPECT_TRUE(session.HasWorkerThread());
}

// Frames without audio (paused music) run the timed cycle: only its newest
// requests wait, and the stop scene does not send them.
TEST_F(SessionTest, FramesWithoutAudioQueueOneCycleAtMost) {
  session.Start();
  timespec now{1000, 0};
  static timespec s_now;
  s_now = now;
  session.ReadFrameTimeWith([](timespec* reading) { *reading = s_now; });
  for (int frame = 0; frame < 200; ++frame) {
    s_now.tv_sec += 1;
    session.Render(nullptr);
  }
  EXPECT_LE(Queued(), 2u) << "one cycle for active lights 1 and 2";
  const size_t before = bridge.RequestCount();
  session.Stop();
  EXPECT_FALSE(WireFrom(before).empty());
  EXPECT_FALSE(EffectWithinTheStopScene(before));
  for (const std::string& sent : WireFrom(before)) {
    EXPECT_EQ(sent.find("\"transitiontime\":10}"), std::string::npos) << sent;
  }
}

TEST_F(SessionTest, AudioDataWithoutAWholeFrameDoesNothing) {
  const float half = 0.5f;
  EXPECT_FALSE(session.AudioData(nullptr, 1024));
  EXPECT_FALSE(session.AudioData(&half, 1));
  EXPECT_FALSE(session.HasWorkerThread());
}

// The audio block becomes what the frame shows: the first frames, left in
// row 0 and right in row 1, with the model's colour and point count.
TEST_F(SessionTest, SnapshotShowsTheLatestBlock) {
  std::vector<float> block(2 * 600);
  for (size_t i = 0; i < 600; ++i) {
    block[2 * i] = static_cast<float>(i) / 1024.0f;
    block[2 * i + 1] = -static_cast<float>(i) / 2048.0f;
  }
  ASSERT_TRUE(session.AudioData(block.data(), static_cast<int>(block.size())));
  const FrameSnapshot frame = session.Snapshot();
  EXPECT_TRUE(frame.useWaveForm);
  EXPECT_EQ(frame.points, 256);
  EXPECT_EQ(frame.lastIndex, 255.0f);
  for (int i = 0; i < FrameSnapshot::kMaxPoints; ++i) {
    ASSERT_EQ(frame.samples[0][i], static_cast<float>(i) / 1024.0f) << i;
    ASSERT_EQ(frame.samples[1][i], -static_cast<float>(i) / 2048.0f) << i;
  }
  SetBool("useWaveForm", false);
  EXPECT_FALSE(session.Snapshot().useWaveForm);
}

// "cuboxHDMIFix" takes effect at the start: fewer points from then on.
TEST_F(SessionTest, CuboxFixDrawsFewerPointsAfterTheStart) {
  SetBool("cuboxHDMIFix", true);
  EXPECT_EQ(session.Snapshot().points, 256);
  session.Start();
  const FrameSnapshot frame = session.Snapshot();
  EXPECT_EQ(frame.points, 180);
  EXPECT_EQ(frame.lastIndex, 179.0f);
}

// A light in both the active and the dimmed list is named once, at the
// first start that finds it there, and again only when the lists change;
// the lists themselves are left as they were set.
TEST_F(SessionTest, ALightInTheActiveAndTheDimmedListIsSaidOnce) {
  const std::string both = "in both activeLights and dimmedLights";
  session.Start();
  session.Stop();
  EXPECT_TRUE(log.LinesWith(both).empty()) << "no light is in both";

  Set("activeLights", "1,2,4");
  for (int run = 0; run < 3; ++run) {
    session.Start();
    session.Stop();
  }
  const auto said = log.LinesWith(both);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0],
            "Light 4 is in both activeLights and dimmedLights: dimmed by the start scene, then "
            "flashed on the beat as an active light.");

  Set("activeLights", "5,1,4");
  session.Start();
  session.Stop();
  ASSERT_EQ(log.LinesWith(both).size(), 2u);
  EXPECT_EQ(log.LinesWith(both)[1].find("Lights 5, 4 are in both"), 0u) << log.LinesWith(both)[1];
}

enum class Dead { NothingListens, NeverAnswers, DripsItsReply };

struct DeadBridge {
  const char* name;
  Dead how;
};

class SessionDeadBridge : public SessionTest, public ::testing::WithParamInterface<DeadBridge> {};

// One exchange finds the bridge gone (any time-out, a reply that stalls after
// its first bytes too); the rest of that call's sends are skipped, and the
// call's one deadline ends it, so the host's GUI thread waits 3.5 s at most,
// not 3 s a request. The skipped ones never reach the wire.
TEST_P(SessionDeadBridge, StartAndStopEndByTheirDeadline) {
  RefusingAddress refusing;
  MisbehavingBridge dripping(MisbehavingBridge::Mode::OneBytePerSecond);
  switch (GetParam().how) {
    case Dead::NothingListens: Set("hueBridgeIP", refusing.Address()); break;
    case Dead::NeverAnswers: bridge.SetBehaviour(BridgeDouble::Behaviour::NeverAnswer); break;
    case Dead::DripsItsReply: Set("hueBridgeIP", dripping.Address()); break;
  }
  Set("activeLights", "1,2,3,4,5");

  // Only a hang reaches this: three times the call's limit.
  const auto hang = 3 * RestWorker::kHostCallLimit;
  auto began = std::chrono::steady_clock::now();
  session.Start();
  EXPECT_LT(std::chrono::steady_clock::now() - began, hang);
  EXPECT_TRUE(Logged("skipped 14 requests")) << "start scene not reported as skipped";
  PlayBursts(10);
  began = std::chrono::steady_clock::now();
  session.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - began, hang);
  EXPECT_TRUE(Logged("skipped 8 requests")) << "stop scene not reported as skipped";
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionDeadBridge,
                         ::testing::Values(DeadBridge{"NothingListens", Dead::NothingListens},
                                           DeadBridge{"NeverAnswers", Dead::NeverAnswers},
                                           DeadBridge{"DripsItsReply", Dead::DripsItsReply}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SessionLists, SeedingAppendsTheDefaultsAndKeepsTheCounts) {
  using Ids = std::vector<std::string>;
  Session session;
  session.SeedDefaultLightLists();
  session.Inspect([](const LightModel& model) {
    const LightGroups& m = model.Groups();
    EXPECT_EQ(m.Of(LightGroup::Active).lights, (Ids{"1", "2", "3"}));
    EXPECT_EQ(m.Of(LightGroup::Dimmed).lights, (Ids{"4", "5"}));
    EXPECT_EQ(m.Of(LightGroup::After).lights, (Ids{"4"}));
    EXPECT_EQ(m.Of(LightGroup::Active).numLights, 3);
    EXPECT_EQ(m.Of(LightGroup::Dimmed).numLights, 2);
    EXPECT_EQ(m.Of(LightGroup::After).numLights, 1);
  });

  // A second create appends again; the counts still address the first ids.
  session.SeedDefaultLightLists();
  session.Inspect([](const LightModel& model) {
    const LightGroups& m = model.Groups();
    EXPECT_EQ(m.Of(LightGroup::Active).lights, (Ids{"1", "2", "3", "1", "2", "3"}));
    EXPECT_EQ(m.Of(LightGroup::After).lights, (Ids{"4", "4"}));
    EXPECT_EQ(m.Of(LightGroup::Active).numLights, 3);
    EXPECT_EQ(m.Of(LightGroup::After).numLights, 1);
  });
}

// --- Frames --------------------------------------------------------------------

namespace {

// The frame clock of the session under test, replaced so that every frame has
// a known time and says whether the model lock was held while it was read.
timespec g_clockNow = {};
Session* g_clockSession = nullptr;
int g_clockReads = 0;
int g_clockReadsUnlocked = 0;

void FakeClock(timespec* reading) {
  ++g_clockReads;
  // Held by the frame itself: the probe cannot answer while this runs.
  if (g_clockSession != nullptr &&
      session_test::SessionLockFree(*g_clockSession, std::chrono::milliseconds(200))) {
    ++g_clockReadsUnlocked;
  }
  *reading = g_clockNow;
}

// Counts, while it lives, the strips drawn and those drawn with the model
// lock held.
struct DrawProbe {
  explicit DrawProbe(const Session& session) {
    GlCallLog::Begin();
    GlCallLog::OnCall([this, &session](const char* name) {
      if (std::string(name) != "glDrawElements") return;
      ++draws;
      if (!session_test::SessionLockFree(session)) ++drawsUnderLock;
    });
  }
  ~DrawProbe() { GlCallLog::End(); }
  int draws = 0;
  int drawsUnderLock = 0;
};

class SessionFrames : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    std::string error;
    context = GlContext::Create(64, 32, &error);
    ASSERT_TRUE(context) << error;
    g_clockNow = {5000, 0};
    g_clockReads = 0;
    g_clockReadsUnlocked = 0;
    g_clockSession = nullptr;
    session.ReadFrameTimeWith(FakeClock);
    glViewport(0, 0, context->Width(), context->Height());
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  void TearDown() override {
    g_clockSession = nullptr;
    session_test::WaitForProbes();
    shader->Release();
  }

  int LitPixels() {
    glFinish();
    return context->ReadPixels().LitPixels();
  }

  std::unique_ptr<GlContext> context;
  std::unique_ptr<WaveformShader> shader = std::make_unique<WaveformShader>();
};

}  // namespace

TEST_F(SessionFrames, DrawsOutsideTheModelLockAndAdvancesTheClockInsideIt) {
  ASSERT_TRUE(shader->Build(WaveformSources(GlFlavour::Gles2)));
  DrawProbe probe(session);
  g_clockSession = &session;
  session.Render(shader.get());
  g_clockSession = nullptr;
  EXPECT_EQ(probe.draws, 2);
  EXPECT_EQ(probe.drawsUnderLock, 0) << "drawn under the model lock";
  EXPECT_EQ(g_clockReads, 1);
  EXPECT_EQ(g_clockReadsUnlocked, 0) << "the frame clock ran without the model lock";
  EXPECT_TRUE(session_test::SessionLockFree(session));
  EXPECT_GT(LitPixels(), 0);
}

TEST_F(SessionFrames, AdvancesTheClockWhenDrawing) {
  ASSERT_TRUE(shader->Build(WaveformSources(GlFlavour::Gles2)));
  g_clockNow = {6000, 250000000};
  session.Render(shader.get());
  g_clockNow = {6001, 0};
  session.Render(shader.get());
  // Frame time counts from the first frame's reading.
  EXPECT_EQ(FrameTime().readingSeconds, 0.75f);
}

enum class NoDraw { WaveformOff, NoShader, ShaderNotLinked };

struct NoDrawCase {
  const char* name;
  NoDraw why;
  bool blendBefore;
};

class SessionFramesWithoutDrawing : public SessionFrames,
                                    public ::testing::WithParamInterface<NoDrawCase> {};

// A host that renders before its shader is built, after it failed, or with
// the waveform off: nothing is drawn, the host's blend state is left alone,
// and frame time still runs the lights.
TEST_P(SessionFramesWithoutDrawing, DrawsNothingAndStillAdvancesTheClock) {
  const NoDrawCase c = GetParam();
  WaveformShader* used = shader.get();
  DrawProbe probe(session);
  switch (c.why) {
    case NoDraw::WaveformOff:
      ASSERT_TRUE(shader->Build(WaveformSources(GlFlavour::Gles2)));
      SetBool("useWaveForm", false);
      break;
    case NoDraw::NoShader: used = nullptr; break;
    case NoDraw::ShaderNotLinked: break;  // built, never linked
  }
  if (c.blendBefore) {
    glEnable(GL_BLEND);
  } else {
    glDisable(GL_BLEND);
  }
  session.Render(used);  // the first frame, at 5000 s: frame time 0
  g_clockNow = {5007, 500000000};
  session.Render(used);

  EXPECT_EQ(probe.draws, 0);
  EXPECT_EQ(glIsEnabled(GL_BLEND), c.blendBefore ? GL_TRUE : GL_FALSE);
  EXPECT_EQ(LitPixels(), 0);
  const FrameTimes times = FrameTime();
  EXPECT_EQ(times.readingSeconds, 7.5f);
  EXPECT_EQ(times.frameSeconds, 7.5f);
  EXPECT_EQ(times.deltaSeconds, 7.5f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionFramesWithoutDrawing,
    ::testing::Values(NoDrawCase{"WaveformOffBlendOn", NoDraw::WaveformOff, true},
                      NoDrawCase{"WaveformOffBlendOff", NoDraw::WaveformOff, false},
                      NoDrawCase{"NoShader", NoDraw::NoShader, false},
                      NoDrawCase{"ShaderNotLinked", NoDraw::ShaderNotLinked, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The host's audio thread and its GUI thread at once: AudioData on one,
// Render and settings on the other, thousands of times. Every request that
// reaches the bridge must still be well formed.
TEST_F(SessionFrames, AudioAndGuiThreadsOverlap) {
  session.ReadFrameTimeWith(ReadMonotonicClock);
  ASSERT_TRUE(shader->Build(WaveformSources(GlFlavour::Gles2)));
  // Unpaced, so that the effects of a burst of audio all reach the bridge.
  SetInt("maxCommandsPerSecond", 0);
  session.Start();
  context->ReleaseCurrent();
  const size_t before = bridge.RequestCount();

  std::atomic<bool> done{false};
  std::thread gui([&] {
    // The host's GL context lives on its GUI thread.
    context->MakeCurrent();
    unsigned char on = 1;
    for (int frame = 0; frame < 3000; ++frame) {
      session.Render(shader.get());
      if (frame % 50 == 0) session.SetSetting("activeLights", frame % 100 ? "1,2" : "3");
      if (frame % 70 == 0) session.SetSetting("useWaveForm", &on);
    }
    context->ReleaseCurrent();
    done = true;
  });
  // Loud bursts between silences, so that the analysis calls beats.
  std::vector<float> block(1024);
  for (int n = 0; !done.load() || n < 2000; ++n) {
    float amplitude = (n / 10) % 2 ? 0.9f : 0.001f;
    for (size_t i = 0; i < block.size(); ++i) {
      block[i] = amplitude * std::sin(0.05f * static_cast<float>(i + n * block.size()));
    }
    session.AudioData(block.data(), static_cast<int>(block.size()));
    if (n > 100000) break;
  }
  gui.join();
  context->MakeCurrent();
  session.Stop();

  const std::regex target("/api/tester/lights/[1-5]/state");
  const std::regex body(
      R"(\{"on":(true|false)\}|\{"bri":-?[0-9]+,"hue":-?[0-9]+(,"sat":[0-9]+)?,"transitiontime":[0-9]+\})");
  const auto requests = bridge.Requests();
  EXPECT_GT(requests.size(), before + 6) << "the effects sent nothing";
  for (const auto& r : requests) {
    if (r.method == "GET") continue;
    EXPECT_EQ(r.method, "PUT");
    EXPECT_TRUE(std::regex_match(r.target, target)) << r.target;
    EXPECT_TRUE(std::regex_match(r.body, body)) << r.body;
  }
}

// --- Every-window beats ----------------------------------------------------------

namespace {

// 100 ms: some hosts hand over blocks this long, each as it starts to play.
constexpr int kLongBlockFrames = 4410;
constexpr int kWindowFrames = AudioIntake::kWindowLength;

std::chrono::nanoseconds FramesAt44k(int frames) {
  return std::chrono::nanoseconds(std::int64_t{frames} * 1000000000 / 44100);
}

struct HeldBeatCase {
  const char* name;
  int onsetFrame;  // where in the long block the music comes in
};
void PrintTo(const HeldBeatCase& c, std::ostream* out) { *out << c.name; }

class SessionHeldBeats : public SessionTest, public ::testing::WithParamInterface<HeldBeatCase> {};

}  // namespace

// The beat that ends a quiet stretch is found in the window where the music
// comes in, or the next: its flash and its fade are held by that window's
// place in the block, after the block's hand-over.
TEST_P(SessionHeldBeats, FlashIsHeldByItsPlaceInTheBlock) {
  const HeldBeatCase c = GetParam();
  SetInt("beatAnalysis", 1);
  static timespec s_now;
  s_now = {1000, 0};
  session.ReadFrameTimeWith([](timespec* reading) { *reading = s_now; });
  // The worker is held at its first log line, where it holds none of its
  // locks: what the blocks hand over after that waits for it, to be read.
  std::optional<CapturedLog::Hold> hold;
  hold.emplace(log);

  // A frame a second: the timed cycle runs on even seconds, so the loud
  // block, after an odd one, clears the beat hold-off.
  const int quietBlocks = 21;
  std::vector<float> block(2 * kLongBlockFrames);
  std::chrono::steady_clock::time_point loudHandedOver;
  for (int n = 0; n <= quietBlocks; ++n) {
    for (int f = 0; f < kLongBlockFrames; ++f) {
      const bool loud = n == quietBlocks && f >= c.onsetFrame;
      const float phase = 0.05f * static_cast<float>(f + n * kLongBlockFrames);
      block[2 * f] = block[2 * f + 1] = (loud ? 0.9f : 0.001f) * std::sin(phase);
    }
    s_now.tv_sec += 1;
    session.Render(nullptr);
    if (n == quietBlocks) {
      ASSERT_TRUE(log.WaitUntilHolding(std::chrono::seconds(20))) << "no worker to hold";
    }
    loudHandedOver = std::chrono::steady_clock::now();
    session.AudioData(block.data(), static_cast<int>(block.size()));
  }

  std::vector<BridgeRequest> flashEvent;
  {
    const std::vector<BridgeRequest> waiting = session.WaitingRequests();
    std::uint64_t event = 0;
    for (const BridgeRequest& record : waiting) {
      if (record.made >= loudHandedOver &&
          record.body.find("\"transitiontime\":0}") != std::string::npos) {
        event = record.event;
      }
    }
    for (const BridgeRequest& record : waiting) {
      if (event != 0 && record.event == event) flashEvent.push_back(record);
    }
  }
  hold.reset();
  ASSERT_EQ(flashEvent.size(), 4u) << "a flash and a fade for lights 1 and 2";
  const auto earliest = FramesAt44k(std::max(0, c.onsetFrame - kWindowFrames));
  const auto latest = FramesAt44k(c.onsetFrame + 2 * kWindowFrames);
  for (const BridgeRequest& record : flashEvent) {
    EXPECT_GE(record.hold, earliest) << record.body;
    EXPECT_LE(record.hold, latest) << record.body;
  }
}

INSTANTIATE_TEST_SUITE_P(Onsets, SessionHeldBeats,
                         ::testing::Values(HeldBeatCase{"MusicFromTheBlocksStart", 0},
                                           HeldBeatCase{"MusicFromMidBlock", 2000},
                                           HeldBeatCase{"MusicInTheLastWindow",
                                                        kLongBlockFrames - kWindowFrames}),
                         [](const auto& info) { return std::string(info.param.name); });

// The host will not play what it handed over: a flash held for that audio,
// whether handed to the worker or still queued, never reaches the bridge; a
// flash made after the drop does, when its own hold is over. Each flashes a
// light of its own, so that none supersedes another.
TEST_F(SessionTest, EffectsOfAudioNeverHeardAreDropped) {
  session.Start();
  const size_t from = bridge.RequestCount();
  const std::vector<float> silence(4410, 0.0f);
  auto flashAtHue = [&](int hue) {
    Set("activeLights", hue == 1000 ? "1" : hue == 2000 ? "2" : "4");
    session.Step([hue](LightModel& model) {
      model.Reaction().SetHueWalk(hue, hue, hue);
      model.Reaction().FastBeatLights();
    });
  };
  SetInt("lightDelayMs", 300);
  flashAtHue(1000);
  session.AudioData(silence.data(), static_cast<int>(silence.size()));
  flashAtHue(2000);
  session.DropUnheardEffects();
  SetInt("lightDelayMs", 600);
  flashAtHue(3000);
  session.AudioData(silence.data(), static_cast<int>(silence.size()));
  auto arrived = [&](const std::string& hue) {
    for (const std::string& sent : WireFrom(from)) {
      if (sent.find("\"hue\":" + hue) != std::string::npos) return true;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!arrived("3000") && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(bridge.WaitForRequests(bridge.RequestCount() + 1, std::chrono::seconds(20)));
  }
  session.Stop();
  EXPECT_TRUE(arrived("3000"));
  EXPECT_FALSE(arrived("1000")) << "handed to the worker before the drop";
  EXPECT_FALSE(arrived("2000")) << "queued in the model at the drop";
}
