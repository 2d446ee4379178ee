// The beat track of the reference's recordings (session.gold, and
// every_window_session.gold for "beatAnalysis" 1), built from integers as the
// reference builds it, the frame times the recordings assume, and the reader
// of a recording: what the end-to-end runs and the uptime runs share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace beat_track {

// Seeded noise in both channels and a decaying 441 Hz triangle pulse every
// 0.5 s at the listed half-seconds, in 512-frame blocks.
constexpr int kBlocks = 646;
constexpr int kBlockFrames = 512;
constexpr int kPulses[] = {2, 3, 4, 5, 13, 14};

inline int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

inline std::vector<float> Samples() {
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

// The clock at frame k at 60 Hz, `uptime` seconds after boot; the reference
// recorded the track from 1000 s.
inline timespec FrameTime(int64_t k, int64_t uptime = 1000) {
  const int64_t total = k * 1000000000 / 60;
  timespec reading{};
  reading.tv_sec = static_cast<time_t>(uptime + total / 1000000000);
  reading.tv_nsec = static_cast<long>(total % 1000000000);
  return reading;
}

// The whole track in blocks of `blockFrames`: every frame whose time has come
// by the start of a block (735 audio frames per video frame) is rendered
// before it. Returns the number of frames.
template <typename RenderFrame, typename PlayBlock>
int64_t Play(const std::vector<float>& samples, RenderFrame render, PlayBlock play,
             int blockFrames = kBlockFrames) {
  int64_t frame = 0;
  const int blocks = kBlocks * kBlockFrames / blockFrames;
  for (int b = 0; b < blocks; ++b) {
    while (frame * 735 <= static_cast<int64_t>(b) * blockFrames) {
      render(frame);
      ++frame;
    }
    play(samples.data() + static_cast<size_t>(2 * blockFrames) * b, 2 * blockFrames);
  }
  return frame;
}

// The bridge's light list: every light the run configures, colour lights all,
// so that each gets the whole command the recording holds.
constexpr const char* kLightList = R"({"1":{"state":{"on":false,"bri":1,"hue":0,"sat":0}},)"
                                   R"("2":{"state":{"on":false,"bri":1,"hue":0,"sat":0}},)"
                                   R"("4":{"state":{"on":false,"bri":1,"hue":0,"sat":0}}})";
// The recording holds every command the model makes: none is paced.
constexpr int kUnpaced = 0;

// The settings the recording was made with, after the bridge's address,
// through the host's setter `set(key, value)`, which says whether it took it.
template <typename Set>
void ApplyRecordedSettings(Set set) {
  const std::string texts[][2] = {{"hueBridgeUser", "tester"},
                                  {"activeLights", "1,2"},
                                  {"dimmedLights", "4"},
                                  {"afterLights", "4"}};
  for (const auto& text : texts) EXPECT_TRUE(set(text[0].c_str(), text[1].c_str())) << text[0];
  const std::pair<const char*, int> ints[] = {{"hueRangeUpper", 40000},
                                              {"hueRangeLower", 10000},
                                              {"maxBri", 200},
                                              // The goldens' brightness: the mid
                                              // band's level, as earlier versions had it.
                                              {"brightnessGain", 0},
                                              {"maxCommandsPerSecond", kUnpaced}};
  for (const auto& [key, value] : ints) EXPECT_TRUE(set(key, &value)) << key;
  const float threshold = 0.25f;
  EXPECT_TRUE(set("beatThreshold", &threshold));
}

struct Expected {
  std::string kind;  // flash, fade or cycle
  int index;         // the block (flash, fade) or frame (cycle) that queued it
  std::string light;
  std::string body;
};

// The header names the blocks and frames the recording played, each count
// after its word ("blocks 646 ... frames 3680").
inline std::vector<Expected> ReadRecording(int* blocks, int* frames,
                                           const std::string& file = "session.gold") {
  std::ifstream in(std::string(GLOWTIDE_GOLDEN_DIR) + "/" + file);
  std::string header, word;
  std::getline(in, header);
  std::istringstream words(header);
  while (words >> word) {
    if (word == "blocks") words >> *blocks;
    if (word == "frames") words >> *frames;
  }
  std::vector<Expected> lines;
  Expected e;
  while (in >> e.kind >> e.index >> e.light >> e.body) lines.push_back(e);
  return lines;
}

}  // namespace beat_track
