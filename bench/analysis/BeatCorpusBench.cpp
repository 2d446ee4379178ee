// The corpus bench (see BeatsBench.cpp for its options). Every track is
// replayed in each mode and block length, offline and frame-exact: the blocks
// are handed over when they start to play and the video frames run 60 times a
// second of the music, so modes 0 and 1 flash as the module would and the
// flashes of mode 2 light at the frames its beats were scheduled for.
#include "BeatCorpusBench.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "BeatReplay.h"
#include "BeatScore.h"
#include "CorpusTrack.h"
#include "FlashReplay.h"
#include "lights/LightModel.h"

namespace {

namespace fs = std::filesystem;

struct Options {
  std::string corpus = "beat-corpus";
  std::string only;
  std::vector<int> modes{0, 1, 2};
  std::vector<int> blocks{512, 1024, 2205, 4410};
  bool aubio = true;
  bool cost = true;
  // The cost run itself: one mode over one track, under callgrind.
  int costMode = -1;
  std::string costTrack;
  std::string self;
  std::string dump;  // a folder for every run's flash times
};

std::vector<int> ParseList(const char* text) {
  std::vector<int> values;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) values.push_back(std::atoi(item.c_str()));
  return values;
}

bool Parse(int argc, char** argv, Options* o) {
  o->self = argv[0];
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--corpus" && more) {
      o->corpus = argv[++i];
    } else if (a == "--only" && more) {
      o->only = argv[++i];
    } else if (a == "--modes" && more) {
      o->modes = ParseList(argv[++i]);
    } else if (a == "--blocks" && more) {
      o->blocks = ParseList(argv[++i]);
    } else if (a == "--dump" && more) {
      o->dump = argv[++i];
    } else if (a == "--no-aubio") {
      o->aubio = false;
    } else if (a == "--no-cost") {
      o->cost = false;
    } else if (a == "--cost-run" && i + 2 < argc) {
      o->costMode = std::atoi(argv[++i]);
      o->costTrack = argv[++i];
    } else {
      return false;
    }
  }
  return true;
}

std::vector<double> AubioBeats(const std::string& wav) {
  std::vector<double> beats;
  const std::string command = "aubiotrack -i '" + wav + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return beats;
  double t;
  while (std::fscanf(pipe, "%lf", &t) == 1) beats.push_back(t);
  pclose(pipe);
  return beats;
}

const char* Ms(double seconds, char* text, size_t size) {
  if (seconds < 0) return "never";
  std::snprintf(text, size, "%.2fs", seconds);
  return text;
}

void PrintRow(const char* name, const char* kind, const char* who, int block, const BeatScore& s) {
  char first[32];
  std::printf(
      "%-15s %-6s %-6s %5d | %4d %4d | F %.2f R %.2f P %.2f | off %+6.1f ms | %5.1f /min"
      " | first %s\n",
      name, kind, who, block, s.beats, s.flashes, s.f, s.recall, s.precision, s.medianOffsetMs,
      s.flashesPerMinute, Ms(s.firstHitSeconds, first, sizeof first));
}

struct Pools {
  std::map<std::string, PooledScore> byKey;
  void Add(const std::string& key, const CorpusTrack& t, const std::vector<double>& flashes,
           const BeatScore& s) {
    byKey[key].Add(s, HitOffsetsMs(t.beats, flashes), t.Seconds());
  }
};

// The kinds of music the per-kind table pools, in its order. A song with
// drums is in "all songs", its tempo band (from its own beats) and the groups
// tracks.txt gives it; the music without a beat or without drums is in its own.
const char* const kKindRows[] = {"all songs",  "60-89 BPM",   "90-139 BPM", "140-200 BPM", "swing",
                                 "dense hats", "quiet intro", "no drums",   "no beat"};

