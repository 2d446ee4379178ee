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
//
// The table has a row per file, mode and block length: beats, flashes,
// recall, precision and the first flash on a beat (from the first beat),
// with aubio's onsets, recall, precision and first onset on the file's first
// row, and the goals of every window the row misses. Below it: a summary per
// mode and a verdict per goal. A run that fails is reported with its reason
// and played once more alone; the bench exits 1 only if it fails again.
#include <GLES2/gl2.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BeatCorpusBench.h"
#include "BridgeDouble.h"
#include "BrightnessHistory.h"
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
  int matched = 0;
  double recall = 0;
  double precision = 0;
  // The first event that counts for a beat, from the first beat: how long
  // the averages take to hear the music. An event that counts for no beat
  // (one in the lead-in, say) is only a loss of precision.
  double firstOnBeat = NAN;
};

// Each beat takes the nearest event within the tolerance that no earlier beat
// took; events that take no beat are the spurious ones.
Score ScoreEvents(const std::vector<double>& beats, const std::vector<double>& events) {
  std::vector<bool> taken(events.size(), false);
  Score s;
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
      ++s.matched;
    }
  }
  s.beats = static_cast<int>(beats.size());
  s.events = static_cast<int>(events.size());
  s.recall = beats.empty() ? 0 : static_cast<double>(s.matched) / s.beats;
  s.precision = events.empty() ? 0 : static_cast<double>(s.matched) / s.events;
  for (size_t i = 0; i < events.size(); ++i) {
    if (taken[i] && (std::isnan(s.firstOnBeat) || events[i] - beats.front() < s.firstOnBeat)) {
      s.firstOnBeat = events[i] - beats.front();
    }
  }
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
                            std::vector<double>* flashes, std::vector<hue::FlashLook>* looks,
                            std::string* why) {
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
  // The module commands only the lights the bridge lists: one colour light.
  bridge.SetLightList(R"({"1":{"state":{"on":false,"bri":1,"hue":0,"sat":0}}})");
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
  const hue::LightInfo light = hue::DefaultLights().front();
  *looks = hue::FlashesOf(hue::BrightnessHistory(light.id, light.initial, bridge.Timeline()));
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
  std::vector<hue::FlashLook> looks;
  std::string why;
};

// One line: the header of the child's message is the first line.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

void StartRun(Run* run, const std::vector<float>& samples) {
  run->pid = -1;
  int fds[2];
  if (pipe(fds) != 0) {
    run->why = std::string(" no pipe: ") + std::strerror(errno);
    return;
  }
  run->pid = fork();
  if (run->pid < 0) {
    run->why = std::string(" no process: ") + std::strerror(errno);
    close(fds[0]);
    close(fds[1]);
    return;
  }
  if (run->pid == 0) {
    close(fds[0]);
    std::vector<double> flashes;
    std::vector<hue::FlashLook> looks;
    std::string why;
    RunStatus status =
        PlayThroughModule(samples, run->blockFrames, run->mode, &flashes, &looks, &why);
    const std::vector<std::string> refused = loopback_only::Refused();
    if (!refused.empty()) {
      status = RunStatus::Failed;
      why = "tried to reach beyond loopback:";
      for (const std::string& address : refused) why += " " + address;
    }
    std::string message = std::to_string(static_cast<int>(status)) + " " + OneLine(why) + "\n";
    for (double t : flashes) message += std::to_string(t) + "\n";
    message += "looks\n";
    for (const hue::FlashLook& look : looks) {
      message += std::to_string(look.peak) + " " + std::to_string(look.rest) + "\n";
    }
    ssize_t ignored = write(fds[1], message.data(), message.size());
    (void)ignored;
    // The module's own threads and statics end with the process.
    _exit(0);
  }
  close(fds[1]);
  run->readFd = fds[0];
}

// How a child that said nothing ended.
std::string EndOf(int status) {
  if (WIFSIGNALED(status)) return " the run died of signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status)) return " the run exited " + std::to_string(WEXITSTATUS(status));
  return " the run ended without a word";
}

