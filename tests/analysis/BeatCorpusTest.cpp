// The beat tracker on the corpus of songs written by others (rendered once
// into the build tree by the corpus' renderer): pooled over every song with
// drums, in the shortest and the longest blocks the media centres hand over,
// it must keep to the figures it reached when it was written, and music
// without a beat must stay nearly dark. Skipped, with the packages named,
// where the renderer's programs are missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BeatReplay.h"
#include "BeatScore.h"
#include "CorpusTrack.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTrackerMode = 2;
// Below what the tracker reached (F 0.87, 4.1 % of its flashes on no
// beat, 2 flashes a minute on held strings, a median offset under 1 ms), with
// room for the corpus' rendering to differ a little from one machine to the
// next.
constexpr double kLeastPooledF = 0.85;
constexpr double kMostOffBeatShare = 0.06;
constexpr double kMostNoBeatFlashesPerMinute = 6.0;
constexpr double kMostMedianOffsetMs = 15.0;

// Renders the corpus once (again when its list has changed): into a folder of
// its own first, renamed into place when whole, so that a run that stops
// half-way leaves nothing half-made.
std::string RenderedCorpus() {
  const fs::path dir = fs::path(GLOWTIDE_TEST_OUTPUT_DIR) / "beat-corpus";
  if (CorpusIsCurrent(dir.string())) return dir.string();
  const fs::path partial =
      fs::path(GLOWTIDE_TEST_OUTPUT_DIR) / ("beat-corpus.partial-" + std::to_string(getpid()));
  fs::remove_all(partial);
  fs::create_directories(partial);
  if (!RenderCorpus(partial.string(), "")) return "";
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  fs::rename(partial, dir);
  return dir.string();
}

TEST(BeatCorpusTest, TheTrackerKeepsItsFiguresOnOthersSongs) {
  std::string missing;
  if (!CorpusToolsPresent(&missing)) {
    GTEST_SKIP() << "rendering the corpus needs the Debian packages" << missing;
  }
  const std::string dir = RenderedCorpus();
  ASSERT_FALSE(dir.empty()) << "the corpus did not render";
  const std::vector<CorpusEntry> entries = ReadCorpusList(dir);
  ASSERT_GE(entries.size(), 20u);
#ifdef GLOWTIDE_ONE_BLOCK_LENGTH
  const std::vector<int> blockLengths{4410};
#else
  const std::vector<int> blockLengths{512, 4410};
#endif
  for (int block : blockLengths) {
    PooledScore beat, noBeat;
    for (const CorpusEntry& entry : entries) {
      if (entry.kind == "nodrums") continue;
      CorpusTrack track;
      std::string why;
      ASSERT_TRUE(LoadCorpusTrack(dir, entry, &track, &why)) << why;
      const std::vector<double> flashes = ReplayFlashes(track.samples, block, kTrackerMode);
      const BeatScore s = ScoreFlashes(track.beats, flashes, track.Seconds());
      (entry.kind == "beat" ? beat : noBeat)
          .Add(s, HitOffsetsMs(track.beats, flashes), track.Seconds());
    }
    const BeatScore b = beat.Total();
    const BeatScore n = noBeat.Total();
    SCOPED_TRACE(std::to_string(block) + "-frame blocks");
    std::printf(
        "%d-frame blocks: F %.3f, recall %.3f, precision %.3f, offset %+.1f ms; "
        "without a beat %.1f flashes a minute\n",
        block, b.f, b.recall, b.precision, b.medianOffsetMs, n.flashesPerMinute);
    EXPECT_GE(b.f, kLeastPooledF);
    EXPECT_LE(1.0 - b.precision, kMostOffBeatShare);
    EXPECT_LE(std::fabs(b.medianOffsetMs), kMostMedianOffsetMs);
    EXPECT_LT(n.flashesPerMinute, kMostNoBeatFlashesPerMinute);
  }
}

}  // namespace
