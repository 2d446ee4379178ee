// Cost of one audio block's analysis in both beat analyses, of one transform,
// and FFTW's real transforms of the same length beside them.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "analysis/AudioIntake.h"
#include "analysis/BlockAnalysis.h"
#include "analysis/FFT.h"
#include "lights/LightModel.h"

namespace {

// Seeded noise in -1 .. 1.
std::vector<float> Noise(size_t count, uint32_t seed) {
  std::vector<float> v(count);
  for (float& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(static_cast<int>(seed >> 16) - 32768) / 32768.0f;
  }
  return v;
}

// What AudioData does before its hand-over: the windows and two transforms,
// then the model's beat detection under a lock, through the dispatch
// Session::AudioData uses. No frame has been rendered, so no beat reacts.
void BM_IntakeAudioBlock(benchmark::State& state) {
  auto intake = std::make_unique<AudioIntake>();
  auto model = std::make_unique<LightModel>();
  model->Requests().SetBridge("127.0.0.1");
  BeatReaction& reaction = model->Reaction();
  std::mutex modelLock;
  float waveform[2][AudioIntake::kWaveformLength];
  const std::vector<float> block = Noise(2 * 512, 1);
  for (auto _ : state) {
    AnalyseBlock(*intake, reaction.Analysis(), block.data(), static_cast<int>(block.size()),
                 waveform, [&](int heldFrames) {
                   std::lock_guard<std::mutex> guard(modelLock);
                   reaction.HearWindow(intake->Spectrum(), heldFrames);
                 });
    benchmark::DoNotOptimize(reaction.Bands().bassLevel);
    benchmark::DoNotOptimize(waveform);
  }
}
BENCHMARK(BM_IntakeAudioBlock);

// One 100-ms block, as today's hosts hand them over, through the session's
// steps: each window's transforms (and, following the beat, the tracker),
// then its beat decision under the lock, then the beats predicted for the
// block.
class BlockRun {
 public:
  explicit BlockRun(int beatAnalysis) : m_block(Noise(2 * 4410, 4)) {
    m_model->Requests().SetBridge("127.0.0.1");
    m_model->Reaction().SetAnalysis(beatAnalysis);
  }

  void Step() {
    BeatReaction& reaction = m_model->Reaction();
    AnalyseBlock(*m_intake, *m_follower, reaction.Analysis(), m_block.data(),
                 static_cast<int>(m_block.size()), m_waveform, [&](int heldFrames) {
                   std::lock_guard<std::mutex> guard(m_lock);
                   reaction.HearWindow(m_intake->Spectrum(), heldFrames);
                 });
    std::lock_guard<std::mutex> guard(m_lock);
    reaction.TakePredictedBeats(*m_follower);
    benchmark::DoNotOptimize(m_waveform);
  }

 private:
  std::unique_ptr<AudioIntake> m_intake = std::make_unique<AudioIntake>();
  std::unique_ptr<BeatFollower> m_follower = std::make_unique<BeatFollower>();
  std::unique_ptr<LightModel> m_model = std::make_unique<LightModel>();
  std::mutex m_lock;
  float m_waveform[2][AudioIntake::kWaveformLength];
  std::vector<float> m_block;
};

// Every window ("beatAnalysis" 1).
void BM_IntakeEveryWindow(benchmark::State& state) {
  BlockRun run(kEveryWindowAnalysis);
  for (auto _ : state) run.Step();
}
BENCHMARK(BM_IntakeEveryWindow);

// Following the beat ("beatAnalysis" 2, the Kodi 20 add-on's default).
void BM_FollowTheBeat(benchmark::State& state) {
  BlockRun run(kBeatTrackingAnalysis);
  for (auto _ : state) run.Step();
}
BENCHMARK(BM_FollowTheBeat);

void BM_Transform(benchmark::State& state) {
  FFT fft;
  fft.Init(576, 512, 1, 1.0f);
  std::vector<float> in = Noise(576, 2);
  std::vector<float> out(512);
  for (auto _ : state) {
    fft.time_to_frequency_domain(in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Transform);

// Two 1024-point real-to-complex transforms, zero-padded input, planned once.
void BM_FftwTwoRealTransforms(benchmark::State& state) {
  float* in = fftwf_alloc_real(1024);
  fftwf_complex* out = fftwf_alloc_complex(513);
  fftwf_plan plan = fftwf_plan_dft_r2c_1d(1024, in, out, FFTW_MEASURE);
  const std::vector<float> samples = Noise(1024, 3);
  for (int i = 0; i < 1024; ++i) in[i] = i < 576 ? samples[i] : 0.0f;
  for (auto _ : state) {
    fftwf_execute(plan);
    fftwf_execute(plan);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(plan);
  fftwf_free(out);
  fftwf_free(in);
}
BENCHMARK(BM_FftwTwoRealTransforms);

}  // namespace

BENCHMARK_MAIN();