std::vector<std::string> KindsOf(const CorpusTrack& t) {
  if (t.kind == "nobeat") return {"no beat"};
  if (t.kind == "nodrums") return {"no drums"};
  std::vector<std::string> kinds{"all songs"};
  std::vector<double> intervals;
  for (size_t i = 1; i < t.beats.size(); ++i) intervals.push_back(t.beats[i] - t.beats[i - 1]);
  if (!intervals.empty()) {
    std::nth_element(intervals.begin(), intervals.begin() + intervals.size() / 2, intervals.end());
    const double bpm = 60.0 / intervals[intervals.size() / 2];
    kinds.push_back(bpm < 89.5 ? "60-89 BPM" : bpm < 139.5 ? "90-139 BPM" : "140-200 BPM");
  }
  for (const std::string& g : t.groups) {
    kinds.push_back(g == "hats" ? "dense hats" : g == "quietintro" ? "quiet intro" : g);
  }
  return kinds;
}

// Every tracker's figures per kind of music, each mode pooled over all its
// block lengths: F and the share of flashes on no beat where the beats are
// known, flashes a minute where they are not.
void PrintKindTable(const std::map<std::string, PooledScore>& byKind,
                    const std::map<std::string, int>& tracksOfKind,
                    const std::vector<std::string>& trackers) {
  std::printf(
      "\nper kind of music (blocks pooled; F / share of flashes on no beat, or flashes a"
      " minute):\n%-12s %6s",
      "kind", "tracks");
  for (const std::string& who : trackers) std::printf(" | %-14s", who.c_str());
  std::printf("\n");
  for (const char* kind : kKindRows) {
    const auto count = tracksOfKind.find(kind);
    if (count == tracksOfKind.end()) continue;
    std::printf("%-12s %6d", kind, count->second);
    for (const std::string& who : trackers) {
      const auto pool = byKind.find(who + " " + kind);
      if (pool == byKind.end()) {
        std::printf(" | %-14s", "-");
        continue;
      }
      const BeatScore s = pool->second.Total();
      char cell[32];
      if (s.beats > 0) {
        std::snprintf(cell, sizeof cell, "%.2f / %4.1f%%", s.f,
                      s.flashes > 0 ? 100.0 * (s.flashes - s.matched) / s.flashes : 0.0);
      } else {
        std::snprintf(cell, sizeof cell, "%5.1f /min", s.flashesPerMinute);
      }
      std::printf(" | %-14s", cell);
    }
    std::printf("\n");
  }
}

// Instructions the replay of one mode takes per second of audio, read from
// callgrind's totals; 0 when valgrind is missing or fails.
double InstructionsPerSecond(const Options& o, int mode, const CorpusTrack& track) {
  const std::string out =
      (fs::temp_directory_path() /
       ("glowtide-callgrind-" + std::to_string(getpid()) + "-" + std::to_string(mode)))
          .string();
  const std::string command =
      "valgrind --tool=callgrind --toggle-collect='*ReplayFlashes*' "
      "--callgrind-out-file='" +
      out + "' '" + o.self + "' --corpus '" + o.corpus + "' --cost-run " + std::to_string(mode) +
      " '" + track.name + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return 0;
  std::ifstream in(out);
  std::string line;
  double total = 0;
  while (std::getline(in, line)) {
    if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0) {
      total = std::atof(line.c_str() + line.find(':') + 1);
    }
  }
  std::remove(out.c_str());
  return total / track.Seconds();
}

double AubioInstructionsPerSecond(const std::string& corpus, const CorpusTrack& track) {
  const std::string out =
      (fs::temp_directory_path() / ("glowtide-callgrind-aubio-" + std::to_string(getpid())))
          .string();
  const std::string command = "valgrind --tool=callgrind --callgrind-out-file='" + out +
                              "' aubiotrack -i '" + corpus + "/" + track.name +
                              ".wav' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return 0;
  std::ifstream in(out);
  std::string line;
  double total = 0;
  while (std::getline(in, line)) {
    if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0) {
      total = std::atof(line.c_str() + line.find(':') + 1);
    }
  }
  std::remove(out.c_str());
  return total / track.Seconds();
}

