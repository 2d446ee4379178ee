// One track of the beat corpus, as render-corpus.py leaves it in a folder.
#pragma once

#include <string>
#include <vector>

struct CorpusEntry {
  std::string name;
  std::string kind;                 // "beat", "nobeat" or "nodrums"
  std::vector<std::string> groups;  // tracks.txt's "groups=": "swing", "hats", "quietintro"
};

struct CorpusTrack {
  std::string name;
  std::string kind;
  std::vector<std::string> groups;
  std::vector<float> samples;  // interleaved stereo at 44.1 kHz
  std::vector<double> beats;   // seconds
  double Seconds() const { return static_cast<double>(samples.size() / 2) / 44100.0; }
};

// The tracks a rendered folder lists, with the groups the corpus' list gives
// them; empty when it lists none.
std::vector<CorpusEntry> ReadCorpusList(const std::string& dir);
// Reads a track's audio and beats; false, saying why in `why`, when it cannot.
bool LoadCorpusTrack(const std::string& dir, const CorpusEntry& entry, CorpusTrack* track,
                     std::string* why);
// Whether `dir` holds a whole rendering of the corpus as it is listed now.
bool CorpusIsCurrent(const std::string& dir);
// Renders the corpus (or the named tracks of it, comma-separated) into `dir`
// with the corpus' renderer; false when the renderer fails.
bool RenderCorpus(const std::string& dir, const std::string& only);
// Whether the renderer's programs are all there; when not, `missing` names the
// Debian packages to install.
bool CorpusToolsPresent(std::string* missing);
