// glowtide-host: plays the media centre's part for the built plug-in. It loads
// the module as the host does, makes a GLES 2.0 context current, passes the
// settings with the host's value types, feeds the audio on an audio thread of
// its own at the audio's pace while it renders at 60 frames per second, and
// lets the plug-in drive an emulated bridge (or a real one). It leaves
// pictures of what the plug-in drew and what the lights did.
#include <GLES2/gl2.h>
#include <signal.h>
#include <unistd.h>

#include <sndfile.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "AudioTrack.h"
#include "BridgeClient.h"
#include "GlContext.h"
#include "HostModule.h"
#include "HostSettings.h"
#include "HueEmulator.h"
#include "Picture.h"
#include "RunPictures.h"
#include "RunStats.h"
#include "WireTap.h"
#include "addon/Settings.h"
#include "transport/BridgeUrl.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const char kUsage[] =
    "usage: glowtide-host [options] [AUDIO_FILE]\n"
    "\n"
    "Plays AUDIO_FILE (WAV, FLAC, Ogg Vorbis, ...; without one, a built-in demo track\n"
    "of 20 s) through the Glowtide plug-in as the media centre does, against an\n"
    "emulated Hue bridge on 127.0.0.1 unless --bridge is given, and leaves pictures\n"
    "of the run in the output directory.\n"
    "\n"
    "  --bridge ADDRESS   drive this bridge instead of the emulated one (with --user)\n"
    "  --user NAME        the bridge's user name for Glowtide (glowtide-bridge pair)\n"
    "  --set KEY=VALUE    a setting of the plug-in, typed as the host types it; repeatable\n"
    "  --settings FILE    a Kodi settings file (<settings><setting id=.. value=../>)\n"
    "  --duration SECONDS play only the first SECONDS of the audio\n"
    "  --block FRAMES     frames per audio block (default 2205)\n"
    "  --out DIR          where the pictures and the log go (default out)\n"
    "  --frames N         frames on the contact sheet (default 12)\n"
    "  --size WxH         size of the rendered picture (default 640x360)\n"
    "  --module PATH      the plug-in module (default: the one built beside this tool)\n"
    "  --no-video         do not make a video even when ffmpeg is on the PATH\n"
    "  --verbose          print the plug-in's log lines as they come\n"
    "\n"
    "Before any --settings and --set, the host passes maxBri=200, hueRangeUpper=46920\n"
    "and hueRangeLower=0, so that the lights have a brightness and sweep through hues.\n";

// The add-on's settings declaration, as installed beside the module.
const char* const kAddonSettingsDeclaration = GLOWTIDE_ADDON_SETTINGS_XML;

const char* const kDemoChoices[] = {"maxBri=200", "hueRangeUpper=46920", "hueRangeLower=0"};

struct Options {
  std::string audioFile;
  std::string bridgeAddress;
  std::string bridgeUser;
  std::vector<std::string> sets;
  std::string settingsFile;
  double duration = -1.0;
  int blockFrames = 2205;
  std::string outDir = "out";
  int sheetFrames = 12;
  int width = 640;
  int height = 360;
  std::string modulePath;
  bool video = true;
  bool verbose = false;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "glowtide-host: %s\n", message.c_str());
  return 1;
}

int Usage(const std::string& message) {
  std::fprintf(stderr, "glowtide-host: %s\n\n%s", message.c_str(), kUsage);
  return 2;
}

bool ParseNumber(const std::string& text, double low, double high, double* out) {
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(value >= low && value <= high)) return false;
  *out = value;
  return true;
}

