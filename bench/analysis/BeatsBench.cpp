// How many beats of real music reach the lights. The bench writes its own
// MIDI files (drum patterns and mixes at 90 to 150 beats a minute, kick-only
// tracks, at several phase offsets), so every beat is known to the
// millisecond; fluidsynth renders them with the General MIDI soundfont; the
// built module plays each one through the entry points, as the host does, in
// blocks of 512, 1024, 2205 and 4410 frames with both values of
// "beatAnalysis"; and every flash that reaches the loopback bridge is scored
// against the beats. aubioonset's onsets on the same files, scored the same
// way, are the yardstick.
//
//   bench_beats [--jobs N] [--seconds S] [--modes 0,1] [--blocks 512,1024,...]
//               [--keep DIR]
//
// A flash counts when it arrives within 70 ms of a beat not yet counted (the
// usual beat-tracking tolerance). Each block is handed over when it starts
// to play, as a host passes on what it is about to play, and each run plays
// in real time in its own process, N at once (all cores by default).
// Without fluidsynth or the soundfont the bench says so and exits 0.
#include <GLES2/gl2.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BridgeDouble.h"
#include "GlContext.h"
#include "HostModule.h"
#include "LoopbackOnly.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSampleRate = 44100;
constexpr double kTolerance = 0.070;
constexpr double kLeadIn = 0.5;  // seconds of silence before the first note
const char* const kSoundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// --- the music ------------------------------------------------------------

enum class Pattern {
  Drums,  // kick on 1 and 3, snare on 2 and 4, closed hats on every eighth
  Kick,   // a kick on every beat, nothing else
  Mix,    // the drums with a bass line on the off-beats and held chords
};

struct TrackSpec {
  const char* name;
  Pattern pattern;
  double bpm;
  double offsetMs;  // added to the lead-in: where the beats fall in the blocks
};

const TrackSpec kTracks[] = {
    {"drums-90", Pattern::Drums, 90, 0},         {"drums-96", Pattern::Drums, 96, 0},
    {"drums-110", Pattern::Drums, 110, 0},       {"drums-120", Pattern::Drums, 120, 0},
    {"drums-120+25ms", Pattern::Drums, 120, 25}, {"drums-128", Pattern::Drums, 128, 0},
    {"drums-140", Pattern::Drums, 140, 0},       {"drums-150+40ms", Pattern::Drums, 150, 40},
    {"kick-100", Pattern::Kick, 100, 0},         {"kick-128+10ms", Pattern::Kick, 128, 10},
    {"kick-150+33ms", Pattern::Kick, 150, 33},   {"mix-105+17ms", Pattern::Mix, 105, 17},
    {"mix-124", Pattern::Mix, 124, 0},           {"mix-140+47ms", Pattern::Mix, 140, 47},
};

constexpr int kTicksPerBeat = 480;
constexpr int kDrumChannel = 9;
constexpr int kBassChannel = 0;
constexpr int kChordChannel = 1;

struct MidiEvent {
  long tick;
  int order;  // note-offs before note-ons at the same tick
  std::vector<uint8_t> bytes;
};

void AppendVarLength(std::vector<uint8_t>* out, unsigned long value) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = static_cast<uint8_t>(value & 0x7f);
    value >>= 7;
  } while (value != 0);
  while (n > 1) out->push_back(static_cast<uint8_t>(groups[--n] | 0x80));
  out->push_back(groups[0]);
}

