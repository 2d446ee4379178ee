// Every window ("beatAnalysis" 1) over the reference model's files, bit for
// bit: the factors at each sample rate, and for every window of a stream the
// scaled samples, the low-passed window, both spectra, the band state and the
// beat decision; the windows must not depend on how the stream was cut into
// blocks; and near-silence at a stream's start beats nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "AnalysisFixture.h"
#include "CaseName.h"
#include "GoldenFiles.h"
#include "analysis/AudioIntake.h"
#include "analysis/BeatDetector.h"
#include "analysis/FFT.h"
#include "analysis/WindowCutter.h"

namespace {

constexpr int kFrames = WindowCutter::kFrames;
constexpr int kHop = WindowCutter::kHop;
constexpr int kBins = AudioIntake::kBins;

// Blocks shorter and longer than a window, of a single frame, of exactly one
// window, and a stream from far outside -1 .. 1.
const char* const kSequences[] = {"wrap", "impulse", "noise", "loud"};

TEST(EveryWindowRates, MatchTheReferenceAtEverySampleRate) {
  const std::vector<golden::WindowRatesCase> cases = golden::ReadWindowRates();
  ASSERT_FALSE(cases.empty());
  for (const golden::WindowRatesCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sampleRate << " Hz");
    const BandRates r = EveryWindowRates(c.sampleRate);
    const struct {
      const char* name;
      float got, want;
    } fields[] = {
        {"window rate", r.stepRate, c.windowRate},
        {"rise", r.rise, c.rise},
        {"rise weight", r.riseWeight, c.riseWeight},
        {"fall", r.fall, c.fall},
        {"fall weight", r.fallWeight, c.fallWeight},
        {"slow", r.slow, c.slow},
        {"slow weight", r.slowWeight, c.slowWeight},
        {"level keep", r.levelKeep, c.levelKeep},
        {"level weight", r.levelWeight, c.levelWeight},
        {"threshold scale", r.thresholdScale, c.thresholdScale},
        {"rise for beatThreshold 0.25", 0.25f * r.thresholdScale, c.threshold},
    };
    for (const auto& f : fields) {
      EXPECT_TRUE(golden::SameFloat(f.got, f.want))
          << f.name << ": got " << f.got << ", want " << f.want;
    }
  }
}

class EveryWindowGolden : public ::testing::TestWithParam<const char*> {};

// The pieces on their own: the cutter's windows through the low-pass of each
// channel, and their transforms.
TEST_P(EveryWindowGolden, CutterLowPassAndTransformsMatchTheReference) {
  const golden::WindowSequence seq = golden::ReadWindowSequence(GetParam());
  auto cutter = std::make_unique<WindowCutter>();
  WindowLowPass lowPass[2];
  FFT fft;
  fft.Init(kFrames, kBins, 1, 1.0f);

  for (size_t b = 0; b < seq.blocks.size(); ++b) {
    const golden::WindowBlock& block = seq.blocks[b];
    SCOPED_TRACE(::testing::Message()
                 << seq.name << " block " << b << " (" << block.samples.size() / 2 << " frames)");
    size_t w = 0;
    cutter->Feed(
        block.samples.data(), static_cast<int>(block.samples.size()),
        [&](const float* left, const float* right) {
          ASSERT_LT(w, block.windows.size()) << "a window too many";
          const golden::Window& want = block.windows[w++];
          const float* raw[2] = {left, right};
          for (int ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(::testing::Message() << "window " << w - 1 << " channel " << ch);
            float scaled[kFrames], filtered[kFrames], spectrum[kBins];
            lowPass[ch].Apply(raw[ch], scaled, filtered);
            fft.time_to_frequency_domain(filtered, spectrum);
            EXPECT_TRUE(golden::SameFloats(scaled, &want.scaled[kFrames * ch], kFrames));
            EXPECT_TRUE(golden::SameFloats(filtered, &want.filtered[kFrames * ch], kFrames));
            EXPECT_TRUE(golden::SameFloats(spectrum, &want.spectrum[kBins * ch], kBins));
          }
        });
    EXPECT_EQ(w, block.windows.size()) << "windows completed";
  }
}

