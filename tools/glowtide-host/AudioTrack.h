// The audio the stand-in host plays: a file read with libsndfile, or the
// built-in demo track synthesised in code, always as interleaved stereo floats.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct AudioTrack {
  int sampleRate = 44100;
  std::vector<float> samples;  // L0 R0 L1 R1 ..., each in -1 .. 1
  // Where the music's beats are, in seconds, when known (the demo's kicks).
  std::vector<double> beats;
  std::string title;

  size_t Frames() const { return samples.size() / 2; }
  double Seconds() const { return static_cast<double>(Frames()) / sampleRate; }
  // Keeps the first `seconds` of the track (and the beats inside them).
  void Cut(double seconds);
};

// The whole demo track, about 20 s, the same samples on every run.
AudioTrack SynthesizeDemoTrack(int sampleRate = 44100);

// Any file libsndfile reads. Mono is duplicated to both channels; more than two
// channels are mixed down, odd-numbered channels (1, 3, ...) to the left and
// even-numbered ones to the right. Samples are clipped to -1 .. 1.
bool LoadAudioFile(const std::string& path, AudioTrack* track, std::string* error);
