// bench_stream_death: how long a session that streams to the emulated bridge
// takes to notice each way its stream can die, from the moment it dies to
// the session's line that the lights go on over REST; and how long a
// handshake takes with a stream port that opens 100 ms after it starts.
//
//   bench_stream_death [--runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HueEmulator.h"
#include "StreamBridgeDouble.h"
#include "protocol/BridgePaths.h"
#include "session/Session.h"
#include "transport/CurlExchange.h"
#include "transport/DtlsStream.h"
#include "transport/FrameStreamer.h"
#include "transport/StreamWatch.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

enum class Ending { kTakenOver, kFlagOff, kBridgeSilent };

const char* NameOf(Ending ending) {
  switch (ending) {
    case Ending::kTakenOver: return "another program takes the area";
    case Ending::kFlagOff: return "the bridge's stream flag goes off";
    case Ending::kBridgeSilent: return "the bridge stops answering";
  }
  return "";
}

bool SetStream(CurlExchange& exchange, const hue::HueEmulator& bridge, const std::string& user,
               bool active) {
  BridgeRequest request;
  request.host = bridge.Address();
  request.path = GroupPath(user, "2");
  request.body = std::string("{\"stream\":{\"active\":") + (active ? "true" : "false") + "}}";
  return exchange.Perform(request, Clock::now() + 5s).completed;
}

// Milliseconds from the end to the line, or a negative number when none came.
// `phase` places the end within the watch's round of checks.
double NoticeMs(Ending ending, std::chrono::milliseconds phase) {
  hue::HueEmulator::Options options;
  options.host = OwnLoopbackAddress();
  options.anyUser = true;
  hue::HueEmulator bridge(options);
  if (!bridge.Start()) return -1;
  std::mutex mutex;
  Clock::time_point said{};
  Session session([&](const std::string& line) {
    if (line.find(" stopped: ") == std::string::npos) return;
    std::lock_guard<std::mutex> guard(mutex);
    if (said == Clock::time_point{}) said = Clock::now();
  });
  session.SeedDefaultLightLists();
  auto set = [&](const char* key, const std::string& value) {
    session.SetSetting(key, value.c_str());
  };
  set("hueBridgeIP", bridge.Address());
  set("hueBridgeUser", bridge.User());
  set("bridgeClientKey", bridge.ClientKey(bridge.User()));
  set("entertainmentArea", "2");
  const unsigned char on = 1;
  session.SetSetting("useStreaming", &on);
  session.Start();
  if (!session.Streaming()) return -1;
  std::this_thread::sleep_for(phase);

  CurlExchange other;
  const Clock::time_point ended = Clock::now();
  switch (ending) {
    case Ending::kTakenOver: SetStream(other, bridge, "another-program", true); break;
    case Ending::kFlagOff: SetStream(other, bridge, bridge.User(), false); break;
    case Ending::kBridgeSilent: bridge.SetBehaviour(hue::Behaviour::NeverAnswer); break;
  }
  const Clock::time_point giveUp = ended + 10s;
  double noticed = -1;
  while (Clock::now() < giveUp) {
    {
      std::lock_guard<std::mutex> guard(mutex);
      if (said != Clock::time_point{}) {
        noticed = std::chrono::duration<double, std::milli>(said - ended).count();
        break;
      }
    }
    std::this_thread::sleep_for(1ms);
  }
  session.Stop();
  return noticed;
}

void Report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  if (ms.empty() || ms.front() < 0) {
    std::printf("%-48s not noticed in 10 s\n", what);
    return;
  }
  std::printf("%-48s median %7.1f ms  worst %7.1f ms  (%zu runs)\n", what, ms[ms.size() / 2],
              ms.back(), ms.size());
}

