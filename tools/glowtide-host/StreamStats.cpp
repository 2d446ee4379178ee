#include "StreamStats.h"

#include <algorithm>
#include <cmath>
#include <map>

StreamSummary SummariseStream(const std::vector<StreamBridgeDouble::Message>& messages,
                              std::chrono::steady_clock::time_point t0,
                              const std::vector<double>& musicBeats, double blockSeconds) {
  StreamSummary summary;
  std::vector<double> arrivals;
  std::map<uint16_t, double> lastLevel;
  for (const StreamBridgeDouble::Message& message : messages) {
    if (!message.decoded) continue;
    const double t = std::chrono::duration<double>(message.arrival - t0).count();
    arrivals.push_back(t);
    const bool flash = RaisesAFlash(message, &lastLevel);
    if (flash) summary.flashes.push_back(t);
  }
  summary.frames = arrivals.size();
  if (arrivals.size() < 2) return summary;
  summary.framesPerSecond = (arrivals.size() - 1) / (arrivals.back() - arrivals.front());
  for (double beat : musicBeats) {
    // The audio is handed over at its own pace from 0 s of the run, one
    // block at a time: the beat leaves with the block that holds it.
    const double handOver = std::floor(beat / blockSeconds) * blockSeconds;
    if (handOver < arrivals.front() || handOver > arrivals.back()) continue;
    ++summary.beats;
    auto flash = std::lower_bound(summary.flashes.begin(), summary.flashes.end(), handOver);
    if (flash != summary.flashes.end() && *flash - handOver <= kLongestLag) {
      summary.lagsMs.push_back((*flash - handOver) * 1000.0);
    }
  }
  return summary;
}
