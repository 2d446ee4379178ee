// The transform against the reference model, bit for bit, and its states.
#include "analysis/FFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "GoldenFiles.h"

namespace {

// Cases cover the system's set-up, raw magnitudes, no window (zero, negative
// and not-a-number powers), the power branch of the window, an input as long
// as the transform, and other sizes.
TEST(FftGolden, EveryCaseMatchesTheReferenceBitForBit) {
  const std::vector<golden::FftCase> cases = golden::ReadFftCases();
  ASSERT_GE(cases.size(), 9u);
  for (const golden::FftCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "Init(" << c.inputLength << ", " << c.outputBins << ", "
                                      << c.equalize << ", " << c.envelopePower << ")");
    FFT fft;
    fft.Init(c.inputLength, c.outputBins, c.equalize, c.envelopePower);
    EXPECT_EQ(fft.FftLength(), 2 * c.outputBins);
    ASSERT_EQ(fft.EnvelopeTable() != nullptr, c.hasEnvelope);
    if (c.hasEnvelope) {
      EXPECT_TRUE(golden::SameFloats(fft.EnvelopeTable(), c.envelope.data(), c.inputLength));
    }
    ASSERT_EQ(fft.EqualizeTable() != nullptr, c.hasEqualize);
    if (c.hasEqualize) {
      EXPECT_TRUE(golden::SameFloats(fft.EqualizeTable(), c.equalizeTable.data(), c.outputBins));
    }
    std::vector<float> input = c.input;
    std::vector<float> out(c.outputBins, -1.0f);
    fft.time_to_frequency_domain(input.data(), out.data());
    EXPECT_TRUE(golden::SameFloats(out.data(), c.out.data(), c.outputBins));
    // The input is not modified, and a second transform gives the same again.
    EXPECT_TRUE(golden::SameFloats(input.data(), c.input.data(), c.inputLength));
    fft.time_to_frequency_domain(input.data(), out.data());
    EXPECT_TRUE(golden::SameFloats(out.data(), c.out.data(), c.outputBins));
  }
}

TEST(FftTables, BitReversalOfTenBits) {
  FFT fft;
  fft.Init(576, 512, 1, 1.0f);
  ASSERT_EQ(fft.FftLength(), 1024);
  for (int i = 0; i < 1024; ++i) {
    int reversed = 0;
    for (int bit = 0; bit < 10; ++bit) reversed |= ((i >> bit) & 1) << (9 - bit);
    ASSERT_EQ(fft.BitRevTable()[i], reversed) << "index " << i;
  }
  // cos and sin of -2pi/span, span 2 .. 1024, cosine first.
  EXPECT_EQ(fft.CosSinTable()[0][0], -1.0f);
  EXPECT_NEAR(fft.CosSinTable()[0][1], 0.0f, 1e-6f);
  EXPECT_NEAR(fft.CosSinTable()[1][1], -1.0f, 1e-7f);
  EXPECT_NEAR(fft.CosSinTable()[9][0], std::cos(2.0 * M_PI / 1024.0), 1e-7);
  EXPECT_NEAR(fft.CosSinTable()[9][1], -std::sin(2.0 * M_PI / 1024.0), 1e-7);
}

class FftOutput : public ::testing::Test {
 protected:
  void SetUp() override { fft.Init(576, 512, 1, 1.0f); }
  FFT fft;
  std::vector<float> in = std::vector<float>(576, 0.0f);
  std::vector<float> out = std::vector<float>(512, -7.0f);
};

TEST_F(FftOutput, ZerosGiveZeros) {
  fft.time_to_frequency_domain(in.data(), out.data());
  for (int i = 0; i < 512; ++i) ASSERT_EQ(out[i], 0.0f) << "bin " << i;
}

// For any input whose magnitudes stay finite (the squares overflow from
// inputs near 1e18 on, and 0 times infinity is not a number).
TEST_F(FftOutput, ConstantComponentIsAlwaysSuppressed) {
  const float levels[] = {1.0f, -3.0e4f, 1.0e-12f, 1.0e15f};
  for (float level : levels) {
    for (int i = 0; i < 576; ++i) in[i] = level * (i % 3 == 0 ? 1.0f : 0.25f);
    fft.time_to_frequency_domain(in.data(), out.data());
    EXPECT_EQ(out[0], 0.0f) << "level " << level;
    EXPECT_GT(out[1], 0.0f) << "level " << level;
  }
}

TEST(FftState, TransformBeforeInitOrAfterCleanUpLeavesOutputAlone) {
  FFT fft;
  EXPECT_EQ(fft.FftLength(), 0);
  EXPECT_EQ(fft.BitRevTable(), nullptr);
  EXPECT_EQ(fft.EnvelopeTable(), nullptr);
  EXPECT_EQ(fft.EqualizeTable(), nullptr);
  EXPECT_EQ(fft.WorkReal(), nullptr);
  EXPECT_EQ(fft.WorkImag(), nullptr);
  EXPECT_EQ(fft.CosSinTable(), nullptr);
  std::vector<float> in(576, 1.0f);
  std::vector<float> out(512, 42.0f);
  fft.time_to_frequency_domain(in.data(), out.data());
  for (float v : out) ASSERT_EQ(v, 42.0f);

  fft.Init(576, 512, 1, 1.0f);
  fft.CleanUp();
  EXPECT_EQ(fft.FftLength(), 1024) << "lengths survive CleanUp";
  EXPECT_EQ(fft.InputLength(), 576);
  EXPECT_EQ(fft.BitRevTable(), nullptr);
  EXPECT_EQ(fft.CosSinTable(), nullptr);
  EXPECT_EQ(fft.WorkReal(), nullptr);
  fft.time_to_frequency_domain(in.data(), out.data());
  for (float v : out) ASSERT_EQ(v, 42.0f);
}

TEST(FftState, InitTwiceGivesTheSameTablesAndResults) {
  const std::vector<golden::FftCase> cases = golden::ReadFftCases();
  const golden::FftCase& c = cases.front();
  ASSERT_EQ(c.inputLength, 576);
  FFT fft;
  fft.Init(64, 32, 0, 2.0f);  // a different set-up first, replaced below
  fft.Init(576, 512, 1, 1.0f);
  fft.Init(576, 512, 1, 1.0f);
  EXPECT_TRUE(golden::SameFloats(fft.EnvelopeTable(), c.envelope.data(), 576));
  EXPECT_TRUE(golden::SameFloats(fft.EqualizeTable(), c.equalizeTable.data(), 512));
  std::vector<float> input = c.input;
  std::vector<float> out(512);
  fft.time_to_frequency_domain(input.data(), out.data());
  EXPECT_TRUE(golden::SameFloats(out.data(), c.out.data(), 512));
}

// Samples far outside the audio range and tiny ones: the magnitudes scale
// with the input, as a linear transform without clipping does.
TEST(FftScaling, PowerOfTwoScalingScalesTheOutputExactly) {
  const golden::FftCase c = golden::ReadFftCases().front();
  FFT fft;
  fft.Init(576, 512, 1, 1.0f);
  std::vector<float> in = c.input;
  std::vector<float> out(512);
  for (int exponent : {-20, 20}) {
    for (int i = 0; i < 576; ++i) in[i] = std::ldexp(c.input[i], exponent);
    fft.time_to_frequency_domain(in.data(), out.data());
    for (int b = 0; b < 512; ++b) {
      ASSERT_EQ(out[b], std::ldexp(c.out[b], exponent)) << "bin " << b << " at 2^" << exponent;
    }
  }
}

}  // namespace
