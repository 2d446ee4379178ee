// The per-frame drawing of both channels as line strips, from a copy of what
// the frame shows: no GL call ever waits for the audio thread.
#pragma once

class WaveformShader;

struct FrameSnapshot {
  // An 8-bit index addresses exactly 256 points, and the light model never
  // asks for more.
  static constexpr int kMaxPoints = 256;

  bool useWaveForm = true;
  float rgb[3] = {1.0f, 1.0f, 1.0f};
  int points = kMaxPoints;
  float lastIndex = kMaxPoints - 1;
  // Row 0 left, row 1 right. Left as they are by default, since a frame that
  // draws nothing need not clear 2 KB; FrameSnapshot{} zeroes them.
  float samples[2][kMaxPoints];
};

// Draws the two strips with `shader`; one that is not linked draws nothing and
// makes no GL call. The host's GL state is left as the waveform found it, but
// for blending, which it enables, and no program bound.
void DrawWaveform(const WaveformShader& shader, const FrameSnapshot& frame);
