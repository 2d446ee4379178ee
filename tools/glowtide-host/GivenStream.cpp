#include "GivenStream.h"

#include <cstdlib>
#include <fstream>

#include "BridgeClient.h"
#include "protocol/BridgeAnswer.h"

namespace {

bool ToAGroup(const Exchange& e) { return e.path.find("/groups/") != std::string::npos; }

}  // namespace

GivenStream StreamOfExchanges(const std::vector<Exchange>& exchanges, double endTime) {
  GivenStream stream;
  std::vector<std::string> looked;
  for (const Exchange& e : exchanges) {
    if (!ToAGroup(e) || e.Failed()) continue;
    if (e.method == "GET") {
      const GroupAnswer area = ReadGroupAnswer(e.reply);
      if (area.type == "Entertainment") looked = area.lights;
      continue;
    }
    if (e.method != "PUT") continue;
    bridge::BridgeError refusal;
    if (e.body.find("\"active\":true") != std::string::npos &&
        !bridge::FirstError(e.reply, &refusal)) {
      stream.lights = looked;
      stream.from = e.end;
      stream.to = -1.0;
    } else if (e.body.find("\"active\":false") != std::string::npos && stream.Streamed()) {
      stream.to = e.start;
    }
  }
  if (stream.Streamed() && stream.to < 0.0) stream.to = endTime;
  return stream;
}

long StreamFramesOfLog(const std::string& logPath) {
  static const std::string kStream = "Streaming to entertainment area ";
  static const std::string kEnded = " ended: ";
  std::ifstream log(logPath);
  std::string line;
  long frames = -1;
  while (std::getline(log, line)) {
    const size_t at = line.find(kStream);
    if (at == std::string::npos) continue;
    const size_t ended = line.find(kEnded, at);
    if (ended == std::string::npos) continue;
    frames = std::strtol(line.c_str() + ended + kEnded.size(), nullptr, 10);
  }
  return frames;
}