// The intake as the session drives it, with the beat decision after every
// window, and the waveform of each block.
TEST_P(EveryWindowGolden, IntakeAndAnalysisMatchTheReference) {
  const golden::WindowSequence seq = golden::ReadWindowSequence(GetParam());
  auto intake = std::make_unique<AudioIntake>();
  BeatDetector detector = analysis_test::DetectorFrom(seq.initial);
  const BandRates rates = EveryWindowRates(seq.sampleRate);
  float waveform[2][AudioIntake::kWaveformLength];

  for (size_t b = 0; b < seq.blocks.size(); ++b) {
    const golden::WindowBlock& block = seq.blocks[b];
    SCOPED_TRACE(::testing::Message()
                 << seq.name << " block " << b << " (" << block.samples.size() / 2 << " frames)");
    size_t w = 0;
    ASSERT_TRUE(intake->TakeEveryWindow(
        block.samples.data(), static_cast<int>(block.samples.size()), waveform, [&](int) {
          ASSERT_LT(w, block.windows.size()) << "a window too many";
          const golden::Window& want = block.windows[w++];
          SCOPED_TRACE(::testing::Message() << "window " << w - 1);
          EXPECT_TRUE(
              golden::SameFloats(&intake->ScaledSamples()[0][0], want.scaled.data(), 2 * kFrames));
          EXPECT_TRUE(
              golden::SameFloats(&intake->Spectrum()[0][0], want.spectrum.data(), 2 * kBins));
          // The reference decides at threshold 0.25, before any hold-off.
          const bool beat = detector.Analyze(intake->Spectrum(), 0.25f, rates);
          EXPECT_TRUE(golden::SameState(analysis_test::StateOf(detector), want.after));
          EXPECT_EQ(beat, want.beat) << "beat decision";
        }));
    EXPECT_EQ(w, block.windows.size()) << "windows completed";

    // The waveform is the block's start, whatever the windows are.
    ASSERT_TRUE(analysis_test::WaveformIsTheBlocksStart(waveform, block.samples));
  }
}

INSTANTIATE_TEST_SUITE_P(Reference, EveryWindowGolden, ::testing::ValuesIn(kSequences), CaseName());

// The cuts the files must hold for the comparison above to mean something:
// blocks that complete no window, exactly one and several, a window that
// spans blocks, and beats found and not found.
TEST(EveryWindowSequences, CoverTheCutsOfInterest) {
  size_t most = 0, withNone = 0, beats = 0, quiet = 0, spanning = 0;
  for (const char* name : kSequences) {
    int pending = 0;
    for (const golden::WindowBlock& block : golden::ReadWindowSequence(name).blocks) {
      const int frames = static_cast<int>(block.samples.size() / 2);
      most = std::max(most, block.windows.size());
      if (block.windows.empty()) ++withNone;
      if (!block.windows.empty() && pending > 0) ++spanning;
      // After a first window, the second half of the last one waits.
      const int arrived = pending + frames;
      pending = arrived < kFrames ? arrived : kHop + (arrived - kFrames) % kHop;
      for (const golden::Window& w : block.windows) ++(w.beat ? beats : quiet);
    }
  }
  EXPECT_GE(most, 4u) << "a block of several windows";
  EXPECT_GE(withNone, 2u) << "blocks shorter than what a window still needs";
  EXPECT_GE(spanning, 2u) << "windows begun in an earlier block";
  EXPECT_GE(beats, 3u);
  EXPECT_GE(quiet, 3u);
}

// A stream that starts in the last bits of near-silence, as a track's lead-in
// may (a bit of offset, and a click of one bit as the player starts), must
// not beat: there is nothing louder yet to hear it against.
TEST(EveryWindowNearSilence, FlashesNothing) {
  constexpr float kBit = 1.0f / 32768.0f;
  std::vector<float> stream(2 * 22050, -kBit);
  for (int f = 0; f < 200; f += 2) stream[2 * static_cast<size_t>(f)] = 0.0f;
  auto intake = std::make_unique<AudioIntake>();
  BeatDetector detector;
  const BandRates rates = EveryWindowRates(44100.0f);
  float waveform[2][AudioIntake::kWaveformLength];
  int windows = 0, beats = 0;
  intake->TakeEveryWindow(stream.data(), static_cast<int>(stream.size()), waveform, [&](int) {
    ++windows;
    beats += detector.Analyze(intake->Spectrum(), 0.25f, rates) ? 1 : 0;
  });
  EXPECT_GT(windows, 70);
  EXPECT_EQ(beats, 0);
}

