/*
 * Pipes raw RGB pictures into an ffmpeg child process at a fixed frame rate, each one a rendered
 * frame with a panel of light swatches to its right. Open starts the encoder, Offer composes a
 * picture and repeats it until the video has caught up with the run's time, and Close ends the
 * input and collects the encoder's verdict. ffmpeg reads the audio from its own file, so that file
 * has to be written before Open.
 */
#include "VideoWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <sndfile.h>

#include "Picture.h"

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string list = path;
  size_t start = 0;
  // The start may equal the size after a trailing colon; substr then gives an empty entry, which
  // is skipped like other empty ones.
  while (start <= list.size()) {
    size_t colon = list.find(':', start);
    std::string dir =
        list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return {};
}

namespace {

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
  // reopens them: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

bool VideoWriter::Open(const std::string& ffmpeg, const std::string& path, const std::string& audio,
                       int w, int h) {
  m_width = w + kPanel;
  m_height = h;
  std::string command = ShellQuote(ffmpeg) +
                        " -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgb24 -s " +
                        std::to_string(m_width) + "x" + std::to_string(m_height) + " -r " +
                        std::to_string(kFps) + " -i - -i " + ShellQuote(audio) +
                        " -pix_fmt yuv420p -shortest " + ShellQuote(path) + " 2>/dev/null";
  // A pipe only shows that the shell started; an ffmpeg that fails shows up in a short write or in
  // the status Close reads.
  m_pipe = popen(command.c_str(), "w");
  m_row.resize(static_cast<size_t>(m_width) * m_height * 3);
  return m_pipe != nullptr;
}

bool VideoWriter::Due(double t) const {
  // Frame 0 is due at once: t = 0 gives 1 > 0. At t = 0.05 the video should hold floor(1.5) + 1 =
  // 2 frames.
  return m_pipe && !m_failed && static_cast<long>(std::floor(t * kFps)) + 1 > m_written;
}

void VideoWriter::Offer(double t, const RgbaImage& frame, const std::vector<hue::LightInfo>& lights,
                        const std::vector<hue::LightState>& states) {
  if (!Due(t)) return;
  long due = static_cast<long>(std::floor(t * kFps)) + 1;
  RgbaImage picture = MakeImage(m_width, m_height, Colour{18, 18, 22, 255});
  Blit(picture, frame, 0, 0, 1);
  for (size_t i = 0; i < lights.size() && i < states.size(); ++i) {
    int y = 16 + static_cast<int>(i) * 64;
    const hue::LightState& s = states[i];
    // Brightness on a square-root scale, as in the timeline, so that dim
    // flashes still show.
    Colour swatch = s.on ? FromHsv(s.hue / 65536.0, std::clamp(s.sat, 0, 254) / 254.0,
                                   std::sqrt(std::clamp(s.bri, 0, 254) / 254.0))
                         : Colour{0, 0, 0, 255};
    FillRect(picture, frame.width + 16, y, 48, 48, swatch);
    DrawText(picture, frame.width + 72, y + 8, lights[i].id + " " + lights[i].name.substr(0, 20),
             Colour{220, 220, 225, 255});
    DrawText(picture, frame.width + 72, y + 24, s.on ? "bri " + std::to_string(s.bri) : "off",
             Colour{130, 130, 140, 255});
  }
  // Drops the alpha byte, since the encoder was told to expect three bytes a pixel; m_row was
  // sized for this same picture in Open.
  for (size_t p = 0, q = 0; p < picture.pixels.size(); p += 4, q += 3) {
    m_row[q] = picture.pixels[p];
    m_row[q + 1] = picture.pixels[p + 1];
    m_row[q + 2] = picture.pixels[p + 2];
  }
  // Repeats fill the gap when rendering is slower than the video: with 3 frames written, t = 0.21
  // makes 7 due and writes 4 copies, which keeps the picture in step with the music.
  for (; m_written < due; ++m_written) {
    // With SIGPIPE ignored by main, an encoder that has quit gives a short write here; from then
    // on Due is false and Close reports failure.
    if (std::fwrite(m_row.data(), 1, m_row.size(), m_pipe) != m_row.size()) {
      m_failed = true;
      return;
    }
  }
}

bool VideoWriter::Close() {
  if (!m_pipe) return false;
  // Closing the pipe is the encoder's end of input, and pclose waits until it has finished the
  // file.
  int status = pclose(m_pipe);
  m_pipe = nullptr;
  return !m_failed && status == 0;
}

bool WriteWav(const std::string& path, const AudioTrack& track) {
  SF_INFO info{};
  info.samplerate = track.sampleRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  sf_count_t frames = static_cast<sf_count_t>(track.Frames());
  // Counts frames, not samples: one frame is a left and right pair, so the samples must be
  // interleaved stereo.
  bool ok = sf_writef_float(file, track.samples.data(), frames) == frames;
  sf_close(file);
  return ok;
}