// How the flashes look on the light, per mode, in 1024-frame blocks: at the
// defaults (the automatic gain, "maxBri" full scale) and at the defaults of
// earlier versions ("brightnessGain" 0, "maxBri" 0), every request landing
// on the emulated bridge's light when due.
struct FlashLooks {
  std::map<int, std::vector<hue::FlashLook>> now, earlier;
};

void AddFlashLooks(const CorpusTrack& track, int mode, FlashLooks* looks) {
  auto add = [](std::vector<hue::FlashLook>* to, const std::vector<hue::FlashLook>& from) {
    to->insert(to->end(), from.begin(), from.end());
  };
  add(&looks->now[mode], ReplayFlashLooks(track.samples, 1024, mode, [](LightModel&) {}));
  add(&looks->earlier[mode], ReplayFlashLooks(track.samples, 1024, mode, [](LightModel& model) {
    model.Reaction().SetBrightnessGain(kLevelBrightness);
    model.Reaction().SetMaxBri(0);
  }));
}

void PrintFlashLooks(const FlashLooks& looks) {
  std::printf(
      "\nthe flashes on the light (1024-frame blocks, all tracks): peak p10/p50 of full "
      "scale, contrast over the rest p10/p50, below the rest, visible\n");
  auto row = [](const char* who, int mode, const std::vector<hue::FlashLook>& flashes) {
    const hue::FlashVisibility v = hue::SummarizeFlashes(flashes);
    std::printf(
        "mode %d %-22s | %6zu flashes | peak %3.0f%% %3.0f%% | contrast %4.1f %4.1f | "
        "%5zu below | %5.1f%% visible\n",
        mode, who, v.flashes, 100.0 * v.peakShareP10, 100.0 * v.peakShareP50, v.contrastP10,
        v.contrastP50, v.belowRest,
        v.flashes ? 100.0 * static_cast<double>(v.visible) / static_cast<double>(v.flashes) : 0.0);
  };
  for (const auto& [mode, flashes] : looks.earlier) row("earlier defaults", mode, flashes);
  for (const auto& [mode, flashes] : looks.now) row("defaults", mode, flashes);
}

}  // namespace

