#include "CorpusTrack.h"

#include <sndfile.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// The "groups=" of a track in the corpus' list, each group once.
std::vector<std::string> ListedGroups(const std::string& name) {
  std::ifstream list(std::string(GLOWTIDE_BEAT_CORPUS_DIR) + "/tracks.txt");
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    std::string field;
    if (!(fields >> field) || field != name) continue;
    std::vector<std::string> groups;
    while (fields >> field) {
      if (field.rfind("groups=", 0) != 0) continue;
      std::istringstream items(field.substr(7));
      std::string group;
      while (std::getline(items, group, ',')) {
        if (!group.empty()) groups.push_back(group);
      }
    }
    return groups;
  }
  return {};
}

}  // namespace

std::vector<CorpusEntry> ReadCorpusList(const std::string& dir) {
  std::vector<CorpusEntry> entries;
  std::ifstream listing(dir + "/corpus.txt");
  CorpusEntry entry;
  while (listing >> entry.name >> entry.kind) {
    entry.groups = ListedGroups(entry.name);
    entries.push_back(entry);
  }
  return entries;
}

bool LoadCorpusTrack(const std::string& dir, const CorpusEntry& entry, CorpusTrack* track,
                     std::string* why) {
  track->name = entry.name;
  track->kind = entry.kind;
  track->groups = entry.groups;
  const std::string wav = dir + "/" + entry.name + ".wav";
  SF_INFO info{};
  SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    *why = "cannot open " + wav;
    return false;
  }
  if (info.samplerate != 44100 || info.channels != 2) {
    sf_close(file);
    *why = wav + " is not 44.1 kHz stereo";
    return false;
  }
  track->samples.resize(static_cast<size_t>(info.frames) * 2);
  const sf_count_t read = sf_readf_float(file, track->samples.data(), info.frames);
  sf_close(file);
  track->samples.resize(static_cast<size_t>(read) * 2);
  std::ifstream beats(dir + "/" + entry.name + ".beats");
  if (!beats) {
    *why = "no beats for " + entry.name;
    return false;
  }
  track->beats.clear();
  double beat;
  while (beats >> beat) track->beats.push_back(beat);
  return true;
}

namespace {

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

bool CorpusIsCurrent(const std::string& dir) {
  if (ReadCorpusList(dir).empty()) return false;
  const std::string kept = FileText(dir + "/tracks.txt");
  return !kept.empty() && kept == FileText(std::string(GLOWTIDE_BEAT_CORPUS_DIR) + "/tracks.txt");
}

bool RenderCorpus(const std::string& dir, const std::string& only) {
  std::ostringstream command;
  command << "/usr/bin/python3 '" << GLOWTIDE_BEAT_CORPUS_DIR << "/render-corpus.py' '" << dir
          << "'";
  if (!only.empty()) command << " --only '" << only << "'";
  return std::system(command.str().c_str()) == 0;
}

namespace {

bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace

bool CorpusToolsPresent(std::string* missing) {
  missing->clear();
  if (!OnPath("h2cli")) *missing += " hydrogen";
  if (!OnPath("fluidsynth")) *missing += " fluidsynth";
  if (access("/usr/share/sounds/sf2/FluidR3_GM.sf2", R_OK) != 0) *missing += " fluid-soundfont-gm";
  if (std::system("/usr/bin/python3 -c 'import mido' 2>/dev/null") != 0)
    *missing += " python3-mido";
  if (access("/usr/share/doc/mma/examples", R_OK) != 0) *missing += " mma";
  if (access("/usr/share/planetblupi/music", R_OK) != 0) *missing += " planetblupi-music-midi";
  return missing->empty();
}
