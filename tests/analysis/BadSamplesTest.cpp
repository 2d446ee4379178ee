// A host that hands over a block of garbage (not a number, infinities, values
// far past -1 .. 1, denormals) must not cost more than that block: the beat
// right after it is still found, by both beat analyses, and the band state
// holds no infinity or not-a-number afterwards.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/AudioIntake.h"
#include "analysis/BeatDetector.h"

namespace {

constexpr int kSampleRate = 44100;
constexpr double kBeatInterval = 0.5;
constexpr int kBeats = 6;  // from 0.5 s
// The garbage replaces the block that ends just before this beat.
constexpr int kBeatAfterGarbage = 3;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kDenormal = std::numeric_limits<float>::denorm_min() * 1000.0f;

// Seeded noise in both channels and a short decaying 441 Hz triangle pulse,
// about 0.8 high, on every beat.
std::vector<float> Music() {
  const int frames = static_cast<int>((kBeats + 1) * kBeatInterval * kSampleRate);
  const int pulseFrames = kSampleRate / 20;
  const int beatFrames = static_cast<int>(kBeatInterval * kSampleRate);
  uint32_t state = 77;
  std::vector<float> samples;
  samples.reserve(2 * static_cast<size_t>(frames));
  for (int n = 0; n < frames; ++n) {
    const int sinceBeat = n % beatFrames;
    float pulse = 0.0f;
    if (n >= beatFrames && sinceBeat < pulseFrames) {
      const int p = sinceBeat % 100;
      const float triangle = static_cast<float>((p < 50 ? p : 100 - p) * 4 - 100) / 100.0f;
      pulse = 0.8f * triangle * static_cast<float>(pulseFrames - sinceBeat) / pulseFrames;
    }
    for (int channel = 0; channel < 2; ++channel) {
      state = 1664525u * state + 1013904223u;
      const float noise = static_cast<float>(static_cast<int>(state >> 16) - 32768) / 32768.0f;
      samples.push_back(noise / 32.0f + pulse);
    }
  }
  return samples;
}

struct Analysis {
  const char* name;
  int beatAnalysis;  // 0: each block's start, 1: every window
  int blockFrames;
};

struct Garbage {
  const char* name;
  float value;
  bool wholeBlock;  // else one sample of the left channel, mid-block
  // Values far past full scale are held to the limit, as the reference holds
  // them: a lone one is a click eight times full scale, and a block of them
  // starts with a step as loud. The analysis may hear that as a beat of its
  // own, in the garbage's block; the lights then flash one block early, and
  // the beat itself falls in the click's hold-off.
  bool loudClick;
};

// What one analysis decided for each block, and whether the band state was
// finite after it.
struct Decisions {
  std::vector<bool> beat;
  std::vector<bool> finite;
};

bool Finite(const BeatDetector& detector) {
  const BeatState& d = detector.State();
  bool finite = std::isfinite(d.bassLevel) && std::isfinite(d.prevBassLevel) &&
                std::isfinite(d.midLevel) && std::isfinite(d.prevMidLevel);
  for (int b = 0; b < BeatDetector::kBands; ++b) {
    finite = finite && std::isfinite(d.bandEnergy[b]) && std::isfinite(d.bandAverage[b]) &&
             std::isfinite(d.bandLongAverage[b]);
  }
  return finite;
}

Decisions Analyse(const Analysis& analysis, const std::vector<float>& samples) {
  auto intake = std::make_unique<AudioIntake>();
  BeatDetector detector;
  const BandRates windowRates = EveryWindowRates(static_cast<float>(kSampleRate));
  float waveform[2][AudioIntake::kWaveformLength];
  Decisions decisions;
  const size_t blockFloats = 2 * static_cast<size_t>(analysis.blockFrames);
  for (size_t first = 0; first + blockFloats <= samples.size(); first += blockFloats) {
    bool beat = false;
    if (analysis.beatAnalysis == 1) {
      intake->TakeEveryWindow(&samples[first], static_cast<int>(blockFloats), waveform, [&](int) {
        beat = detector.Analyze(intake->Spectrum(), 0.25f, windowRates) || beat;
      });
    } else {
      intake->Take(&samples[first], static_cast<int>(blockFloats), waveform);
      beat = detector.Analyze(intake->Spectrum(), 0.25f, BlockRates());
    }
    decisions.beat.push_back(beat);
    decisions.finite.push_back(Finite(detector));
  }
  return decisions;
}

using Case = std::tuple<Analysis, Garbage>;

class BadSamples : public ::testing::TestWithParam<Case> {};

TEST_P(BadSamples, CostOnlyTheirOwnBlock) {
  const Analysis& analysis = std::get<0>(GetParam());
  const Garbage& garbage = std::get<1>(GetParam());
  const std::vector<float> music = Music();
  const size_t beatFrame = static_cast<size_t>(kBeatAfterGarbage * kBeatInterval * kSampleRate);
  const size_t blockFrames = static_cast<size_t>(analysis.blockFrames);
  const size_t badBlock = beatFrame / blockFrames - 1;
  std::vector<float> spoiled = music;
  const size_t from = 2 * badBlock * blockFrames;
  if (garbage.wholeBlock) {
    for (size_t i = from; i < from + 2 * blockFrames; ++i) spoiled[i] = garbage.value;
  } else {
    spoiled[from + blockFrames] = garbage.value;
  }

  const Decisions clean = Analyse(analysis, music);
  const Decisions after = Analyse(analysis, spoiled);
  // The music's own next beat: the first block after the garbage that the
  // clean run found a beat in.
  size_t nextBeat = badBlock + 1;
  while (nextBeat < clean.beat.size() && !clean.beat[nextBeat]) ++nextBeat;
  ASSERT_LT(nextBeat, clean.beat.size()) << "the music has no beat after the garbage";
  ASSERT_LT((nextBeat - badBlock) * blockFrames, static_cast<size_t>(kSampleRate / 4))
      << "the clean run's next beat is not the one right after the garbage";
  EXPECT_TRUE(after.beat[nextBeat] || (garbage.loudClick && after.beat[badBlock]))
      << "block " << nextBeat;

  size_t beatsLater = 0, found = 0;
  for (size_t b = badBlock; b < after.finite.size(); ++b) {
    EXPECT_TRUE(after.finite[b]) << "band state after block " << b;
    if (b > nextBeat && clean.beat[b]) {
      ++beatsLater;
      found += after.beat[b] ? 1 : 0;
    }
  }
  EXPECT_GT(beatsLater, 0u);
  EXPECT_EQ(found, beatsLater) << "of the later beats";
}

void PrintTo(const Case& c, std::ostream* out) {
  *out << std::get<0>(c).name << std::get<1>(c).name;
}

const Analysis kAnalyses[] = {
    {"StartOfEachBlock", 0, 512},
    {"EveryWindow", 1, 2205},
};

const Garbage kGarbage[] = {
    {"NotANumberBlock", kNaN, true, false},
    {"NotANumberSample", kNaN, false, false},
    {"PlusInfinityBlock", kInfinity, true, false},
    {"PlusInfinitySample", kInfinity, false, false},
    {"MinusInfinityBlock", -kInfinity, true, false},
    {"MinusInfinitySample", -kInfinity, false, false},
    {"HugeBlock", 1e20f, true, true},
    {"HugeSample", 1e20f, false, true},
    {"HugeNegativeBlock", -1e20f, true, true},
    {"HugeNegativeSample", -1e20f, false, true},
    {"DenormalBlock", kDenormal, true, false},
    {"NegativeDenormalBlock", -kDenormal, true, false},
};

INSTANTIATE_TEST_SUITE_P(Hosts, BadSamples,
                         ::testing::Combine(::testing::ValuesIn(kAnalyses),
                                            ::testing::ValuesIn(kGarbage)),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