void AppendBigEndian(std::vector<uint8_t>* out, unsigned long value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Writes a format-0 MIDI file of `beats` beats and returns each beat's time in
// seconds, from the tempo as the file states it.
std::vector<double> WriteMidi(const std::string& path, const TrackSpec& spec, int beats) {
  const unsigned long microsPerBeat = std::lround(60e6 / spec.bpm);
  const double secondsPerTick = microsPerBeat * 1e-6 / kTicksPerBeat;
  const long leadTicks = std::lround((kLeadIn + spec.offsetMs / 1000.0) / secondsPerTick);

  std::vector<MidiEvent> events;
  auto note = [&events](long tick, int channel, int key, int velocity, long length) {
    events.push_back({tick,
                      1,
                      {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key),
                       static_cast<uint8_t>(velocity)}});
    events.push_back(
        {tick + length, 0, {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key), 0}});
  };
  const long eighth = kTicksPerBeat / 2;
  std::vector<double> beatTimes;
  for (int b = 0; b < beats; ++b) {
    const long tick = leadTicks + static_cast<long>(b) * kTicksPerBeat;
    beatTimes.push_back(static_cast<double>(tick) * secondsPerTick);
    if (spec.pattern == Pattern::Kick) {
      note(tick, kDrumChannel, 36, 120, 120);
      continue;
    }
    note(tick, kDrumChannel, b % 2 == 0 ? 36 : 38, b % 2 == 0 ? 120 : 110, 120);
    note(tick, kDrumChannel, 42, 80, 60);
    note(tick + eighth, kDrumChannel, 42, 60, 60);
    if (spec.pattern == Pattern::Mix) {
      note(tick + eighth, kBassChannel, (b % 8) < 4 ? 40 : 43, 90, eighth - 20);
      if (b % 4 == 0) {
        for (int key : {60, 64, 67}) note(tick, kChordChannel, key, 55, 4 * kTicksPerBeat - 40);
      }
    }
  }
  std::stable_sort(events.begin(), events.end(), [](const MidiEvent& a, const MidiEvent& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });

  std::vector<uint8_t> track = {0x00, 0xff, 0x51, 0x03};
  AppendBigEndian(&track, microsPerBeat, 3);
  // Fingered electric bass and a grand piano.
  for (uint8_t byte : {0x00, 0xc0 | kBassChannel, 33, 0x00, 0xc0 | kChordChannel, 0}) {
    track.push_back(static_cast<uint8_t>(byte));
  }
  long last = 0;
  for (const MidiEvent& e : events) {
    AppendVarLength(&track, static_cast<unsigned long>(e.tick - last));
    track.insert(track.end(), e.bytes.begin(), e.bytes.end());
    last = e.tick;
  }
  AppendVarLength(&track, 2 * kTicksPerBeat);  // let the last notes ring
  track.insert(track.end(), {0xff, 0x2f, 0x00});

  std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
  AppendBigEndian(&file, 6, 4);
  AppendBigEndian(&file, 0, 2);
  AppendBigEndian(&file, 1, 2);
  AppendBigEndian(&file, kTicksPerBeat, 2);
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  AppendBigEndian(&file, track.size(), 4);
  file.insert(file.end(), track.begin(), track.end());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return beatTimes;
}

// --- the outside programs ---------------------------------------------------

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Runs argv with its output into `output` (when given); true on exit status 0.
bool RunProgram(const std::vector<std::string>& argv, std::string* output) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
    if (output) output->append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Render(const std::string& midi, const std::string& wav) {
  return RunProgram({"fluidsynth", "-ni", "-q", "-g", "0.5", "-r", std::to_string(kSampleRate),
                     "-F", wav, kSoundFont, midi},
                    nullptr);
}

// Interleaved stereo in -1 .. 1, as the host hands it over.
bool ReadWav(const std::string& path, std::vector<float>* samples) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return false;
  const bool usable = info.channels == 2 && info.samplerate == kSampleRate;
  if (usable) {
    samples->resize(static_cast<size_t>(info.frames) * 2);
    samples->resize(static_cast<size_t>(sf_readf_float(file, samples->data(), info.frames)) * 2);
  }
  sf_close(file);
  return usable;
}

bool AubioOnsets(const std::string& wav, std::vector<double>* onsets) {
  std::string output;
  if (!RunProgram({"aubioonset", "-i", wav}, &output)) return false;
  std::stringstream lines(output);
  double t;
  while (lines >> t) onsets->push_back(t);
  return true;
}

// --- scoring ----------------------------------------------------------------

struct Score {
  int beats = 0;
  int events = 0;
  double recall = 0;
  double precision = 0;
  double firstAfterBeat = NAN;  // the first event's time minus the first beat's
};

// Each beat takes the nearest event within the tolerance that no earlier beat
// took; events that take no beat are the spurious ones.
Score ScoreEvents(const std::vector<double>& beats, const std::vector<double>& events) {
  std::vector<bool> taken(events.size(), false);
  int matched = 0;
  for (double beat : beats) {
    int best = -1;
    for (size_t i = 0; i < events.size(); ++i) {
      const double error = std::fabs(events[i] - beat);
      if (!taken[i] && error <= kTolerance &&
          (best < 0 || error < std::fabs(events[static_cast<size_t>(best)] - beat))) {
        best = static_cast<int>(i);
      }
    }
    if (best >= 0) {
      taken[static_cast<size_t>(best)] = true;
      ++matched;
    }
  }
  Score s;
  s.beats = static_cast<int>(beats.size());
  s.events = static_cast<int>(events.size());
  s.recall = beats.empty() ? 0 : static_cast<double>(matched) / s.beats;
  s.precision = events.empty() ? 0 : static_cast<double>(matched) / s.events;
  if (!events.empty() && !beats.empty()) s.firstAfterBeat = events.front() - beats.front();
  return s;
}

