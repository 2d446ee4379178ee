// Audio intake and beat detection over the reference model's block
// sequences, bit for bit: scaled samples, windows (through their spectra),
// spectra, band energies, averages, levels and the beat decisions.
#include "analysis/AudioIntake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "AnalysisFixture.h"
#include "CaseName.h"
#include "GoldenFiles.h"
#include "analysis/BeatDetector.h"
#include "analysis/FFT.h"

namespace {

using Waveform = float[2][AudioIntake::kWaveformLength];

const char* const kSequences[] = {"silence", "impulse", "sine", "sweep", "noise", "loud", "wrap"};

class GoldenSequence : public ::testing::TestWithParam<const char*> {};

TEST_P(GoldenSequence, IntakeAndAnalysisMatchTheReference) {
  const golden::Sequence seq = golden::ReadSequence(GetParam());
  ASSERT_FALSE(seq.blocks.empty());
  auto intake = std::make_unique<AudioIntake>();
  BeatDetector detector = analysis_test::DetectorFrom(seq.initial);
  Waveform waveform;
  FFT reference;
  reference.Init(576, 512, 1, 1.0f);

  for (size_t b = 0; b < seq.blocks.size(); ++b) {
    const golden::Block& block = seq.blocks[b];
    SCOPED_TRACE(::testing::Message()
                 << seq.name << " block " << b << " (" << block.samples.size() / 2 << " frames)");

    ASSERT_TRUE(
        intake->Take(block.samples.data(), static_cast<int>(block.samples.size()), waveform));

    ASSERT_TRUE(analysis_test::WaveformIsTheBlocksStart(waveform, block.samples));
    if (block.hasWindows) {
      EXPECT_TRUE(golden::SameFloats(&intake->ScaledSamples()[0][0], block.scaled.data(), 2 * 576));
      // The windows are the intake's own locals; their transforms are what
      // it produces, so the reference windows must transform to the
      // reference spectra.
      std::vector<float> window = block.windows;
      std::vector<float> spectrum(512);
      for (int ch = 0; ch < 2; ++ch) {
        reference.time_to_frequency_domain(window.data() + 576 * ch, spectrum.data());
        EXPECT_TRUE(golden::SameFloats(spectrum.data(), block.spectrum.data() + 512 * ch, 512))
            << "channel " << ch;
      }
    }
    EXPECT_TRUE(golden::SameFloats(&intake->Spectrum()[0][0], block.spectrum.data(), 2 * 512));
    // The reference decides at threshold 0.25, before any hold-off.
    const bool beat = detector.Analyze(intake->Spectrum(), 0.25f, BlockRates());
    EXPECT_TRUE(golden::SameState(analysis_test::StateOf(detector), block.after));
    EXPECT_EQ(beat, block.beat) << "beat decision";
  }
}

INSTANTIATE_TEST_SUITE_P(Reference, GoldenSequence, ::testing::ValuesIn(kSequences), CaseName());

// The block lengths the intake must handle, in frames, each with a sequence
// that holds one: every length is checked against its reference spectra above;
// here, that each is there.
TEST(GoldenSequences, CoverTheBlockLengthsOfInterest) {
  std::vector<size_t> lengths;
  for (const char* name : kSequences) {
    for (const golden::Block& b : golden::ReadSequence(name).blocks)
      lengths.push_back(b.samples.size() / 2);
  }
  for (size_t frames : {576u, 512u, 100u, 700u, 2205u, 1u}) {
    EXPECT_NE(std::find(lengths.begin(), lengths.end(), frames), lengths.end())
        << frames << " frames";
  }
}

// The intake with the waveform it fills, and everything it writes, to prove
// that a rejected block wrote nothing and that two blocks wrote the same.
class IntakeRules : public ::testing::Test {
 protected:
  struct Written {
    Waveform waveform;
    float scaled[2][AudioIntake::kWindowLength];
    float spectrum[2][AudioIntake::kBins];
    bool operator==(const Written& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
  };

  struct Rig {
    bool Take(const float* samples, int length) { return intake.Take(samples, length, waveform); }
    Written Snapshot() const {
      Written w;
      std::memcpy(w.waveform, waveform, sizeof w.waveform);
      std::memcpy(w.scaled, intake.ScaledSamples(), sizeof w.scaled);
      std::memcpy(w.spectrum, intake.Spectrum(), sizeof w.spectrum);
      return w;
    }
    AudioIntake intake;
    Waveform waveform = {};
  };

  static bool Take(Rig& rig, const std::vector<float>& samples) {
    return rig.Take(samples.data(), static_cast<int>(samples.size()));
  }
};

TEST_F(IntakeRules, BlockWithoutAWholeFrameTouchesNothing) {
  auto rig = std::make_unique<Rig>();
  const golden::Sequence seq = golden::ReadSequence("sine");
  ASSERT_TRUE(Take(*rig, seq.blocks[0].samples));
  const Written before = rig->Snapshot();
  const float one[1] = {0.5f};
  EXPECT_FALSE(rig->Take(one, 1));
  EXPECT_FALSE(rig->Take(one, 0));
  EXPECT_FALSE(rig->Take(one, -4));
  EXPECT_FALSE(rig->Take(nullptr, 1024));
  EXPECT_TRUE(rig->Snapshot() == before);
}

// The last float of an odd block is half a frame: never read, and the
// wrap-around restarts before it.
TEST_F(IntakeRules, OddLengthIgnoresTheLastFloat) {
  const golden::Sequence seq = golden::ReadSequence("wrap");
  for (const golden::Block& block : seq.blocks) {
    SCOPED_TRACE(::testing::Message() << block.samples.size() / 2 << " frames");
    std::vector<float> odd = block.samples;
    odd.push_back(std::nanf(""));
    auto even = std::make_unique<Rig>();
    auto withOdd = std::make_unique<Rig>();
    ASSERT_TRUE(Take(*even, block.samples));
    ASSERT_TRUE(Take(*withOdd, odd));
    EXPECT_TRUE(withOdd->Snapshot() == even->Snapshot());
  }
}

// Frames from the 577th on are not used, whatever they hold.
TEST_F(IntakeRules, FramesPastTheWindowAreNotRead) {
  const golden::Sequence seq = golden::ReadSequence("loud");
  const std::vector<float>& exact = seq.blocks[0].samples;
  ASSERT_EQ(exact.size(), 2u * 576u);
  std::vector<float> longer = exact;
  for (int i = 0; i < 2 * 1629; ++i) longer.push_back(i % 2 ? std::nanf("") : 1.0e30f);
  auto a = std::make_unique<Rig>();
  auto b = std::make_unique<Rig>();
  ASSERT_TRUE(Take(*a, exact));
  ASSERT_TRUE(Take(*b, longer));
  EXPECT_TRUE(b->Snapshot() == a->Snapshot());
}

}  // namespace