int CorpusBenchMain(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, &o)) {
    std::fprintf(stderr,
                 "usage: %s [--corpus DIR] [--only NAME,...] [--modes 0,1,2] "
                 "[--blocks 512,1024,2205,4410] [--no-aubio] [--no-cost] [--dump DIR]\n",
                 argv[0]);
    return 2;
  }
  if (o.costMode >= 0) {
    CorpusTrack track;
    std::string why;
    if (!LoadCorpusTrack(o.corpus, {o.costTrack, "beat", {}}, &track, &why)) return 1;
    return ReplayFlashes(track.samples, 1024, o.costMode).empty() ? 1 : 0;
  }
  std::string missing;
  if (!CorpusIsCurrent(o.corpus)) {
    if (!CorpusToolsPresent(&missing)) {
      std::printf("bench_beats: skipped: rendering the corpus needs the Debian packages%s\n",
                  missing.c_str());
      return 0;
    }
    std::printf("bench_beats: rendering the corpus into %s\n", o.corpus.c_str());
    std::fflush(stdout);
    if (!RenderCorpus(o.corpus, "")) return 1;
  }
  const bool aubio = o.aubio && std::system("command -v aubiotrack >/dev/null") == 0;
  Pools pools;
  std::map<std::string, PooledScore> byKind;
  std::map<std::string, int> tracksOfKind;
  std::vector<std::string> trackers;
  if (aubio) trackers.push_back("aubio");
  for (int mode : o.modes) trackers.push_back("mode " + std::to_string(mode));
  std::vector<CorpusTrack> tracks;
  FlashLooks looks;
  for (const CorpusEntry& entry : ReadCorpusList(o.corpus)) {
    if (!o.only.empty() && ("," + o.only + ",").find("," + entry.name + ",") == std::string::npos) {
      continue;
    }
    CorpusTrack track;
    std::string why;
    if (!LoadCorpusTrack(o.corpus, entry, &track, &why)) {
      std::fprintf(stderr, "bench_beats: %s\n", why.c_str());
      return 1;
    }
    const char* kind = track.kind.c_str();
    const std::vector<std::string> kinds = KindsOf(track);
    for (const std::string& k : kinds) ++tracksOfKind[k];
    const auto addToKinds = [&](const std::string& who, const std::vector<double>& flashes,
                                const BeatScore& s) {
      for (const std::string& k : kinds) {
        byKind[who + " " + k].Add(s, HitOffsetsMs(track.beats, flashes), track.Seconds());
      }
    };
    if (aubio) {
      const std::vector<double> beats = AubioBeats(o.corpus + "/" + track.name + ".wav");
      const BeatScore s = ScoreFlashes(track.beats, beats, track.Seconds());
      PrintRow(track.name.c_str(), kind, "aubio", 0, s);
      pools.Add("aubio " + track.kind, track, beats, s);
      addToKinds("aubio", beats, s);
      pools.Add("aubio " + track.kind + " " + track.name.substr(0, track.name.find('-')), track,
                beats, s);
    }
    for (int mode : o.modes) {
      AddFlashLooks(track, mode, &looks);
      for (int block : o.blocks) {
        const std::vector<double> flashes = ReplayFlashes(track.samples, block, mode);
        const BeatScore s = ScoreFlashes(track.beats, flashes, track.Seconds());
        if (!o.dump.empty()) {
          std::ofstream out(o.dump + "/" + track.name + "." + std::to_string(mode) + "." +
                            std::to_string(block) + ".flashes");
          for (double t : flashes) out << t << "\n";
        }
        char who[16];
        std::snprintf(who, sizeof who, "mode %d", mode);
        PrintRow(track.name.c_str(), kind, who, block, s);
        pools.Add(std::string(who) + " " + track.kind, track, flashes, s);
        addToKinds(who, flashes, s);
        // And by where the song comes from: the name's first part.
        pools.Add(
            std::string(who) + " " + track.kind + " " + track.name.substr(0, track.name.find('-')),
            track, flashes, s);
        pools.Add(std::string(who) + " " + track.kind + " " + std::to_string(block), track, flashes,
                  s);
      }
    }
    std::fflush(stdout);
    tracks.push_back(std::move(track));
  }
  PrintFlashLooks(looks);
  std::printf("\npooled (beats from the fifth second on, +-70 ms):\n");
  for (const auto& [key, pool] : pools.byKey) {
    const BeatScore s = pool.Total();
    char first[32];
    std::printf(
        "%-24s | %5d beats %5d flashes | F %.3f R %.3f P %.3f | off %+6.1f ms | %5.1f /min"
        " | %4.1f%% on no beat | first hit %s (median), never in %d\n",
        key.c_str(), s.beats, s.flashes, s.f, s.recall, s.precision, s.medianOffsetMs,
        s.flashesPerMinute, s.flashes > 0 ? 100.0 * (s.flashes - s.matched) / s.flashes : 0,
        Ms(s.firstHitSeconds, first, sizeof first), pool.tracksWithoutHit);
  }
  PrintKindTable(byKind, tracksOfKind, trackers);
  if (o.cost && !tracks.empty() && std::system("command -v valgrind >/dev/null") == 0) {
    std::printf("\ninstructions per second of audio (callgrind, %s, 1024-frame blocks):\n",
                tracks.front().name.c_str());
    for (int mode : o.modes) {
      std::printf("mode %d: %.3g\n", mode, InstructionsPerSecond(o, mode, tracks.front()));
    }
    if (aubio) {
      std::printf("aubiotrack (the whole program, reading the file too): %.3g\n",
                  AubioInstructionsPerSecond(o.corpus, tracks.front()));
    }
  }
  return 0;
}