// --- one run of the module ----------------------------------------------------

enum class RunStatus : int32_t { Played = 0, ModeRefused = 1, Failed = 2 };

bool IsFlash(const BridgeDouble::Request& r) {
  return r.method == "PUT" && r.target.find("/lights/1/state") != std::string::npos &&
         r.body.find("\"transitiontime\":0}") != std::string::npos;
}

// In a child process of its own: the module is one instance per process.
// Returns the flash times in seconds from the start of the track.
RunStatus PlayThroughModule(const std::vector<float>& samples, int blockFrames, int mode,
                            std::vector<double>* flashes, std::string* why) {
  auto context = GlContext::Create(64, 64, why);
  HelperStub helper;
  HostModule module;
  if (!context || !helper.Load(HostBaseDir()) || !module.Load(BuiltModulePath(), why)) {
    return RunStatus::Failed;
  }
  BridgeDouble bridge("127.0.0.1");
  if (!bridge.Listening()) {
    *why = "no loopback bridge";
    return RunStatus::Failed;
  }
  // The bridge first: nothing may ever go to the default LAN address.
  module.SetText("hueBridgeIP", bridge.Address());
  if (module.Create(HostBaseDir()) != ADDON_STATUS_NEED_SAVEDSETTINGS) {
    *why = "ADDON_Create failed";
    return RunStatus::Failed;
  }
  module.SetText("hueBridgeUser", "beatsBench01");
  module.SetText("activeLights", "1");
  module.SetText("dimmedLights", "");
  module.SetText("afterLights", "");
  // Mode 0 is the default: a module without the setting still plays it.
  const ADDON_STATUS modeStatus = module.SetInt("beatAnalysis", mode);
  if (mode != 0 && modeStatus != ADDON_STATUS_OK) return RunStatus::ModeRefused;

  module.vis.Start(2, kSampleRate, 16, "bench");
  // The start scene's requests go out before the music begins.
  const auto start = Clock::now() + std::chrono::milliseconds(300);
  const int floatsPerBlock = 2 * blockFrames;
  const size_t blocks = samples.size() / static_cast<size_t>(floatsPerBlock);
  std::atomic<bool> playing{true};
  std::thread audio([&] {
    for (size_t k = 0; k < blocks; ++k) {
      std::this_thread::sleep_until(
          start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                      static_cast<double>(k * static_cast<size_t>(blockFrames)) / kSampleRate)));
      module.vis.AudioData(samples.data() + k * static_cast<size_t>(floatsPerBlock), floatsPerBlock,
                           nullptr, 0);
    }
    playing.store(false);
  });
  auto nextFrame = Clock::now();
  while (playing.load()) {
    module.vis.Render();
    glFinish();
    nextFrame += std::chrono::microseconds(16667);
    std::this_thread::sleep_until(nextFrame);
  }
  audio.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last requests arrive
  for (const BridgeDouble::Request& r : bridge.Requests()) {
    if (IsFlash(r)) flashes->push_back(std::chrono::duration<double>(r.arrival - start).count());
  }
  module.ADDON_Stop();
  return RunStatus::Played;
}

struct Run {
  size_t track = 0;
  int blockFrames = 0;
  int mode = 0;
  pid_t pid = -1;
  int readFd = -1;
  RunStatus status = RunStatus::Failed;
  std::vector<double> flashes;
  std::string why;
};

void StartRun(Run* run, const std::vector<float>& samples) {
  int fds[2];
  if (pipe(fds) != 0) return;
  run->pid = fork();
  if (run->pid == 0) {
    close(fds[0]);
    std::vector<double> flashes;
    std::string why;
    const RunStatus status =
        PlayThroughModule(samples, run->blockFrames, run->mode, &flashes, &why);
    std::string message = std::to_string(static_cast<int>(status)) + " " +
                          std::to_string(loopback_only::Refused().size()) + " " + why + "\n";
    for (double t : flashes) message += std::to_string(t) + "\n";
    ssize_t ignored = write(fds[1], message.data(), message.size());
    (void)ignored;
    // The module's own threads and statics end with the process.
    _exit(0);
  }
  close(fds[1]);
  run->readFd = fds[0];
}