// The same streams handed over in other blocks: the windows, their spectra
// and the beats are the recorded ones, in order, because the window stream
// alone decides them.
struct Delivery {
  const char* name;
  // The host's blocks for the stream of the recorded blocks.
  std::vector<std::vector<float>> (*cut)(const std::vector<float>& stream);
};

std::vector<std::vector<float>> OneBlock(const std::vector<float>& stream) { return {stream}; }

std::vector<std::vector<float>> FrameByFrame(const std::vector<float>& stream) {
  std::vector<std::vector<float>> blocks;
  for (size_t i = 0; i + 1 < stream.size(); i += 2) blocks.push_back({stream[i], stream[i + 1]});
  return blocks;
}

// Blocks of 333 frames, each with half a frame after it that the intake must
// drop: a block of an odd length.
std::vector<std::vector<float>> OddLengths(const std::vector<float>& stream) {
  std::vector<std::vector<float>> blocks;
  for (size_t at = 0; at < stream.size(); at += 2 * 333) {
    const size_t end = std::min(stream.size(), at + 2 * 333);
    blocks.emplace_back(stream.begin() + static_cast<long>(at),
                        stream.begin() + static_cast<long>(end));
    blocks.back().push_back(1.0e30f);
  }
  return blocks;
}

// Named in the test list, not as bytes.
void PrintTo(const Delivery& delivery, std::ostream* out) { *out << delivery.name; }

const Delivery kDeliveries[] = {
    {"InOneBlock", OneBlock},
    {"FrameByFrame", FrameByFrame},
    {"InOddLengths", OddLengths},
};

class EveryWindowDelivery : public ::testing::TestWithParam<std::tuple<std::string, Delivery>> {};

TEST_P(EveryWindowDelivery, WindowsDoNotDependOnTheBlocks) {
  const golden::WindowSequence seq = golden::ReadWindowSequence(std::get<0>(GetParam()));
  const Delivery& delivery = std::get<1>(GetParam());
  std::vector<float> stream;
  std::vector<const golden::Window*> expected;
  for (const golden::WindowBlock& block : seq.blocks) {
    stream.insert(stream.end(), block.samples.begin(), block.samples.end());
    for (const golden::Window& w : block.windows) expected.push_back(&w);
  }
  ASSERT_FALSE(expected.empty());

  auto intake = std::make_unique<AudioIntake>();
  BeatDetector detector = analysis_test::DetectorFrom(seq.initial);
  const BandRates rates = EveryWindowRates(seq.sampleRate);
  float waveform[2][AudioIntake::kWaveformLength];
  size_t w = 0;
  for (const std::vector<float>& block : delivery.cut(stream)) {
    intake->TakeEveryWindow(block.data(), static_cast<int>(block.size()), waveform, [&](int) {
      ASSERT_LT(w, expected.size()) << "a window too many";
      const golden::Window& want = *expected[w++];
      SCOPED_TRACE(::testing::Message() << seq.name << " window " << w - 1);
      EXPECT_TRUE(golden::SameFloats(&intake->Spectrum()[0][0], want.spectrum.data(), 2 * kBins));
      const bool beat = detector.Analyze(intake->Spectrum(), 0.25f, rates);
      EXPECT_TRUE(golden::SameState(analysis_test::StateOf(detector), want.after));
      EXPECT_EQ(beat, want.beat) << "beat decision";
    });
  }
  EXPECT_EQ(w, expected.size()) << "windows completed";
}

INSTANTIATE_TEST_SUITE_P(
    Reference, EveryWindowDelivery,
    ::testing::Combine(::testing::ValuesIn(std::vector<std::string>(std::begin(kSequences),
                                                                    std::end(kSequences))),
                       ::testing::ValuesIn(kDeliveries)),
    [](const ::testing::TestParamInfo<std::tuple<std::string, Delivery>>& info) {
      return std::get<0>(info.param) + std::get<1>(info.param).name;
    });

}  // namespace
