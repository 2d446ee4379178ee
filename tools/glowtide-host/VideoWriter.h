// The run's video: rendered frames with the lights beside them, and the
// music, encoded by an ffmpeg found on the PATH.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "AudioTrack.h"
#include "GlContext.h"
#include "HueEmulator.h"

class VideoWriter {
 public:
  static constexpr int kFps = 30;
  static constexpr int kPanel = 220;

  bool Open(const std::string& ffmpeg, const std::string& path, const std::string& audio, int w,
            int h);
  // Whether the time calls for another video frame.
  bool Due(double t) const;
  // Writes as many copies of the picture as the time calls for.
  void Offer(double t, const RgbaImage& frame, const std::vector<hue::LightInfo>& lights,
             const std::vector<hue::LightState>& states);
  bool Close();

 private:
  FILE* m_pipe = nullptr;
  int m_width = 0, m_height = 0;
  long m_written = 0;
  bool m_failed = false;
  std::vector<uint8_t> m_row;
};

// The first executable of that name on the PATH; empty when none.
std::string FindOnPath(const std::string& name);
// The audio the video is muxed with.
bool WriteWav(const std::string& path, const AudioTrack& track);