void FinishRun(Run* run) {
  std::string message;
  char buffer[4096];
  ssize_t n;
  while ((n = read(run->readFd, buffer, sizeof buffer)) > 0) {
    message.append(buffer, static_cast<size_t>(n));
  }
  close(run->readFd);
  int status = 0;
  waitpid(run->pid, &status, 0);
  std::stringstream lines(message);
  std::string header;
  std::getline(lines, header);
  std::stringstream fields(header);
  int code = static_cast<int>(RunStatus::Failed);
  size_t refused = 0;
  fields >> code >> refused;
  std::getline(fields, run->why);
  run->status = message.empty() ? RunStatus::Failed : static_cast<RunStatus>(code);
  if (message.empty()) run->why = " the run ended without a word";
  if (refused > 0) {
    run->status = RunStatus::Failed;
    run->why = " tried to reach beyond loopback";
  }
  double t;
  while (lines >> t) run->flashes.push_back(t);
}

// --- the table ------------------------------------------------------------------

struct Options {
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  double seconds = 12;
  std::vector<int> modes = {0, 1};
  std::vector<int> blocks = {512, 1024, 2205, 4410};
  std::string keep;
};

std::vector<int> IntList(const std::string& text) {
  std::vector<int> values;
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) values.push_back(std::atoi(item.c_str()));
  return values;
}

bool ParseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const std::string value = argv[i + 1];
    if (arg == "--jobs") {
      o->jobs = std::max(1, std::atoi(value.c_str()));
    } else if (arg == "--seconds") {
      o->seconds = std::max(2.0, std::atof(value.c_str()));
    } else if (arg == "--modes") {
      o->modes = IntList(value);
    } else if (arg == "--blocks") {
      o->blocks = IntList(value);
    } else if (arg == "--keep") {
      o->keep = value;
    } else {
      return false;
    }
  }
  return argc % 2 == 1;
}

std::string FirstText(double seconds) {
  if (std::isnan(seconds)) return "   none";
  char text[32];
  std::snprintf(text, sizeof text, "%+6.2fs", seconds);
  return text;
}