// Returns 0 when parsed, else the exit status.
int ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    double number = 0.0;
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "--verbose") {
      o->verbose = true;
    } else if (a == "--no-video") {
      o->video = false;
    } else if (a == "--bridge" || a == "--user" || a == "--set" || a == "--settings" ||
               a == "--duration" || a == "--block" || a == "--out" || a == "--frames" ||
               a == "--size" || a == "--module") {
      if (!value(&v)) return Usage(a + " needs a value");
      if (a == "--bridge") o->bridgeAddress = v;
      if (a == "--user") o->bridgeUser = v;
      if (a == "--set") o->sets.push_back(v);
      if (a == "--settings") o->settingsFile = v;
      if (a == "--out") o->outDir = v;
      if (a == "--module") o->modulePath = v;
      if (a == "--duration") {
        if (!ParseNumber(v, 0.1, 36000.0, &number))
          return Usage("--duration takes seconds, more than 0");
        o->duration = number;
      }
      if (a == "--block") {
        if (!ParseNumber(v, 1.0, 65536.0, &number) || number != std::floor(number)) {
          return Usage("--block takes a whole number of frames from 1 to 65536");
        }
        o->blockFrames = static_cast<int>(number);
      }
      if (a == "--frames") {
        if (!ParseNumber(v, 0.0, 64.0, &number) || number != std::floor(number)) {
          return Usage("--frames takes a whole number from 0 to 64");
        }
        o->sheetFrames = static_cast<int>(number);
      }
      if (a == "--size") {
        int w = 0, h = 0;
        char extra = 0;
        if (std::sscanf(v.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < 64 || h < 64 ||
            w > 4096 || h > 4096) {
          return Usage("--size takes WIDTHxHEIGHT, each from 64 to 4096");
        }
        o->width = w;
        o->height = h;
      }
    } else if (!a.empty() && a[0] == '-') {
      return Usage("unknown option " + a);
    } else if (o->audioFile.empty()) {
      o->audioFile = a;
    } else {
      return Usage("only one audio file can be played");
    }
  }
  if (o->bridgeAddress.empty() != o->bridgeUser.empty()) {
    return Usage("--bridge and --user go together");
  }
  if (!o->bridgeAddress.empty() && !IsValidBridgeAddress(o->bridgeAddress)) {
    return Usage("not a bridge address: " + o->bridgeAddress);
  }
  return 0;
}

std::string FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string list = path;
  size_t start = 0;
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

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

double Since(Clock::time_point origin, Clock::time_point t) {
  return std::chrono::duration<double>(t - origin).count();
}

// The video: rendered frames with the lights beside them, and the music.
class VideoWriter {
 public:
  static constexpr int kFps = 30;
  static constexpr int kPanel = 220;

  bool Open(const std::string& ffmpeg, const std::string& path, const std::string& audio, int w,
            int h) {
    m_width = w + kPanel;
    m_height = h;
    std::string command = ShellQuote(ffmpeg) +
                          " -hide_banner -loglevel error -y -f rawvideo -pix_fmt rgb24 -s " +
                          std::to_string(m_width) + "x" + std::to_string(m_height) + " -r " +
                          std::to_string(kFps) + " -i - -i " + ShellQuote(audio) +
                          " -pix_fmt yuv420p -shortest " + ShellQuote(path) + " 2>/dev/null";
    m_pipe = popen(command.c_str(), "w");
    m_row.resize(static_cast<size_t>(m_width) * m_height * 3);
    return m_pipe != nullptr;
  }

  // Whether the time calls for another video frame.
  bool Due(double t) const {
    return m_pipe && !m_failed && static_cast<long>(std::floor(t * kFps)) + 1 > m_written;
  }

  // Writes as many copies of the picture as the time calls for.
  void Offer(double t, const RgbaImage& frame, const std::vector<hue::LightInfo>& lights,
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
    for (size_t p = 0, q = 0; p < picture.pixels.size(); p += 4, q += 3) {
      m_row[q] = picture.pixels[p];
      m_row[q + 1] = picture.pixels[p + 1];
      m_row[q + 2] = picture.pixels[p + 2];
    }
    for (; m_written < due; ++m_written) {
      if (std::fwrite(m_row.data(), 1, m_row.size(), m_pipe) != m_row.size()) {
        m_failed = true;
        return;
      }
    }
  }

  bool Close() {
    if (!m_pipe) return false;
    int status = pclose(m_pipe);
    m_pipe = nullptr;
    return !m_failed && status == 0;
  }

 private:
  FILE* m_pipe = nullptr;
  int m_width = 0, m_height = 0;
  long m_written = 0;
  bool m_failed = false;
  std::vector<uint8_t> m_row;
};

bool WriteWav(const std::string& path, const AudioTrack& track) {
  SF_INFO info{};
  info.samplerate = track.sampleRate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  sf_count_t frames = static_cast<sf_count_t>(track.Frames());
  bool ok = sf_writef_float(file, track.samples.data(), frames) == frames;
  sf_close(file);
  return ok;
}