void FinishRun(Run* run) {
  run->status = RunStatus::Failed;
  run->flashes.clear();
  run->looks.clear();
  if (run->pid < 0) return;  // never started; StartRun said why
  std::string message;
  char buffer[4096];
  ssize_t n;
  while ((n = read(run->readFd, buffer, sizeof buffer)) > 0) {
    message.append(buffer, static_cast<size_t>(n));
  }
  close(run->readFd);
  int status = 0;
  waitpid(run->pid, &status, 0);
  if (message.empty()) {
    run->why = EndOf(status);
    return;
  }
  std::stringstream lines(message);
  std::string header;
  std::getline(lines, header);
  std::stringstream fields(header);
  int code = static_cast<int>(RunStatus::Failed);
  fields >> code;
  std::getline(fields, run->why);
  run->status = static_cast<RunStatus>(code);
  double t;
  while (lines >> t) run->flashes.push_back(t);
  lines.clear();
  std::string marker;
  lines >> marker;
  hue::FlashLook look;
  while (lines >> look.peak >> look.rest) run->looks.push_back(look);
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

std::string SecondsText(double seconds) {
  if (std::isnan(seconds)) return "none";
  char text[32];
  std::snprintf(text, sizeof text, "%+.2fs", seconds);
  return text;
}

struct Track {
  TrackSpec spec;
  std::vector<double> beats;
  std::vector<float> samples;
  bool haveAubio = false;
  Score aubio;
};

// The runs, `jobs` at once, in real time.
void PlayRuns(const std::vector<Run*>& runs, const std::vector<Track>& tracks, int jobs) {
  size_t next = 0;
  std::vector<Run*> active;
  while (next < runs.size() || !active.empty()) {
    while (next < runs.size() && static_cast<int>(active.size()) < jobs) {
      Run* run = runs[next++];
      StartRun(run, tracks[run->track].samples);
      active.push_back(run);
    }
    // The oldest run ends first: they all play for about as long.
    FinishRun(active.front());
    active.erase(active.begin());
  }
}

struct Scored {
  const Track* track;
  const Run* run;
  Score score;
};

// The goals of every window, on every file, block size and phase.
constexpr int kGoalMode = 1;

struct Goal {
  const char* name;  // in the table's column of goals missed
  const char* text;
  double (*figure)(const Scored&);
  double target;
  bool atLeast;        // the figure must be at least the target, else at most
  double aim;          // a figure to aim for beyond the target, or NaN
  const char* format;  // of the worst figure
};

double Recall(const Scored& s) { return s.score.recall; }
double Precision(const Scored& s) { return s.score.precision; }
// No flash on a beat at all is as late as can be.
double FirstFlash(const Scored& s) {
  return std::isnan(s.score.firstOnBeat) ? INFINITY : s.score.firstOnBeat;
}
// Without aubio there is nothing to fall short of.
double RecallOverAubio(const Scored& s) {
  return s.track->haveAubio ? s.score.recall - s.track->aubio.recall : 0.0;
}

const Goal kGoals[] = {
    {"recall", "recall at least 0.90 (aim 0.95)", Recall, 0.90, true, 0.95, "%.2f"},
    {"precision", "precision at least 0.90 (aim 0.95)", Precision, 0.90, true, 0.95, "%.2f"},
    {"first", "first flash on a beat within 2 s of the first beat", FirstFlash, 2.0, false, NAN,
     "%+.2f s"},
    {"aubio", "recall at least aubio's on the same file", RecallOverAubio, 0.0, true, NAN,
     "%+.2f against aubio"},
};

bool Meets(double figure, double target, bool atLeast) {
  return atLeast ? figure >= target : figure <= target;
}

std::string GoalsMissed(const Scored& s) {
  std::string missed;
  if (s.run->mode != kGoalMode) return missed;
  for (const Goal& goal : kGoals) {
    if (!Meets(goal.figure(s), goal.target, goal.atLeast)) {
      missed += (missed.empty() ? "" : " ") + std::string(goal.name);
    }
  }
  return missed.empty() ? "-" : missed;
}

void PrintTable(const std::vector<Track>& tracks, const std::vector<Run>& runs,
                std::vector<Scored>* scored) {
  std::printf("\n%-16s %5s %4s %5s %7s %6s %6s %7s | %-6s %6s %6s %7s | %s\n", "", "", "", "",
              "module:", "", "", "", "aubio:", "", "", "", "");
  std::printf("%-16s %5s %4s %5s %7s %6s %6s %7s | %-6s %6s %6s %7s | %s\n", "track", "beats",
              "mode", "block", "flashes", "recall", "prec", "first", "onsets", "recall", "prec",
              "first", "goals missed");
  for (size_t t = 0; t < tracks.size(); ++t) {
    const Track& track = tracks[t];
    bool aubioShown = false;
    for (const Run& run : runs) {
      if (run.track != t || run.status == RunStatus::ModeRefused) continue;
      char aubio[64] = "";
      if (!aubioShown && track.haveAubio) {
        std::snprintf(aubio, sizeof aubio, "%-6d %6.2f %6.2f %7s", track.aubio.events,
                      track.aubio.recall, track.aubio.precision,
                      SecondsText(track.aubio.firstOnBeat).c_str());
      }
      aubioShown = true;
      if (run.status == RunStatus::Failed) {
        std::printf("%-16s %5zu %4d %5d FAILED:%s\n", track.spec.name, track.beats.size(), run.mode,
                    run.blockFrames, run.why.c_str());
        continue;
      }
      const Scored s{&track, &run, ScoreEvents(track.beats, run.flashes)};
      scored->push_back(s);
      std::printf("%-16s %5d %4d %5d %7d %6.2f %6.2f %7s | %-27s | %s\n", track.spec.name,
                  s.score.beats, run.mode, run.blockFrames, s.score.events, s.score.recall,
                  s.score.precision, SecondsText(s.score.firstOnBeat).c_str(), aubio,
                  GoalsMissed(s).c_str());
    }
  }
}

void PrintSummary(int mode, const std::vector<Scored>& scored) {
  double recall = 0, precision = 0, worstRecall = 1, worstPrecision = 1, latestFirst = -INFINITY;
  int beatsMissed = 0, aubioReached = 0, played = 0;
  for (const Scored& s : scored) {
    if (s.run->mode != mode) continue;
    ++played;
    recall += s.score.recall;
    precision += s.score.precision;
    worstRecall = std::min(worstRecall, s.score.recall);
    worstPrecision = std::min(worstPrecision, s.score.precision);
    latestFirst = std::max(latestFirst, FirstFlash(s));
    beatsMissed += s.score.beats - s.score.matched;
    if (RecallOverAubio(s) >= 0) ++aubioReached;
  }
  if (played == 0) return;
  std::printf(
      "mode %d: %d runs: recall %.3f mean, %.2f worst; precision %.3f mean, %.2f worst; "
      "%d beats missed; first flash on a beat at most %s after the first beat; at least aubio's "
      "recall in %d of %d\n",
      mode, played, recall / played, worstRecall, precision / played, worstPrecision, beatsMissed,
      std::isinf(latestFirst) ? "never (a run without one)" : SecondsText(latestFirst).c_str(),
      aubioReached, played);
  std::vector<hue::FlashLook> looks;
  for (const Scored& s : scored) {
    if (s.run->mode == mode) looks.insert(looks.end(), s.run->looks.begin(), s.run->looks.end());
  }
  const hue::FlashVisibility v = hue::SummarizeFlashes(looks);
  std::printf(
      "mode %d: %zu flashes on the light: peak %.0f %% (p10) %.0f %% (p50) of full scale; "
      "contrast over the rest %.1f (p10) %.1f (p50); %zu below their rest; %zu visible (%.0f "
      "%%)\n",
      mode, v.flashes, 100.0 * v.peakShareP10, 100.0 * v.peakShareP50, v.contrastP10, v.contrastP50,
      v.belowRest, v.visible,
      v.flashes ? 100.0 * static_cast<double>(v.visible) / static_cast<double>(v.flashes) : 0.0);
}

void PrintVerdicts(const std::vector<Scored>& scored) {
  for (const Goal& goal : kGoals) {
    int runs = 0, missed = 0, aimed = 0;
    const Scored* worst = nullptr;
    for (const Scored& s : scored) {
      if (s.run->mode != kGoalMode) continue;
      ++runs;
      const double figure = goal.figure(s);
      if (!Meets(figure, goal.target, goal.atLeast)) ++missed;
      if (!std::isnan(goal.aim) && Meets(figure, goal.aim, goal.atLeast)) ++aimed;
      if (!worst || Meets(goal.figure(*worst), figure, goal.atLeast)) worst = &s;
    }
    if (runs == 0) {
      std::printf("goal, mode %d: %s: NOT PLAYED\n", kGoalMode, goal.text);
      continue;
    }
    char aim[64] = "";
    if (!std::isnan(goal.aim)) {
      std::snprintf(aim, sizeof aim, "; %.2f reached in %d", goal.aim, aimed);
    }
    char figure[64] = "no flash on a beat";
    if (!std::isinf(goal.figure(*worst))) {
      std::snprintf(figure, sizeof figure, goal.format, goal.figure(*worst));
    }
    std::printf("goal, mode %d: %s: %s in %d of %d runs%s; worst %s (%s, %d-frame blocks)\n",
                kGoalMode, goal.text, missed == 0 ? "MET" : "MISSED", missed == 0 ? runs : missed,
                runs, aim, figure, worst->track->spec.name, worst->run->blockFrames);
  }
  std::printf(
      "goal, mode 0: unchanged: not judged here (the golden files of the block analysis compare "
      "it bit for bit)\n");
}

}  // namespace

