// Readers of the reference model's golden files (written by
// tests/reference/make_golden.py; the format is described there) and the
// bit-pattern comparison the analysis tests use.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace golden {

// GLOWTIDE_GOLDEN_DIR is a macro that must expand to a string; the name is joined to it with one
// slash and not checked here.
inline std::string Path(const std::string& name) {
  return std::string(GLOWTIDE_GOLDEN_DIR) + "/" + name;
}

// Loads the whole file at once and hands it out front to back. There is no seeking, so callers
// must ask for fields in exactly the order the file stores them. Values are copied byte for byte
// in the machine's own byte order.
class Reader {
 public:
  explicit Reader(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    if (!in) throw std::runtime_error("cannot open golden file " + Path(name));
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Consumes the first 8 bytes, so it has to be the first read. Exactly 8 characters are taken
  // from `magic`, which must be at least that long.
  void Magic(const char* magic) {
    if (Take(8) != std::string(magic, 8)) throw std::runtime_error("bad golden file magic");
  }
  uint32_t U32() { return Scalar<uint32_t>(); }
  int32_t I32() { return Scalar<int32_t>(); }
  float F32() { return Scalar<float>(); }
  std::vector<float> Floats(size_t n) {
    std::vector<float> v(n);
    // An empty vector may have a null data pointer, which memcpy must not get even for zero bytes.
    if (n > 0) std::memcpy(v.data(), Take(n * 4).data(), n * 4);
    return v;
  }
  std::vector<int16_t> Int16s(size_t n) {
    std::vector<int16_t> v(n);
    if (n > 0) std::memcpy(v.data(), Take(n * 2).data(), n * 2);
    // Skips the padding that brings the next field back to a multiple of 4 bytes. Three values
    // take 6 bytes, so (4 - 2) % 4 = 2 are skipped; for two values the outer % 4 turns 4 into 0.
    Take((4 - (n * 2) % 4) % 4);
    return v;
  }
  // A block's `n` interleaved samples, stored as 16-bit steps of `unit`.
  std::vector<float> Samples(size_t n, float unit) {
    std::vector<float> samples;
    samples.reserve(n);
    for (int16_t v : Int16s(n)) samples.push_back(static_cast<float>(v) * unit);
    return samples;
  }
  // The sequence and case readers check this last, so that a reader which has drifted from the
  // file's layout fails instead of passing on misread values.
  bool AtEnd() const { return pos_ == bytes_.size(); }

 private:
  template <typename T>
  T Scalar() {
    T value;
    // Copied rather than read through a cast pointer, which would break the aliasing and alignment
    // rules. T must be trivially copyable.
    std::memcpy(&value, Take(sizeof(T)).data(), sizeof(T));
    return value;
  }
  // Every read passes through here, so a short file throws before any byte is used and the
  // position stays where it was. Taking 0 bytes is fine, even at the end.
  std::string Take(size_t n) {
    if (pos_ + n > bytes_.size()) throw std::runtime_error("golden file ends early");
    std::string s = bytes_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  std::string bytes_;
  // Offset of the next unread byte; never beyond bytes_.size().
  size_t pos_ = 0;
};

// The analysis fields in the order the files store them.
struct AnalysisState {
  // SameState reads this struct as a flat array of ten floats, so members must stay plain floats.
  // In its reports index 0 is bandEnergy[0], 6 is bassLevel and 9 is prevMidLevel.
  float bandEnergy[2];
  float bandAverage[2];
  float bandLongAverage[2];
  float bassLevel, prevBassLevel, midLevel, prevMidLevel;
};

inline AnalysisState ReadState(Reader& r) {
  AnalysisState s;
  for (float& v : s.bandEnergy) v = r.F32();
  for (float& v : s.bandAverage) v = r.F32();
  for (float& v : s.bandLongAverage) v = r.F32();
  s.bassLevel = r.F32();
  s.prevBassLevel = r.F32();
  s.midLevel = r.F32();
  s.prevMidLevel = r.F32();
  return s;
}

struct Block {
  std::vector<float> samples;  // interleaved, as the host delivers them
  // When false, the file holds no scaled samples or windows for this block and both vectors stay
  // empty; the spectrum is stored either way.
  bool hasWindows = false;
  std::vector<float> scaled;    // [2][576]
  std::vector<float> windows;   // [2][576]
  std::vector<float> spectrum;  // [2][512]
  AnalysisState after;
  bool beat = false;  // at threshold 0.25, before the hold-off
};

struct Sequence {
  std::string name;
  AnalysisState initial;
  std::vector<Block> blocks;
};

inline Sequence ReadSequence(const std::string& name) {
  Reader r(name + ".gold");
  r.Magic("GTGOLD01");
  Sequence seq;
  seq.name = name;
  const uint32_t count = r.U32();
  const int32_t shift = r.I32();
  seq.initial = ReadState(r);
  // The step is a power of two, so scaling a 16-bit sample by it adds no rounding: with shift 15
  // the stored value 16384 becomes exactly 0.5.
  const float unit = std::ldexp(1.0f, -shift);
  for (uint32_t b = 0; b < count; ++b) {
    Block block;
    // Counts single floats, not frames: 1152 here is 576 stereo frames.
    const uint32_t floats = r.U32();
    // Only bit 0 is looked at; the other bits of the word are ignored.
    block.hasWindows = (r.U32() & 1u) != 0;
    block.samples = r.Samples(floats, unit);
    if (block.hasWindows) {
      block.scaled = r.Floats(2 * 576);
      block.windows = r.Floats(2 * 576);
    }
    block.spectrum = r.Floats(2 * 512);
    block.after = ReadState(r);
    block.beat = r.U32() != 0;
    seq.blocks.push_back(std::move(block));
  }
  if (!r.AtEnd()) throw std::runtime_error("trailing bytes in " + name);
  return seq;
}

// Every window (beatAnalysis 1): the blocks of one file cut into windows
// across their boundaries, each window with its steps.
struct Window {
  std::vector<float> scaled;    // [2][576]
  std::vector<float> filtered;  // [2][576], what the transform takes
  std::vector<float> spectrum;  // [2][512]
  AnalysisState after;
  bool beat = false;  // at threshold 0.25, before the hold-off
};

struct WindowBlock {
  std::vector<float> samples;   // interleaved, as the host delivers them
  // Empty when the block ends before a window is full; a long block can complete several.
  std::vector<Window> windows;  // the windows this block completes
};

struct WindowSequence {
  std::string name;
  float sampleRate = 0;
  AnalysisState initial;
  std::vector<WindowBlock> blocks;
};

// Differs from ReadSequence in the header, which also carries the sample rate, and in each block,
// which stores a window count followed by that many complete windows in place of a flag and one
// optional set.
inline WindowSequence ReadWindowSequence(const std::string& name) {
  Reader r("every_window_" + name + ".gold");
  r.Magic("GTWIN001");
  WindowSequence seq;
  seq.name = name;
  const uint32_t count = r.U32();
  const int32_t shift = r.I32();
  seq.sampleRate = r.F32();
  seq.initial = ReadState(r);
  const float unit = std::ldexp(1.0f, -shift);
  for (uint32_t b = 0; b < count; ++b) {
    WindowBlock block;
    const uint32_t floats = r.U32();
    block.samples = r.Samples(floats, unit);
    // Sized first, then filled in place through references.
    block.windows.resize(r.U32());
    for (Window& w : block.windows) {
      w.scaled = r.Floats(2 * 576);
      w.filtered = r.Floats(2 * 576);
      w.spectrum = r.Floats(2 * 512);
      w.after = ReadState(r);
      w.beat = r.U32() != 0;
    }
    seq.blocks.push_back(std::move(block));
  }
  if (!r.AtEnd()) throw std::runtime_error("trailing bytes in every_window_" + name);
  return seq;
}

// The factors of every window at one sample rate, in the file's order.
struct WindowRatesCase {
  // Filled by one memcpy from the file, so the order of the members is the file format: moving one
  // would silently swap values.
  float sampleRate, windowRate;
  float rise, riseWeight, fall, fallWeight, slow, slowWeight;
  float levelKeep, levelWeight, thresholdScale;
  float threshold;  // beatThreshold 0.25 as a window's rise
};

inline std::vector<WindowRatesCase> ReadWindowRates() {
  Reader r("window_rates.gold");
  r.Magic("GTRATE01");
  std::vector<WindowRatesCase> cases(r.U32());
  // Guards that memcpy: twelve floats are read per case, and an added member or padding stops the
  // build here.
  static_assert(sizeof(WindowRatesCase) == 12 * sizeof(float), "packed floats");
  for (WindowRatesCase& c : cases) {
    const std::vector<float> values = r.Floats(12);
    std::memcpy(&c, values.data(), sizeof c);
  }
  if (!r.AtEnd()) throw std::runtime_error("trailing bytes in window_rates");
  return cases;
}

struct FftCase {
  int inputLength, outputBins, equalize;
  float envelopePower;
  std::vector<float> input;
  // Tell whether the table was stored. An absent table takes no bytes beyond its flag and leaves
  // its vector empty.
  bool hasEnvelope, hasEqualize;
  std::vector<float> envelope, equalizeTable, out;
};

inline std::vector<FftCase> ReadFftCases() {
  Reader r("fft_cases.gold");
  r.Magic("GTFFT001");
  std::vector<FftCase> cases(r.U32());
  for (FftCase& c : cases) {
    c.inputLength = r.I32();
    c.outputBins = r.I32();
    c.equalize = r.I32();
    c.envelopePower = r.F32();
    c.input = r.Floats(c.inputLength);
    c.hasEnvelope = r.U32() != 0;
    // The envelope has one factor per input sample, whereas the equalize table below has one per
    // output bin.
    if (c.hasEnvelope) c.envelope = r.Floats(c.inputLength);
    c.hasEqualize = r.U32() != 0;
    if (c.hasEqualize) c.equalizeTable = r.Floats(c.outputBins);
    c.out = r.Floats(c.outputBins);
  }
  if (!r.AtEnd()) throw std::runtime_error("trailing bytes in fft_cases");
  return cases;
}

inline uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Same bit pattern, or both not a number.
inline bool SameFloat(float got, float want) {
  // NaNs match whatever their payload bits. Everything else is compared by bits, so 0.0
  // (0x00000000) and -0.0 (0x80000000) count as different although == would call them equal.
  if (std::isnan(want)) return std::isnan(got);
  return Bits(got) == Bits(want);
}

// Counts every mismatch but prints only the first five, to keep a wholly wrong spectrum readable.
// Zero values compare as a success.
inline ::testing::AssertionResult SameFloats(const float* got, const float* want, size_t n) {
  size_t mismatches = 0;
  std::string report;
  for (size_t i = 0; i < n; ++i) {
    if (!SameFloat(got[i], want[i])) {
      if (++mismatches <= 5) {
        char line[160];
        // Nine significant digits are enough to tell any two floats apart; the hex shows
        // differences in the sign of zero or in a NaN.
        std::snprintf(line, sizeof line, "\n  [%zu] got %.9g (0x%08x), want %.9g (0x%08x)", i,
                      got[i], Bits(got[i]), want[i], Bits(want[i]));
        report += line;
      }
    }
  }
  if (mismatches == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << mismatches << " of " << n << " values differ" << report;
}

inline ::testing::AssertionResult SameState(const AnalysisState& got, const AnalysisState& want) {
  // The cast below is only meaningful while the struct is ten floats without padding.
  static_assert(sizeof(AnalysisState) == 10 * sizeof(float), "packed floats");
  return SameFloats(reinterpret_cast<const float*>(&got), reinterpret_cast<const float*>(&want),
                    10);
}

}  // namespace golden