class Progress {
 public:
  explicit Progress(bool shown) : m_shown(shown) {}
  void Show(double done, double total) {
    if (!m_shown) return;
    const int width = 40;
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

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

Json::Value RequestsJson(const std::vector<hue::Request>& requests, double offset) {
  Json::Value list(Json::arrayValue);
  for (const hue::Request& r : requests) {
    Json::Value entry;
    entry["time"] = r.time - offset;
    entry["method"] = r.method;
    entry["path"] = r.path;
    entry["body"] = r.body;
    entry["error"] = r.error;
    list.append(entry);
  }
  return list;
}

Json::Value TimelineJson(const std::vector<hue::Change>& changes) {
  Json::Value list(Json::arrayValue);
  for (const hue::Change& c : changes) {
    Json::Value entry;
    entry["time"] = c.time;
    entry["light"] = c.light;
    entry["on"] = c.applied.on;
    entry["bri"] = c.applied.bri;
    entry["hue"] = c.applied.hue;
    entry["sat"] = c.applied.sat;
    entry["transitiontime"] = c.transitionTime;
    list.append(entry);
  }
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (int status = ParseOptions(argc, argv, &options)) return status;
  signal(SIGPIPE, SIG_IGN);  // a video encoder that gives up must not end the run

  // The audio.
  AudioTrack track;
  if (options.audioFile.empty()) {
    track = SynthesizeDemoTrack();
  } else {
    std::string error;
    if (!LoadAudioFile(options.audioFile, &track, &error)) return Fail(error);
  }
  if (options.duration > 0.0) track.Cut(options.duration);
  if (track.Frames() == 0) return Fail("nothing to play");

  // The settings, typed by the plug-in's own table.
  size_t rowCount = 0;
  const SettingRow* rows = SettingsTable(&rowCount);
  std::vector<TypedSetting> settings;
  std::vector<std::string> unused;
  // First what the media centre passes for settings never saved: the
  // defaults of the add-on's own declaration, typed by its controls. The
  // bridge is this host's choice, so its two keys are left out.
  {
    std::vector<TypedSetting> declared;
    std::string error;
    if (!ReadDeclaredDefaults(kAddonSettingsDeclaration, &declared, &error)) return Fail(error);
    for (const TypedSetting& s : declared) {
      if (s.key != "hueBridgeIP" && s.key != "hueBridgeUser") settings.push_back(s);
    }
  }
  // The plug-in's own defaults keep the lights dark (maxBri 0) and on one hue
  // (both ends of the hue range 0); the demo shows what it does with a range.
  for (const char* choice : kDemoChoices) {
    TypedSetting s;
    std::string error;
    if (ParseSetArgument(rows, rowCount, choice, &s, &error)) settings.push_back(s);
  }
  if (!options.settingsFile.empty()) {
    std::vector<TypedSetting> fromFile;
    std::string error;
    if (!ReadSettingsFile(rows, rowCount, options.settingsFile, &fromFile, &error))
      return Fail(error);
    for (const TypedSetting& s : fromFile) {
      // The bridge is chosen with --bridge and --user, so that a settings file
      // taken from a media centre never sends the demo to a house's lights.
      if (s.key == "hueBridgeIP" || s.key == "hueBridgeUser") {
        unused.push_back(s.key);
      } else {
        settings.push_back(s);
      }
    }
  }
  for (const std::string& argument : options.sets) {
    TypedSetting s;
    std::string error;
    if (!ParseSetArgument(rows, rowCount, argument, &s, &error)) return Usage(error);
    if (s.key == "hueBridgeIP" || s.key == "hueBridgeUser") {
      return Usage("the bridge is chosen with --bridge ADDRESS --user NAME, not --set " + s.key);
    }
    settings.push_back(s);
  }

  // The module, checked before anything starts.
  const std::string modulePath =
      options.modulePath.empty() ? BuiltModulePath() : options.modulePath;
  if (access(modulePath.c_str(), F_OK) != 0) {
    return Fail("the plug-in module " + modulePath + " is missing (build it first: cmake --build)");
  }
  if (access(modulePath.c_str(), R_OK) != 0) {
    return Fail("the plug-in module " + modulePath + " cannot be read");
  }

  // The output directory and the run's log.
  std::error_code fsError;
  fs::create_directories(options.outDir, fsError);
  if (fsError || !fs::is_directory(options.outDir)) {
    return Fail("cannot make the output directory " + options.outDir + ": " + fsError.message());
  }
  const std::string logPath = options.outDir + "/glowtide.log";
  const std::string sheetPath = options.outDir + "/frames.png";
  const std::string timelinePath = options.outDir + "/lights.png";
  const std::string recordPath = options.outDir + "/bridge.json";
  const std::string videoPath = options.outDir + "/glowtide.mp4";
  fs::remove(logPath, fsError);
  fs::remove(recordPath, fsError);

  // The bridge: emulated in this process, or the one the user named.
  std::unique_ptr<hue::HueEmulator> emulator;
  std::vector<hue::LightInfo> lights;
  std::string bridgeAddress, bridgeUser, bridgeWords;
  if (options.bridgeAddress.empty()) {
    emulator = std::make_unique<hue::HueEmulator>();
    std::string error;
    if (!emulator->Start(&error)) return Fail("cannot start the emulated bridge: " + error);
    bridgeAddress = emulator->Address();
    bridgeUser = emulator->User();
    lights = emulator->Lights();
    bridgeWords = "emulated bridge at " + bridgeAddress;
  } else {
    bridgeAddress = options.bridgeAddress;
    bridgeUser = options.bridgeUser;
    bridge::HttpResult answer =
        bridge::Exchange("GET", bridgeAddress, LightListPath(bridgeUser), "");
    if (!answer.reached) {
      return Fail("cannot reach the bridge at " + bridgeAddress + ": " + answer.error);
    }
    bridge::BridgeError refusal;
    if (bridge::FirstError(answer.body, &refusal)) {
      return Fail("the bridge at " + bridgeAddress + " refused the user " + bridgeUser + ": " +
                  refusal.description + " (error " + std::to_string(refusal.type) + ")" +
                  (refusal.type == 1
                       ? "; pair first: glowtide-bridge pair --bridge " + bridgeAddress
                       : ""));
    }
    std::vector<bridge::Light> found;
    std::string error;
    if (!bridge::ParseLightList(answer.body, &found, &error)) {
      return Fail("the bridge at " + bridgeAddress + " did not list its lights: " + error);
    }
    for (const bridge::Light& light : found) {
      hue::LightInfo info;
      info.id = light.id;
      info.name = light.name;
      info.type = light.type;
      info.reachable = light.reachable;
      info.initial = hue::LightState{light.on, light.bri, light.hue, light.sat};
      lights.push_back(info);
    }
    bridgeWords = "bridge at " + bridgeAddress;
  }

  // The helper stand-in that the module binds; the same loaded copy lets the
  // host echo and keep what the plug-in logs.
  HelperStub helper;
  if (!helper.Load(HostBaseDir())) {
    return Fail("the helper library stand-in is missing under " + HostBaseDir() +
                " (build it first: cmake --build)");
  }
  helper.Reset();
  helper.Echo(options.verbose);
  helper.LogFile(logPath.c_str());

  HostModule module;
  std::string loadError;
  if (!module.Load(modulePath, &loadError)) {
    return Fail("cannot load the plug-in module " + modulePath + ": " + loadError);
  }

  std::string glError;
  std::unique_ptr<GlContext> gl = GlContext::Create(options.width, options.height, &glError);
  if (!gl) return Fail("cannot make an OpenGL ES 2.0 context: " + glError);

  ADDON_STATUS created = module.Create(HostBaseDir());
  if (created != ADDON_STATUS_NEED_SAVEDSETTINGS) {
    module.ADDON_Destroy();
    return Fail("ADDON_Create answered " + std::to_string(static_cast<int>(created)) +
                " instead of 5 (see " + logPath + ")");
  }
  int refused = 0;
  module.SetText("hueBridgeIP", bridgeAddress);
  module.SetText("hueBridgeUser", bridgeUser);
  for (const TypedSetting& s : settings) {
    ADDON_STATUS status = ADDON_STATUS_OK;
    switch (s.type) {
      case SettingType::Bool: status = module.SetBool(s.key.c_str(), s.boolValue); break;
      case SettingType::Int: status = module.SetInt(s.key.c_str(), s.intValue); break;
      case SettingType::Float: status = module.SetFloat(s.key.c_str(), s.floatValue); break;
      case SettingType::Text:
      case SettingType::NotRead: status = module.SetText(s.key.c_str(), s.text); break;
    }
    if (status != ADDON_STATUS_OK) ++refused;
  }

  // The run.
  const bool progressShown = isatty(STDERR_FILENO) && !options.verbose;
  Progress progress(progressShown);
  const double audioSeconds = track.Seconds();
  std::vector<double> shotTimes;
  for (int i = 0; i < options.sheetFrames; ++i) {
    shotTimes.push_back((i + 0.5) * audioSeconds / options.sheetFrames);
  }
  std::vector<std::pair<double, RgbaImage>> shots;

  std::optional<VideoWriter> video;
  const std::string ffmpeg = options.video ? FindOnPath("ffmpeg") : std::string();
  const std::string videoAudio = options.outDir + "/.glowtide-audio.wav";
  if (!ffmpeg.empty() && WriteWav(videoAudio, track)) {
    video.emplace();
    if (!video->Open(ffmpeg, videoPath, videoAudio, options.width, options.height)) video.reset();
  }

  const Clock::time_point t0 = Clock::now();
  wiretap::Enable(t0);
  module.vis.Start(2, track.sampleRate, 16, track.title.c_str());
  const double startSent = Since(t0, Clock::now());

  std::atomic<bool> audioDone{false};
  std::atomic<size_t> framesPlayed{0};
  long blocks = 0;
  std::thread audio([&] {
    const size_t total = track.Frames();
    const size_t block = static_cast<size_t>(options.blockFrames);
    for (size_t first = 0; first < total; first += block) {
      std::this_thread::sleep_until(
          t0 + std::chrono::duration_cast<Clock::duration>(
                   std::chrono::duration<double>(static_cast<double>(first) / track.sampleRate)));
      size_t n = std::min(block, total - first);
      module.vis.AudioData(&track.samples[2 * first], static_cast<int>(2 * n), nullptr, 0);
      ++blocks;
      framesPlayed = first + n;
    }
    audioDone = true;
  });

  long frames = 0;
  long frameIndex = 0;
  for (;;) {
    std::this_thread::sleep_until(t0 + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(frameIndex / 60.0)));
    const double t = Since(t0, Clock::now());
    if (audioDone && t >= audioSeconds) break;
    glViewport(0, 0, options.width, options.height);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    module.vis.Render();
    ++frames;
    const bool shot = shots.size() < shotTimes.size() && t >= shotTimes[shots.size()];
    const bool videoDue = video && video->Due(t);
    if (shot || videoDue) {
      RgbaImage picture = ReadPixels(options.width, options.height);
      if (videoDue) {
        std::vector<hue::LightState> states;
        if (emulator) {
          for (const hue::LightInfo& info : lights) states.push_back(emulator->StateOf(info.id));
        }
        video->Offer(t, picture, lights, states);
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

  const double stopCalled = Since(t0, Clock::now());
  module.ADDON_Stop();
  const double stopSent = Since(t0, Clock::now());
  module.ADDON_Destroy();
  gl.reset();
  module.Unload();
  wiretap::Disable();
  helper.LogFile(nullptr);
  const int logLines = helper.LogCount();

  // What happened.
  std::vector<Exchange> exchanges = wiretap::Exchanges();
  const bool tapped = wiretap::Seen();
  std::vector<double> beats = BeatTimes(exchanges);
  std::vector<double> latencies;
  int failed = 0, errorAnswers = 0, puts = 0, gets = 0;
  for (const Exchange& e : exchanges) {
    latencies.push_back(e.Milliseconds());
    if (e.Failed()) ++failed;
    bridge::BridgeError answer;
    if (bridge::FirstError(e.reply, &answer)) ++errorAnswers;
    if (e.method == "PUT") ++puts;
    if (e.method == "GET") ++gets;
  }

  std::vector<hue::Change> changes;
  double offset = 0.0;
  if (emulator) {
    offset = Since(emulator->Origin(), t0);
    for (hue::Change c : emulator->Timeline()) {
      c.time -= offset;
      changes.push_back(c);
    }
  } else {
    // A real bridge shows nothing of what it did; replay what it was sent
    // through the same rules the emulated bridge applies.
    std::map<std::string, hue::LightTrack> tracks;
    for (const hue::LightInfo& info : lights)
      tracks[info.id].from = tracks[info.id].to = info.initial;
    for (const Exchange& e : exchanges) {
      std::string id = LightOfStatePath(e.path);
      if (e.method != "PUT" || id.empty() || !tracks.count(id) || e.Failed()) continue;
      hue::StateAnswer applied = hue::ApplyStateBody(tracks[id], id, e.body, e.start);
      if (applied.changed) changes.push_back(applied.change);
    }
  }

  const double endTime = std::max(stopSent + 3.5, audioSeconds + 0.5);
  TimelineInput timeline;
  timeline.lights = lights;
  timeline.changes = changes;
  timeline.endTime = endTime;
  timeline.flashes = beats;
  timeline.musicBeats = track.beats;
  timeline.title = "Glowtide lights: " + track.title;
  timeline.subtitle = std::string(emulator ? "as the " : "as sent to the ") + bridgeWords +
                      (emulator ? " applied them" : "") +
                      "; the plug-in started at 0 s and stopped at " + Fixed(stopCalled, 1) + " s";
  std::string pngError;
  bool timelineWritten = WritePng(timelinePath, DrawTimeline(timeline), &pngError);
  if (!timelineWritten) std::fprintf(stderr, "glowtide-host: %s\n", pngError.c_str());
  bool sheetWritten = false;
  if (!shots.empty()) {
    sheetWritten = WritePng(
        sheetPath, DrawContactSheet(shots, 4, 2, "Glowtide frames: " + track.title), &pngError);
    if (!sheetWritten) std::fprintf(stderr, "glowtide-host: %s\n", pngError.c_str());
  }

  size_t applied = 0;
  if (emulator) {
    std::vector<hue::Request> requests = emulator->Requests();
    applied = changes.size();
    Json::Value record;
    record["bridge"] = bridgeAddress;
    record["startSent"] = startSent;
    record["stopCalled"] = stopCalled;
    record["requests"] = RequestsJson(requests, offset);
    record["timeline"] = TimelineJson(changes);
    Json::Value musicBeats(Json::arrayValue);
    for (double b : track.beats) musicBeats.append(b);
    record["musicBeats"] = musicBeats;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = " ";
    std::ofstream(recordPath) << Json::writeString(builder, record) << "\n";
    emulator->Stop();
  }

  bool videoWritten = false;
  if (video) {
    videoWritten = video->Close();
    fs::remove(videoAudio, fsError);
  }

  // The summary.
  std::printf("Glowtide run: %s, %.1f s at %d Hz; %s\n", track.title.c_str(), audioSeconds,
              track.sampleRate, bridgeWords.c_str());
  std::printf("blocks:    %ld of %d frames, at the audio's pace on their own thread\n", blocks,
              options.blockFrames);
  std::printf("frames:    %ld rendered (%.1f per second)\n", frames,
              stopCalled > 0.0 ? frames / stopCalled : 0.0);
  if (track.beats.empty()) {
    std::printf("beats:     %zu beat flashes sent\n", beats.size());
  } else {
    std::printf("beats:     %zu beat flashes sent, %zu beats in the music\n", beats.size(),
                track.beats.size());
  }
  if (tapped) {
    std::printf("requests:  %zu sent (%d PUT, %d GET)", exchanges.size(), puts, gets);
    if (emulator) std::printf(", %zu light changes applied by the bridge", applied);
    std::printf("\n");
    std::printf("latency:   median %s ms, 99th percentile %s ms\n",
                Fixed(Percentile(latencies, 50), 2).c_str(),
                Fixed(Percentile(latencies, 99), 2).c_str());
    std::printf("errors:    %d (%d transfers failed, %d error answers from the bridge)\n",
                failed + errorAnswers, failed, errorAnswers);
  } else {
    std::printf("requests:  not observed (the module did not use the host's libcurl)\n");
  }
  {
    std::printf("settings:  %zu passed", settings.size() + 2);
    if (refused) std::printf(", %d refused by the plug-in", refused);
    if (!unused.empty())
      std::printf("; hueBridgeIP and hueBridgeUser of the file not used (use --bridge, --user)");
    std::printf("\n");
  }
  std::printf(
      "pictures:  %s%s%s\n",
      sheetWritten ? (sheetPath + " (" + std::to_string(shots.size()) + " frames), ").c_str() : "",
      timelineWritten ? timelinePath.c_str() : "", emulator ? (", " + recordPath).c_str() : "");
  if (video) {
    std::printf("video:     %s\n", videoWritten ? videoPath.c_str() : "ffmpeg failed; no video");
  } else if (options.video) {
    std::printf("video:     none (no ffmpeg on the PATH)\n");
  }
  std::printf("log:       %s (%d lines)\n", logPath.c_str(), logLines);
  return timelineWritten ? 0 : 1;
}