struct Track {
  TrackSpec spec;
  std::vector<double> beats;
  std::vector<float> samples;
  bool haveAubio = false;
  Score aubio;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: %s [--jobs N] [--seconds S] [--modes 0,1] [--blocks 512,1024,2205,4410] "
                 "[--keep DIR]\n",
                 argv[0]);
    return 2;
  }
  if (!OnPath("fluidsynth") || access(kSoundFont, R_OK) != 0) {
    std::printf(
        "bench_beats: skipped: it needs fluidsynth and the General MIDI soundfont %s "
        "(Debian packages fluidsynth and fluid-soundfont-gm)\n",
        kSoundFont);
    return 0;
  }
  const bool aubio = OnPath("aubioonset");
  if (!aubio) std::printf("bench_beats: aubioonset is missing (aubio-tools): no yardstick\n");

  std::string dirTemplate = (fs::temp_directory_path() / "glowtide-beats-XXXXXX").string();
  std::vector<char> dirName(dirTemplate.begin(), dirTemplate.end());
  dirName.push_back('\0');
  const std::string dir =
      options.keep.empty() ? std::string(mkdtemp(dirName.data())) : options.keep;
  fs::create_directories(dir);

  std::vector<Track> tracks;
  for (const TrackSpec& spec : kTracks) {
    Track track{spec, {}, {}, false, {}};
    const int beats = std::max(4, static_cast<int>(options.seconds * spec.bpm / 60.0));
    const std::string base = dir + "/" + spec.name;
    track.beats = WriteMidi(base + ".mid", spec, beats);
    if (!Render(base + ".mid", base + ".wav") || !ReadWav(base + ".wav", &track.samples)) {
      std::fprintf(stderr, "bench_beats: fluidsynth could not render %s\n", spec.name);
      return 1;
    }
    std::vector<double> onsets;
    track.haveAubio = aubio && AubioOnsets(base + ".wav", &onsets);
    if (track.haveAubio) track.aubio = ScoreEvents(track.beats, onsets);
    tracks.push_back(std::move(track));
  }

  std::vector<Run> runs;
  for (size_t t = 0; t < tracks.size(); ++t) {
    for (int mode : options.modes) {
      for (int blockFrames : options.blocks) {
        Run run;
        run.track = t;
        run.blockFrames = blockFrames;
        run.mode = mode;
        runs.push_back(std::move(run));
      }
    }
  }
  std::printf("bench_beats: %zu tracks, %zu runs in real time, %d at once\n", tracks.size(),
              runs.size(), options.jobs);
  std::fflush(stdout);
  size_t next = 0, done = 0;
  std::vector<Run*> active;
  while (done < runs.size()) {
    while (next < runs.size() && static_cast<int>(active.size()) < options.jobs) {
      StartRun(&runs[next], tracks[runs[next].track].samples);
      active.push_back(&runs[next++]);
    }
    // The oldest run ends first: they all play for about as long.
    FinishRun(active.front());
    active.erase(active.begin());
    ++done;
  }

  std::printf("\n%-16s %5s  %-9s %6s %7s %6s %6s %8s\n", "track", "beats", "by", "block", "flashes",
              "recall", "prec", "first");
  std::map<int, std::vector<const Run*>> byMode;
  std::map<int, bool> refusedMode;
  for (size_t t = 0; t < tracks.size(); ++t) {
    const Track& track = tracks[t];
    if (track.haveAubio) {
      std::printf("%-16s %5d  %-9s %6s %7d %6.2f %6.2f %8s\n", track.spec.name, track.aubio.beats,
                  "aubio", "-", track.aubio.events, track.aubio.recall, track.aubio.precision,
                  FirstText(track.aubio.firstAfterBeat).c_str());
    }
    for (const Run& run : runs) {
      if (run.track != t) continue;
      const std::string by = "mode " + std::to_string(run.mode);
      if (run.status == RunStatus::ModeRefused) {
        refusedMode[run.mode] = true;
        continue;
      }
      if (run.status == RunStatus::Failed) {
        std::printf("%-16s %5zu  %-9s %6d   FAILED:%s\n", track.spec.name, track.beats.size(),
                    by.c_str(), run.blockFrames, run.why.c_str());
        continue;
      }
      const Score s = ScoreEvents(track.beats, run.flashes);
      std::printf("%-16s %5d  %-9s %6d %7d %6.2f %6.2f %8s\n", track.spec.name, s.beats, by.c_str(),
                  run.blockFrames, s.events, s.recall, s.precision,
                  FirstText(s.firstAfterBeat).c_str());
      byMode[run.mode].push_back(&run);
    }
  }

  std::printf("\n");
  int failed = 0;
  for (const Run& run : runs) failed += run.status == RunStatus::Failed;
  for (const auto& [mode, refused] : refusedMode) {
    if (refused) {
      std::printf("mode %d: not played: the module refused \"beatAnalysis\" = %d\n", mode, mode);
    }
  }
  for (const auto& [mode, played] : byMode) {
    double recall = 0, precision = 0, worstRecall = 1, worstPrecision = 1, latestFirst = -1e9;
    int beatsMissed = 0, aubioBeaten = 0;
    for (const Run* run : played) {
      const Track& track = tracks[run->track];
      const Score s = ScoreEvents(track.beats, run->flashes);
      recall += s.recall;
      precision += s.precision;
      worstRecall = std::min(worstRecall, s.recall);
      worstPrecision = std::min(worstPrecision, s.precision);
      if (!std::isnan(s.firstAfterBeat)) latestFirst = std::max(latestFirst, s.firstAfterBeat);
      beatsMissed += s.beats - static_cast<int>(std::lround(s.recall * s.beats));
      if (track.haveAubio && s.recall >= track.aubio.recall) ++aubioBeaten;
    }
    const double n = static_cast<double>(played.size());
    std::printf(
        "mode %d: %zu runs: recall %.3f mean, %.2f worst; precision %.3f mean, %.2f worst; "
        "%d beats missed; first flash at most %.2f s after the first beat; at least aubio's "
        "recall in %d of %zu\n",
        mode, played.size(), recall / n, worstRecall, precision / n, worstPrecision, beatsMissed,
        latestFirst, aubioBeaten, played.size());
  }
  if (options.keep.empty()) fs::remove_all(dir);
  if (failed > 0) {
    std::printf("bench_beats: %d runs failed\n", failed);
    return 1;
  }
  return 0;
}
