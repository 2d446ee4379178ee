// Every audio block the host delivers goes through the intake, both
// transforms and the beat detection on the host's audio thread. Any length
// (none, odd, far past the window), any float bit patterns (not-a-number,
// infinities, subnormals, huge values), any frame times, and light settings
// anywhere in their 32-bit range: nothing reads past the block, nothing
// overflows, the light requests stay in the ranges the settings give, and the
// model logs nothing.
//
// Input: a header of settings (maxBri, both hue ends, the beat threshold's
// bits), then operations: a block (its length, then its floats' bit
// patterns) or a frame (the clock's next reading).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "analysis/AudioIntake.h"
#include "analysis/FrameClock.h"
#include "analysis/HostSamples.h"
#include "lights/LightModel.h"

namespace {

constexpr int kLongestBlock = 4096;

timespec g_reading = {};

void FuzzClock(timespec* reading) { *reading = g_reading; }

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// {"bri":B,"hue":H,"transitiontime":T}: the effects never send "sat".
bool ReadEffectBody(const std::string& body, long long* bri, long long* hue) {
  long long transition = 0;
  char tail = 0;
  return std::sscanf(body.c_str(), "{\"bri\":%lld,\"hue\":%lld,\"transitiontime\":%lld%c", bri, hue,
                     &transition, &tail) == 4 &&
         tail == '}' && (transition == 0 || transition == 2 || transition == 10);
}

using Waveform = float[2][AudioIntake::kWaveformLength];

void CheckBlock(const AudioIntake& intake, const Waveform& waveform, const float* samples,
                int length) {
  const int frames = length / 2;
  for (int i = 0; i < AudioIntake::kWindowLength; ++i) {
    const int f = i % frames;
    const float left = CleanSample(samples[2 * f]);
    const float right = CleanSample(samples[2 * f + 1]);
    if (i < AudioIntake::kWaveformLength) {
      FUZZ_CHECK(SameBits(waveform[0][i], left) && SameBits(waveform[1][i], right),
                 "the waveform holds the frames as delivered, cleaned");
    }
    FUZZ_CHECK(std::isfinite(intake.ScaledSamples()[0][i]) &&
                   std::fabs(intake.ScaledSamples()[0][i]) <= ScaleSample(kSampleLimit),
               "no sample past the limit reaches the analysis");
    FUZZ_CHECK(SameBits(intake.ScaledSamples()[0][i], (left * (1.0f / 32768.0f)) * 255.0f),
               "scaled in two single-precision steps");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  g_reading = {};
  auto intake = std::make_unique<AudioIntake>();
  Waveform waveform = {};
  auto model = std::make_unique<LightModel>();
  BeatReaction& reaction = model->Reaction();
  LightRequests& requests = model->Requests();
  reaction.ReadFrameTimeWith(FuzzClock);
  requests.SetBridge("127.0.0.1:9");
  requests.SetUser("fuzzUser01");
  model->Groups().SetLights(LightGroup::Active, {"1", "2"}, 2);

  // As the settings would store them.
  const int32_t maxBri = static_cast<int32_t>(in.U32());
  const int32_t upper = static_cast<int32_t>(in.U32());
  const int32_t lower = static_cast<int32_t>(in.U32());
  const uint32_t thresholdBits = in.U32();
  reaction.SetMaxBri(maxBri);
  reaction.SetHueRangeUpper(upper);
  reaction.SetHueRangeLower(lower);
  float threshold;
  std::memcpy(&threshold, &thresholdBits, sizeof thresholdBits);
  reaction.SetThreshold(threshold);
  const bool briInRange = maxBri >= 0 && maxBri <= 255;
  const long long lowHue = upper < lower ? upper : lower;
  const long long highHue = upper < lower ? lower : upper;

  while (!in.Empty()) {
    if (in.Byte() & 1) {
      // The clock may stand still, step back or leap; a frame is a frame.
      g_reading.tv_sec = static_cast<time_t>(static_cast<int32_t>(in.U32()));
      g_reading.tv_nsec = static_cast<long>(in.U32() % 1000000000u);
      reaction.AdvanceFrame();
    } else {
      const int length = in.U16() % (kLongestBlock + 1);
      std::unique_ptr<float[]> block(new float[static_cast<size_t>(length)]);
      for (int i = 0; i < length; ++i) {
        const uint32_t bits = in.U32();
        std::memcpy(&block[static_cast<size_t>(i)], &bits, sizeof bits);
      }
      const bool taken = intake->Take(block.get(), length, waveform);
      FUZZ_CHECK(taken == (length >= 2), "a block is taken when it holds a whole frame");
      if (taken) {
        CheckBlock(*intake, waveform, block.get(), length);
        reaction.HearWindow(intake->Spectrum(), 0);
      }
    }

    for (const BridgeRequest& request : requests.Queued()) {
      std::string id;
      FUZZ_CHECK(fuzz::IsOneLightStatePath(request.path, requests.User(), &id),
                 "one light's state");
      FUZZ_CHECK(id == "1" || id == "2", "an active light");
      long long bri = 0;
      long long hue = 0;
      FUZZ_CHECK(ReadEffectBody(request.body, &bri, &hue), request.body.c_str());
      if (briInRange) FUZZ_CHECK(bri >= 0 && bri <= 255, request.body.c_str());
      FUZZ_CHECK(hue >= lowHue && hue <= highHue, "the hue stays between the ends of its range");
    }
    requests.Clear();
  }
  return 0;
}
