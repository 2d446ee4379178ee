// Audio intake and beat detection over the reference model's block
// sequences, bit for bit: scaled samples, windows (through their spectra),
// spectra, band energies, averages, levels and the beat decisions.
#include "display/AudioIntake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "GoldenFiles.h"
#include "ModelFixture.h"
#include "analysis/FFT.h"

namespace {

using analysis_test::FreshModel;

const char* const kSequences[] = {"silence", "impulse", "sine", "sweep", "noise", "loud", "wrap"};

class GoldenSequence : public ::testing::TestWithParam<const char*> {};

TEST_P(GoldenSequence, IntakeAndAnalysisMatchTheReference) {
  const golden::Sequence seq = golden::ReadSequence(GetParam());
  ASSERT_FALSE(seq.blocks.empty());
  auto model = FreshModel();
  analysis_test::SetState(*model, seq.initial);
  analysis_test::SetActiveLights(*model, {"1"});
  FFT reference;
  reference.Init(576, 512, 1, 1.0f);

  for (size_t b = 0; b < seq.blocks.size(); ++b) {
    const golden::Block& block = seq.blocks[b];
    SCOPED_TRACE(::testing::Message()
                 << seq.name << " block " << b << " (" << block.samples.size() / 2 << " frames)");
    // Far from any light change, so that every beat found reacts.
    model->totalTime = 100.0f;
    model->lastCycleTime = 0.0f;
    model->mainQueue.clear();

    ASSERT_TRUE(
        IntakeAudioBlock(*model, block.samples.data(), static_cast<int>(block.samples.size())));

    const size_t frames = block.samples.size() / 2;
    for (int i = 0; i < 512; ++i) {
      const size_t f = static_cast<size_t>(i) % frames;
      ASSERT_TRUE(golden::SameFloat(g_fWaveform[0][i], block.samples[2 * f]))
          << "left column " << i;
      ASSERT_TRUE(golden::SameFloat(g_fWaveform[1][i], block.samples[2 * f + 1]))
          << "right column " << i;
    }
    if (block.hasWindows) {
      EXPECT_TRUE(golden::SameFloats(&model->scaledSamples[0][0], block.scaled.data(), 2 * 576));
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
    EXPECT_TRUE(golden::SameFloats(&model->spectrum[0][0], block.spectrum.data(), 2 * 512));
    EXPECT_TRUE(golden::SameState(analysis_test::StateOf(*model), block.after));
    EXPECT_EQ(model->lastCycleTime == 100.0f, block.beat) << "beat reaction";
    EXPECT_EQ(model->mainQueue.size(), block.beat ? 2u : 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Reference, GoldenSequence, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param);
                         });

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

// Everything the intake writes, to prove that a rejected block wrote nothing.
struct Snapshot {
  explicit Snapshot(const Glowtide& m) : state(analysis_test::StateOf(m)) {
    std::memcpy(waveform, g_fWaveform, sizeof waveform);
    std::memcpy(scaled, m.scaledSamples, sizeof scaled);
    std::memcpy(spectrum, m.spectrum, sizeof spectrum);
  }
  bool operator==(const Snapshot& o) const {
    return std::memcmp(waveform, o.waveform, sizeof waveform) == 0 &&
           std::memcmp(scaled, o.scaled, sizeof scaled) == 0 &&
           std::memcmp(spectrum, o.spectrum, sizeof spectrum) == 0 &&
           std::memcmp(&state, &o.state, sizeof state) == 0;
  }
  float waveform[2][512];
  float scaled[2][576];
  float spectrum[2][512];
  golden::AnalysisState state;
};

TEST(IntakeRules, BlockWithoutAWholeFrameTouchesNothing) {
  auto model = FreshModel();
  const golden::Sequence seq = golden::ReadSequence("sine");
  const std::vector<float>& first = seq.blocks[0].samples;
  ASSERT_TRUE(IntakeAudioBlock(*model, first.data(), static_cast<int>(first.size())));
  const Snapshot before(*model);
  const float one[1] = {0.5f};
  EXPECT_FALSE(IntakeAudioBlock(*model, one, 1));
  EXPECT_FALSE(IntakeAudioBlock(*model, one, 0));
  EXPECT_FALSE(IntakeAudioBlock(*model, one, -4));
  EXPECT_FALSE(IntakeAudioBlock(*model, nullptr, 1024));
  EXPECT_TRUE(Snapshot(*model) == before);
}

// The last float of an odd block is half a frame: never read, and the
// wrap-around restarts before it.
TEST(IntakeRules, OddLengthIgnoresTheLastFloat) {
  const golden::Sequence seq = golden::ReadSequence("wrap");
  for (const golden::Block& block : seq.blocks) {
    SCOPED_TRACE(::testing::Message() << block.samples.size() / 2 << " frames");
    std::vector<float> odd = block.samples;
    odd.push_back(std::nanf(""));
    auto even = FreshModel();
    auto withOdd = FreshModel();
    ASSERT_TRUE(
        IntakeAudioBlock(*even, block.samples.data(), static_cast<int>(block.samples.size())));
    const Snapshot fromEven(*even);
    ASSERT_TRUE(IntakeAudioBlock(*withOdd, odd.data(), static_cast<int>(odd.size())));
    EXPECT_TRUE(Snapshot(*withOdd) == fromEven);
  }
}

// Frames from the 577th on are not used, whatever they hold.
TEST(IntakeRules, FramesPastTheWindowAreNotRead) {
  const golden::Sequence seq = golden::ReadSequence("loud");
  const std::vector<float>& exact = seq.blocks[0].samples;
  ASSERT_EQ(exact.size(), 2u * 576u);
  std::vector<float> longer = exact;
  for (int i = 0; i < 2 * 1629; ++i) longer.push_back(i % 2 ? std::nanf("") : 1.0e30f);
  auto a = FreshModel();
  auto b = FreshModel();
  ASSERT_TRUE(IntakeAudioBlock(*a, exact.data(), static_cast<int>(exact.size())));
  const Snapshot fromExact(*a);
  ASSERT_TRUE(IntakeAudioBlock(*b, longer.data(), static_cast<int>(longer.size())));
  EXPECT_TRUE(Snapshot(*b) == fromExact);
}

}  // namespace
