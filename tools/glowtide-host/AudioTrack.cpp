/*
 * Builds a track by moving the demo's buffers into it or by decoding a file block by block through
 * libsndfile, and can shorten it afterwards. Samples are kept as left-right pairs, so a frame
 * count is doubled before it sizes the sample buffer. The file loader resets the caller's track
 * only once the file has opened and its header is accepted, so a later failure leaves it cleared
 * or partly filled.
 */
#include "AudioTrack.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "DemoMusic.h"

// At 44100 Hz, 1.5 seconds gives 66150 frames, so 132300 samples stay. A length beyond the end
// leaves the samples alone, because resizing upwards would append silence. A beat exactly at the
// cut goes too.
void AudioTrack::Cut(double seconds) {
  if (seconds < 0.0) seconds = 0.0;
  size_t frames = static_cast<size_t>(seconds * sampleRate);
  if (frames < Frames()) samples.resize(frames * 2);
  beats.erase(std::remove_if(beats.begin(), beats.end(), [&](double b) { return b >= seconds; }),
              beats.end());
}

AudioTrack SynthesizeDemoTrack(int sampleRate) {
  music::DemoMusic demo = music::SynthesizeDemo(sampleRate);
  AudioTrack track;
  track.sampleRate = demo.sampleRate;
  track.samples = std::move(demo.samples);
  track.beats = std::move(demo.beats);
  track.title = "built-in demo track";
  return track;
}

bool LoadAudioFile(const std::string& path, AudioTrack* track, std::string* error) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    *error = "cannot read audio file " + path + ": " + sf_strerror(nullptr);
    return false;
  }
  if (info.channels < 1 || info.samplerate < 1) {
    sf_close(file);
    *error = "audio file " + path + " has no usable channels";
    return false;
  }
  // Room for 4096 frames of every channel, since sf_readf_float counts frames and not single
  // samples.
  std::vector<float> block(static_cast<size_t>(4096) * info.channels);
  track->sampleRate = info.samplerate;
  track->samples.clear();
  track->beats.clear();
  size_t slash = path.find_last_of('/');
  track->title = slash == std::string::npos ? path : path.substr(slash + 1);
  const int channels = info.channels;
  for (;;) {
    sf_count_t got = sf_readf_float(file, block.data(), 4096);
    if (got <= 0) break;
    for (sf_count_t f = 0; f < got; ++f) {
      const float* frame = &block[static_cast<size_t>(f) * channels];
      float l, r;
      if (channels == 1) {
        l = r = frame[0];
      } else {
        float sums[2] = {0.0f, 0.0f};
        int counts[2] = {0, 0};
        // Averaging keeps the level: with six channels, indices 0, 2 and 4 are summed and divided
        // by three for the left. At least two channels reach this loop, so neither count is zero.
        for (int c = 0; c < channels; ++c) {
          sums[c % 2] += frame[c];
          ++counts[c % 2];
        }
        l = sums[0] / counts[0];
        r = sums[1] / counts[1];
      }
      track->samples.push_back(std::clamp(l, -1.0f, 1.0f));
      track->samples.push_back(std::clamp(r, -1.0f, 1.0f));
    }
  }
  // A read of zero frames can mean the end or a failure, and only the status tells them apart. It
  // is fetched before sf_close, which ends the handle.
  int status = sf_error(file);
  sf_close(file);
  if (status != SF_ERR_NO_ERROR) {
    *error = "error while reading audio file " + path + ": " + sf_error_number(status);
    return false;
  }
  if (track->samples.empty()) {
    *error = "audio file " + path + " holds no audio";
    return false;
  }
  return true;
}
