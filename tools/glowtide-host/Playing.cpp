/*
 * Runs one playback in real time, with two loops paced against the same start time t0. A second
 * thread hands over the audio blocks, while the calling thread keeps the GL work: it renders,
 * reads pixels back for pictures and video, and draws the progress bar. The loops share two
 * atomics, audioDone and framesPlayed; the block times and count belong to the audio thread until
 * it is joined. The stop comes after that join, so no block can arrive during it.
 */
#include "Playing.h"

#include <GLES2/gl2.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "VideoWriter.h"
#include "WireTap.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point origin, Clock::time_point t) {
  return std::chrono::duration<double>(t - origin).count();
}

class Progress {
 public:
  explicit Progress(bool shown) : m_shown(shown) {}
  void Show(double done, double total) {
    if (!m_shown) return;
    const int width = 40;
    // Capped at the full width, and a total of zero gives an empty bar instead of a division by
    // zero. 5 s of 20 s fill 10 of the 40 places.
    int filled = total > 0.0 ? static_cast<int>(std::min(1.0, done / total) * width) : 0;
    std::string bar(static_cast<size_t>(filled), '#');
    bar += std::string(static_cast<size_t>(width - filled), '.');
    std::fprintf(stderr, "\r  [%s] %5.1f / %.1f s", bar.c_str(), done, total);
    std::fflush(stderr);
  }
  void Clear() {
    if (!m_shown) return;
    std::fprintf(stderr, "\r%70s\r", "");
    std::fflush(stderr);
  }

 private:
  bool m_shown;
};

}  // namespace

PlayResult Play(const RunOptions& options, const AudioTrack& track, const ChosenBridge& bridge,
                LoadedPlugin* plugin) {
  PlayResult result;
  HostModule& module = plugin->module;
  // The run.
  const bool progressShown = isatty(STDERR_FILENO) && !options.verbose;
  Progress progress(progressShown);
  const double audioSeconds = track.Seconds();
  std::vector<double> shotTimes;
  for (int i = 0; i < options.sheetFrames; ++i) {
    // The middle of each equal share of the track: 20 s and 12 frames give 0.83 s, 2.5 s and so on
    // to 19.17 s.
    shotTimes.push_back((i + 0.5) * audioSeconds / options.sheetFrames);
  }
  std::vector<std::pair<double, RgbaImage>>& shots = result.shots;

  std::optional<VideoWriter> video;
  const std::string ffmpeg = options.video ? FindOnPath("ffmpeg") : std::string();
  const std::string videoAudio = options.outDir + "/.glowtide-audio.wav";
  const std::string videoPath = options.outDir + "/glowtide.mp4";
  if (!ffmpeg.empty() && WriteWav(videoAudio, track)) {
    video.emplace();
    // From here on a set video means a started encoder; a failed Open empties it and the run goes
    // on without one.
    if (!video->Open(ffmpeg, videoPath, videoAudio, options.width, options.height)) video.reset();
  }

  const Clock::time_point t0 = Clock::now();
  wiretap::Enable(t0);
  module.vis.Start(2, track.sampleRate, 16, track.title.c_str());
  result.startSent = Since(t0, Clock::now());

  // Room for every block and for the frames at full rate, so that keeping
  // the times costs the audio thread no allocation.
  const size_t blockFrames = static_cast<size_t>(options.blockFrames);
  result.times.blocks.reserve((track.Frames() + blockFrames - 1) / blockFrames);
  result.times.frames.reserve(static_cast<size_t>(audioSeconds * 60.0) + 120);
  std::atomic<bool> audioDone{false};
  std::atomic<size_t> framesPlayed{0};
  long& blocks = result.blocks;
  std::thread audio([&] {
    const size_t total = track.Frames();
    const size_t block = static_cast<size_t>(options.blockFrames);
    for (size_t first = 0; first < total; first += block) {
      // The wait is for an absolute time, so lateness does not add up: at 44100 Hz and 2205
      // frames, block 10 is due at 0.5 s however late block 9 was.
      std::this_thread::sleep_until(
          t0 + std::chrono::duration_cast<Clock::duration>(
                   std::chrono::duration<double>(static_cast<double>(first) / track.sampleRate)));
      size_t n = std::min(block, total - first);
      result.times.blocks.push_back(Since(t0, Clock::now()));
      // The samples are interleaved stereo, hence twice the frame offset and twice the frame
      // count; the last block may be shorter.
      module.vis.AudioData(&track.samples[2 * first], static_cast<int>(2 * n), nullptr, 0);
      ++blocks;
      framesPlayed = first + n;
    }
    audioDone = true;
  });

  long& frames = result.frames;
  long frameIndex = 0;
  for (;;) {
    std::this_thread::sleep_until(t0 + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(frameIndex / 60.0)));
    const double t = Since(t0, Clock::now());
    // The last block is handed over when its first sample is due, so audioDone alone would end the
    // rendering early by that block's length.
    if (audioDone && t >= audioSeconds) break;
    glViewport(0, 0, options.width, options.height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    module.vis.Render();
    result.times.frames.push_back(Since(t0, Clock::now()));
    ++frames;
    // The number of shots taken is also the index of the next one due, so a frame takes at most
    // one, and late ones follow on the next frames.
    const bool shot = shots.size() < shotTimes.size() && t >= shotTimes[shots.size()];
    const bool videoDue = video && video->Due(t);
    if (shot || videoDue) {
      RgbaImage picture = ReadPixels(options.width, options.height);
      if (videoDue) {
        std::vector<hue::LightState> states;
        if (bridge.emulator) {
          for (const hue::LightInfo& info : bridge.lights)
            states.push_back(bridge.emulator->StateOf(info.id));
        }
        // Offer needs the picture before the shot below moves it away. With a given bridge the
        // states stay empty.
        video->Offer(t, picture, bridge.lights, states);
      }
      if (shot) shots.emplace_back(t, std::move(picture));
    }
    if (frames % 6 == 0)
      progress.Show(static_cast<double>(framesPlayed) / track.sampleRate, audioSeconds);
    // Behind by more than a frame (a slow machine): drop frames, keep the pace.
    frameIndex =
        std::max(frameIndex + 1, static_cast<long>(std::floor(Since(t0, Clock::now()) * 60.0)));
  }
  audio.join();
  progress.Clear();

  result.stopCalled = Since(t0, Clock::now());
  module.ADDON_Stop();
  result.stopSent = Since(t0, Clock::now());
  result.t0 = t0;
  if (video) {
    result.videoMade = true;
    result.videoWritten = video->Close();
    std::error_code fsError;
    std::filesystem::remove(videoAudio, fsError);
  }
  return result;
}
