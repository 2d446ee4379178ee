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

#include "GlContext.h"
#include "addon/EntryPoints.h"
#include "analysis/FrameClock.h"
#include "display/AudioIntake.h"
#include "display/VisGUIShader.h"
#include "transport/GlowtideThread.h"

namespace {

// Frames 1/60 s apart, so the periodic light cycle inside UpdateTime runs as
// often as it does on screen (every 90th frame).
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
void FillWaveform() {
  std::mt19937 random(20240611u);
  std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
  for (int i = 0; i < 512; ++i) {
    const float t = static_cast<float>(i);
    g_fWaveform[0][i] = 0.3f * std::sin(t * 0.07f) + noise(random);
    g_fWaveform[1][i] = 0.25f * std::sin(t * 0.19f + 1.0f) + noise(random);
  }
}

struct Scene {
  std::unique_ptr<GlContext> context;
};

// One context per surface size for the whole run; the shader is rebuilt for
// each, as ADDON_Create does.
bool Prepare(Scene* scene, int width, int height, std::string* error) {
  vis_shader = nullptr;
  scene->context = GlContext::Create(width, height, error);
  if (!scene->context) return false;
  vis_shader = new CVisGUIShader(vert, frag);
  if (!vis_shader->CompileAndLink()) {
    *error = "the waveform program did not link";
    return false;
  }
  g_frameClock = SixtyHertzClock;
  std::lock_guard<std::mutex> lock(wt.glowtide.modelLock);
  FillWaveform();
  wt.glowtide.waveformPoints = 256;
  wt.glowtide.waveformLastIndex = 255.0f;
  return true;
}

void Finish(Scene* scene) {
  delete vis_shader;  // its GL objects go with the context
  vis_shader = nullptr;
  scene->context.reset();
  std::lock_guard<std::mutex> lock(wt.glowtide.modelLock);
  wt.glowtide.mainQueue.clear();
}

void BM_Render(benchmark::State& state) {
  const bool waveform = state.range(0) != 0;
  const int width = static_cast<int>(state.range(1));
  const int height = static_cast<int>(state.range(2));
  Scene scene;
  std::string error;
  if (!Prepare(&scene, width, height, &error)) {
    state.SkipWithError(error.c_str());
    Finish(&scene);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(wt.glowtide.modelLock);
    wt.glowtide.useWaveForm = waveform;
  }
  glViewport(0, 0, width, height);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glFinish();

  for (auto _ : state) {
    Render();
    glFinish();
    // The light cycle queues requests that, on the host, the next audio block
    // hands to the worker; here they are dropped now and then, off the clock.
    if (wt.glowtide.mainQueue.size() > 4096) {
      state.PauseTiming();
      std::lock_guard<std::mutex> lock(wt.glowtide.modelLock);
      wt.glowtide.mainQueue.clear();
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