int PlayedMain(int argc, char** argv) {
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
  std::vector<Run*> all;
  for (Run& run : runs) all.push_back(&run);
  PlayRuns(all, tracks, options.jobs);
  // A run that failed says why and is played once more, alone, so that one
  // run's trouble (a module being rebuilt under it, say) costs no row.
  std::vector<Run*> again;
  for (Run& run : runs) {
    if (run.status != RunStatus::Failed) continue;
    std::printf("bench_beats: %s, mode %d, %d-frame blocks failed:%s; played again alone\n",
                tracks[run.track].spec.name, run.mode, run.blockFrames, run.why.c_str());
    again.push_back(&run);
  }
  PlayRuns(again, tracks, 1);

  std::vector<Scored> scored;
  PrintTable(tracks, runs, &scored);

  std::printf("\n");
  int failed = 0;
  std::vector<int> refusedModes;
  for (const Run& run : runs) {
    failed += run.status == RunStatus::Failed;
    if (run.status == RunStatus::ModeRefused &&
        std::find(refusedModes.begin(), refusedModes.end(), run.mode) == refusedModes.end()) {
      refusedModes.push_back(run.mode);
    }
  }
  for (int mode : refusedModes) {
    std::printf("mode %d: not played: the module refused \"beatAnalysis\" = %d\n", mode, mode);
  }
  for (int mode : options.modes) PrintSummary(mode, scored);
  PrintVerdicts(scored);
  if (options.keep.empty()) fs::remove_all(dir);
  if (failed > 0) {
    std::printf("bench_beats: %d runs failed\n", failed);
    return 1;
  }
  return 0;
}

// The corpus by default; "--played" for the generated tracks played through
// the module in real time.
int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--played") == 0) {
    argv[1] = argv[0];
    return PlayedMain(argc - 1, argv + 1);
  }
  return CorpusBenchMain(argc, argv);
}
