// The cost of one Render call as the host pays it on a player without a GPU:
// drawing both strips on the software rasteriser (glFinish waits until the
// pixels are written) plus the frame timing, against a frame with the waveform
// switched off. Run with no arguments for the medians over 15 repetitions;
// with LP_NUM_THREADS=0 in the environment llvmpipe rasterises on the calling
// thread, as on a single-core player.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "GlContext.h"
#include "analysis/FrameClock.h"
#include "display/WaveformShader.h"
#include "lights/LightModel.h"
#include "session/Session.h"

namespace {

// Frames 1/60 s apart, so the periodic light cycle inside the frame timing
// runs as often as it does on screen (every 90th frame).
timespec g_frameTime = {1000, 0};

void SixtyHertzClock(timespec* reading) {
  g_frameTime.tv_nsec += 16666667;
  if (g_frameTime.tv_nsec >= 1000000000) {
    g_frameTime.tv_nsec -= 1000000000;
    ++g_frameTime.tv_sec;
  }
  *reading = g_frameTime;
}

// A loud, busy block: two tones and seeded noise, full scale -0.5 .. 0.5.
void FillWaveform(float waveform[2][AudioIntake::kWaveformLength]) {
  std::mt19937 random(20240611u);
  std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
  for (int i = 0; i < AudioIntake::kWaveformLength; ++i) {
    const float t = static_cast<float>(i);
    waveform[0][i] = 0.3f * std::sin(t * 0.07f) + noise(random);
    waveform[1][i] = 0.25f * std::sin(t * 0.19f + 1.0f) + noise(random);
  }
}

// What the module's entry points drive: a Session, and the shader program
// ADDON_Create builds, on a context of the benchmark's surface size.
struct Scene {
  std::unique_ptr<GlContext> context;
  std::unique_ptr<WaveformShader> shader;
  std::unique_ptr<Session> session;
};

bool Prepare(Scene* scene, int width, int height, bool waveform, std::string* error) {
  scene->context = GlContext::Create(width, height, error);
  if (!scene->context) return false;
  scene->shader = std::make_unique<WaveformShader>();
  if (!scene->shader->Build(WaveformSources(GlFlavour::Gles2))) {
    *error = "the waveform program did not build: " + scene->shader->BuildLog();
    return false;
  }
  scene->session = std::make_unique<Session>();
  Session& session = *scene->session;
  // Nothing is sent here, but no request could leave this machine either.
  session.SetSetting("hueBridgeIP", "127.0.0.1");
  session.ReadFrameTimeWith(SixtyHertzClock);
  const unsigned char shown = waveform ? 1 : 0;
  session.SetSetting("useWaveForm", &shown);
  // The block reaches the waveform as the host hands it over; stopped, no
  // worker starts for it.
  session.StopWorker();
  float rows[2][AudioIntake::kWaveformLength];
  FillWaveform(rows);
  std::vector<float> block(2 * AudioIntake::kWaveformLength);
  for (int i = 0; i < AudioIntake::kWaveformLength; ++i) {
    block[2 * i] = rows[0][i];
    block[2 * i + 1] = rows[1][i];
  }
  return session.AudioData(block.data(), static_cast<int>(block.size()));
}

void Finish(Scene* scene) {
  // The program first, while its context is still current.
  if (scene->shader) scene->shader->Release();
  scene->shader.reset();
  scene->session.reset();
  scene->context.reset();
}

void BM_Render(benchmark::State& state) {
  const bool waveform = state.range(0) != 0;
  const int width = static_cast<int>(state.range(1));
  const int height = static_cast<int>(state.range(2));
  Scene scene;
  std::string error;
  if (!Prepare(&scene, width, height, waveform, &error)) {
    state.SkipWithError(error.c_str());
    Finish(&scene);
    return;
  }
  Session& session = *scene.session;
  glViewport(0, 0, width, height);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();

  long frames = 0;
  for (auto _ : state) {
    session.Render(scene.shader.get());
    glFinish();
    // The light cycle queues requests that, on the host, the next audio block
    // hands to the worker; here they are dropped now and then, off the clock.
    if (++frames % 4096 == 0) {
      state.PauseTiming();
      session.Step([](LightModel& model) { model.Requests().Clear(); });
      state.ResumeTiming();
    }
  }
  state.SetLabel(std::string(waveform ? "waveform on " : "waveform off ") + std::to_string(width) +
                 "x" + std::to_string(height));
  Finish(&scene);
}

double Minimum(const std::vector<double>& v) {
  double m = v.empty() ? 0.0 : v[0];
  for (double x : v) m = x < m ? x : m;
  return m;
}

BENCHMARK(BM_Render)
    ->ArgNames({"waveform", "width", "height"})
    ->Args({1, 256, 128})
    ->Args({0, 256, 128})
    ->Args({1, 1280, 720})
    ->Args({0, 1280, 720})
    // llvmpipe rasterises on its own threads: count their CPU time too, and
    // time the iterations by the wall clock that the frame actually took.
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", Minimum);

}  // namespace

BENCHMARK_MAIN();