// The stream port closes and nothing opens it again: the host answers the
// next frame "port unreachable". Milliseconds to the watch's word.
double PortClosedNoticeMs() {
  hue::HueEmulator::Options options;
  options.host = OwnLoopbackAddress();
  hue::HueEmulator bridge(options);
  if (!bridge.Start()) return -1;
  CurlExchange exchange;
  if (!SetStream(exchange, bridge, bridge.User(), true)) return -1;
  const std::string key = "0123456789abcdef0123456789abcdef";
  const std::string address = OwnLoopbackAddress();
  StreamBridgeDouble port(bridge.User(), key, address, kDtlsStreamPort);
  DtlsStreamSettings settings;
  settings.host = address;
  settings.identity = bridge.User();
  settings.clientKey = key;
  DtlsStream stream;
  std::string reason;
  if (!port.Listening() || !stream.Open(settings, &reason)) return -1;
  FrameStreamer frames;
  frames.Start(
      FrameStreamerSettings(),
      [](Clock::time_point, StreamChannel* out, size_t) {
        out[0] = {1, {1, 2, 3}};
        return size_t{1};
      },
      [&](const uint8_t* message, size_t size) { return stream.Send(message, size); });
  std::mutex mutex;
  Clock::time_point said{};
  StreamWatchSettings watching;
  watching.check.host = bridge.Address();
  watching.check.path = GroupPath(bridge.User(), "2");
  watching.user = bridge.User();
  StreamWatch watch;
  watch.Start(
      watching,
      [&] {
        const StreamFault fault = stream.Fault();
        return fault == StreamFault::kNone ? std::string() : DescribeStreamFault(fault);
      },
      [&](const StreamDeath&) {
        std::lock_guard<std::mutex> guard(mutex);
        said = Clock::now();
      });
  std::this_thread::sleep_for(300ms);
  const Clock::time_point ended = Clock::now();
  port.Release();
  double noticed = -1;
  while (Clock::now() < ended + 10s) {
    {
      std::lock_guard<std::mutex> guard(mutex);
      if (said != Clock::time_point{}) {
        noticed = std::chrono::duration<double, std::milli>(said - ended).count();
        break;
      }
    }
    std::this_thread::sleep_for(1ms);
  }
  watch.Stop();
  frames.Stop();
  return noticed;
}

double LateHandshakeMs(std::string* reason) {
  const std::string address = OwnLoopbackAddress();
  std::unique_ptr<StreamBridgeDouble> late;
  std::thread opening([&] {
    std::this_thread::sleep_for(100ms);
    late = std::make_unique<StreamBridgeDouble>("bench-user", "0123456789abcdef0123456789abcdef",
                                                address, kDtlsStreamPort);
  });
  DtlsStreamSettings settings;
  settings.host = address;
  settings.identity = "bench-user";
  settings.clientKey = "0123456789abcdef0123456789abcdef";
  DtlsStream stream;
  const Clock::time_point began = Clock::now();
  const bool opened = stream.Open(settings, reason);
  const double took = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
  opening.join();
  return opened ? took : -took;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  }
  CurlLibrary curl;
  std::printf("Time to notice a dead stream (to the line saying the lights go over REST):\n");
  {
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) ms.push_back(PortClosedNoticeMs());
    Report("the stream port closes (port unreachable)", ms);
  }
  for (Ending ending : {Ending::kTakenOver, Ending::kFlagOff, Ending::kBridgeSilent}) {
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
      // Spread over one round of checks (750 ms), so the worst case shows.
      ms.push_back(NoticeMs(ending, std::chrono::milliseconds(100 + 750 * run / runs)));
    }
    Report(NameOf(ending), ms);
  }
  std::printf("Handshake with a stream port that opens 100 ms after the first try:\n");
  for (int run = 0; run < runs; ++run) {
    std::string reason;
    const double ms = LateHandshakeMs(&reason);
    if (ms >= 0) {
      std::printf("  open after %.1f ms\n", ms);
    } else {
      std::printf("  failed after %.1f ms: %s\n", -ms, reason.c_str());
    }
  }
  return 0;
}
