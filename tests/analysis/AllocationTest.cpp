// The audio path allocates nothing per block: this binary counts every
// allocation made through the global operator new, per thread.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "GoldenFiles.h"
#include "analysis/AudioIntake.h"
#include "analysis/BeatDetector.h"
#include "analysis/FFT.h"
#include "lights/LightModel.h"
#include "session/Session.h"

namespace {

// One count per thread, so a test reads only what its own thread did and the increments need no
// lock. Both start as constants, so counting can begin with the first allocation a thread makes.
thread_local long t_news = 0;
thread_local long t_deletes = 0;

void* Allocate(std::size_t size) {
  ++t_news;
  // malloc(0) may return null, which would look like a failure here, so a request for 0 bytes asks
  // for 1.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

void Release(void* p) {
  // Deleting null is legal and has no allocation to match; counting it would pull Live() too low.
  if (p == nullptr) return;
  ++t_deletes;
  std::free(p);
}

}  // namespace

// Replacing the global operators also catches what the standard containers allocate inside other
// code. Direct calls to malloc pass by uncounted.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // Allocate reports failure by throwing, and an exception leaving a noexcept function ends the
  // program, so it becomes null here.
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }

namespace {

// Remembers the thread's counts at construction and reports the difference, so it must be read on
// the thread that made it. From 5 news and 3 deletes to 7 and 4, New() is 2 and Live() is 1.
// Live() goes negative when older memory is freed.
struct Counter {
  Counter() : news(t_news), deletes(t_deletes) {}
  long New() const { return t_news - news; }
  long Live() const { return (t_news - news) - (t_deletes - deletes); }
  long news, deletes;
};

TEST(Allocation, CountingIsInPlace) {
  Counter c;
  delete new int(3);
  EXPECT_EQ(c.New(), 1);
  EXPECT_EQ(c.Live(), 0);
}

TEST(Allocation, TransformAllocatesNothing) {
  FFT fft;
  fft.Init(576, 512, 1, 1.0f);
  std::vector<float> in(576, 0.25f);
  std::vector<float> out(512);
  // A first transform outside the count, so only repeated calls are measured.
  fft.time_to_frequency_domain(in.data(), out.data());
  Counter c;
  for (int i = 0; i < 50; ++i) fft.time_to_frequency_domain(in.data(), out.data());
  EXPECT_EQ(c.New(), 0);
}

TEST(Allocation, InitAgainReleasesThePreviousTables) {
  Counter c;
  {
    FFT fft;
    fft.Init(576, 512, 1, 1.0f);
    const long afterOne = c.Live();
    EXPECT_GT(afterOne, 0);
    fft.Init(576, 512, 1, 1.0f);
    EXPECT_EQ(c.Live(), afterOne);
    fft.Init(64, 32, 0, 0.0f);
    EXPECT_LT(c.Live(), afterOne) << "no window and no equalisation table";
    fft.CleanUp();
    EXPECT_EQ(c.Live(), 0);
    // CleanUp has just emptied the object; without new tables the destructor would have nothing to
    // release and the last check would prove nothing.
    fft.Init(576, 512, 1, 1.0f);
  }
  EXPECT_EQ(c.Live(), 0) << "the destructor releases everything";
}

// In both beat analyses: the window at each block's start, and every window.
TEST(Allocation, IntakeAndAnalysisOfABlockAllocateNothing) {
  auto intake = std::make_unique<AudioIntake>();
  BeatDetector detector;
  const BandRates windowRates = EveryWindowRates(44100.0f);
  float waveform[2][AudioIntake::kWaveformLength];
  const golden::Sequence seq = golden::ReadSequence("noise");
  int windows = 0;
  for (const golden::Block& block : seq.blocks) {
    const int length = static_cast<int>(block.samples.size());
    Counter c;
    ASSERT_TRUE(intake->Take(block.samples.data(), length, waveform));
    detector.Analyze(intake->Spectrum(), 0.25f, BlockRates());
    EXPECT_EQ(c.New(), 0) << "the block's start";
    Counter everyWindow;
    ASSERT_TRUE(intake->TakeEveryWindow(block.samples.data(), length, waveform, [&](int) {
      ++windows;
      detector.Analyze(intake->Spectrum(), 0.25f, windowRates);
    }));
    EXPECT_EQ(everyWindow.New(), 0) << "every window";
  }
  EXPECT_GT(windows, 0);
}

// Before the host's settings the active group counts lights that its empty
// list does not hold; every beat and every light cycle still runs the effects.
TEST(Allocation, EffectsWithoutAnAddressedLightAllocateNothing) {
  auto model = std::make_unique<LightModel>();
  model->Requests().SetBridge("127.0.0.1");
  ASSERT_TRUE(model->Groups().Of(LightGroup::Active).lights.empty());
  for (int numLights : {0, 3}) {
    model->Groups().SetLights(LightGroup::Active, {}, numLights);
    Counter c;
    model->Reaction().FastBeatLights();
    model->Reaction().CycleLights();
    EXPECT_EQ(c.New(), 0) << numLights << " lights counted";
    EXPECT_EQ(model->Requests().Size(), 0u);
  }
}

// The whole audio path of a session, once its worker runs: intake, analysis
// and the hand-over, on the caller's thread, in every beat analysis.
class AudioDataAllocation : public ::testing::TestWithParam<int> {};

TEST_P(AudioDataAllocation, NothingOnTheCallersThread) {
  auto session = std::make_unique<Session>();
  {
    session->SetSetting("hueBridgeIP", "127.0.0.1");
    const int beatAnalysis = GetParam();
    session->SetSetting("beatAnalysis", &beatAnalysis);
    session->Step([](LightModel& model) { model.Groups().SetLights(LightGroup::Active, {}, 0); });
  }
  const golden::Sequence seq = golden::ReadSequence("sweep");
  const std::vector<float>& first = seq.blocks[0].samples;
  ASSERT_TRUE(session->AudioData(first.data(), static_cast<int>(first.size())))
      << "starts the worker";
  long total = 0;
  for (const golden::Block& block : seq.blocks) {
    Counter c;
    session->AudioData(block.samples.data(), static_cast<int>(block.samples.size()));
    total += c.New();
  }
  session->StopWorker();
  EXPECT_EQ(total, 0);
}

// Named for the mode, not as its number.
std::string ModeName(const ::testing::TestParamInfo<int>& info) {
  const char* const names[] = {"StartOfEachBlock", "EveryWindow", "FollowTheBeat"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(BeatAnalysis, AudioDataAllocation, ::testing::Values(0, 1, 2), ModeName);

}  // namespace
