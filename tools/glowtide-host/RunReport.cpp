#include "RunReport.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include <json/json.h>

#include "BridgeClient.h"
#include "BridgeRecord.h"
#include "FlashingBlocks.h"
#include "GivenStream.h"
#include "Picture.h"
#include "RunPictures.h"
#include "RunStats.h"
#include "StreamStats.h"
#include "WireTap.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point origin, Clock::time_point t) {
  return std::chrono::duration<double>(t - origin).count();
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// What the plug-in's pacing did, from its log line at the stop ("N sent, N
// superseded, N expired, N dropped at the stop."); empty when it logged none.
std::string PacingOfLog(const std::string& logPath) {
  static const std::string kMark = "Light requests paced: ";
  std::ifstream log(logPath);
  std::string line, found;
  while (std::getline(log, line)) {
    const size_t at = line.find(kMark);
    // A later line replaces an earlier one, so the last in the log counts.
    if (at != std::string::npos) found = line.substr(at + kMark.size());
  }
  return found;
}

// When each beat flash reached the bridge, seconds of the run. The emulated
// bridge stamps each request as it arrives; a given bridge shows nothing, so
// there it is when its answer came back.
std::vector<double> FlashArrivals(const ChosenBridge& bridge,
                                  const std::vector<Exchange>& exchanges, Clock::time_point t0) {
  std::vector<double> arrivals;
  if (bridge.emulator) {
    for (const hue::Request& r : bridge.emulator->Requests()) {
      if (r.method == "PUT" && !LightOfStatePath(r.path).empty() && IsBeatFlash(r.body))
        arrivals.push_back(Since(t0, r.arrival));
    }
  } else {
    for (const Exchange& e : exchanges) {
      // Failed transfers are left out. e.end needs no Since, because the tap was enabled with t0
      // and its times are already seconds of the run.
      if (e.method == "PUT" && !e.Failed() && !LightOfStatePath(e.path).empty() &&
          IsBeatFlash(e.body))
        arrivals.push_back(e.end);
    }
  }
  std::sort(arrivals.begin(), arrivals.end());
  return arrivals;
}

}  // namespace

// The braces fill RunPaths by position, so the order here must be the order of its fields. Play
// builds the video's path itself, and glowtide.mp4 must stay the same in both.
RunPaths PathsIn(const std::string& outDir) {
  return {outDir + "/glowtide.log", outDir + "/frames.png", outDir + "/lights.png",
          outDir + "/bridge.json", outDir + "/glowtide.mp4"};
}

int Report(const RunOptions& options, const AudioTrack& track, ChosenBridge& bridge,
           const RunSettings& settings, const LoadedPlugin& plugin, const PlayResult& play,
           const RunPaths& paths, int logLines) {
  // What happened.
  std::vector<Exchange> exchanges = wiretap::Exchanges();
  const bool tapped = wiretap::Seen();
  std::vector<double> beats = BeforeTheStop(BeatTimes(exchanges), play.stopCalled);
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
  if (bridge.emulator) {
    offset = Since(bridge.emulator->Origin(), play.t0);
    for (hue::Change c : bridge.emulator->Timeline()) {
      c.time -= offset;
      changes.push_back(c);
    }
  } else {
    // A real bridge shows nothing of what it did; replay what it was sent
    // through the same rules the emulated bridge applies.
    std::map<std::string, hue::LightTrack> tracks;
    std::map<std::string, hue::LightType> types;
    for (const hue::LightInfo& info : bridge.lights) {
      tracks[info.id].from = tracks[info.id].to = info.initial;
      types[info.id] = hue::LightTypeOf(info.type);
    }
    for (const Exchange& e : exchanges) {
      std::string id = LightOfStatePath(e.path);
      if (e.method != "PUT" || id.empty() || !tracks.count(id) || e.Failed()) continue;
      hue::StateAnswer applied = hue::ApplyStateBody(tracks[id], types[id], id, e.body, e.start);
      if (applied.changed) changes.push_back(applied.change);
    }
  }

  StreamSummary streamed;
  if (bridge.emulator && bridge.streaming) {
    streamed = SummariseStream(bridge.emulator->StreamMessages(), play.t0, track.beats,
                               static_cast<double>(options.blockFrames) / track.sampleRate);
    // The flashes that reached the lights are the stream's, not requests.
    beats.insert(beats.end(), streamed.flashes.begin(), streamed.flashes.end());
    std::sort(beats.begin(), beats.end());
  }

  const double audioSeconds = track.Seconds();
  const double endTime = std::max(play.stopSent + 3.5, audioSeconds + 0.5);
  TimelineInput timeline;
  timeline.lights = bridge.lights;
  timeline.changes = changes;
  timeline.endTime = endTime;
  timeline.flashes = beats;
  timeline.musicBeats = track.beats;
  GivenStream given;
  if (bridge.streaming && !bridge.emulator) {
    given = StreamOfExchanges(exchanges, endTime);
    given.frames = StreamFramesOfLog(paths.log);
    if (given.Streamed()) {
      timeline.unseenLights = given.lights;
      timeline.unseenFrom = given.from;
      timeline.unseenTo = given.to;
    }
  }
  timeline.title = "Glowtide lights: " + track.title;
  timeline.subtitle = std::string(bridge.emulator ? "as the " : "as sent to the ") + bridge.words +
                      (bridge.emulator ? " applied them" : "") +
                      "; the plug-in started at 0 s and stopped at " + Fixed(play.stopCalled, 1) +
                      " s";
  std::string pngError;
  bool timelineWritten = WritePng(paths.timeline, DrawTimeline(timeline), &pngError);
  if (!timelineWritten) std::fprintf(stderr, "glowtide-host: %s\n", pngError.c_str());
  bool sheetWritten = false;
  if (!play.shots.empty()) {
    sheetWritten =
        WritePng(paths.sheet, DrawContactSheet(play.shots, 4, 2, "Glowtide frames: " + track.title),
                 &pngError);
    if (!sheetWritten) std::fprintf(stderr, "glowtide-host: %s\n", pngError.c_str());
  }

  // The record of the bridge. A given bridge shows only what went over the
  // wire, so its record holds the exchanges, with the user name masked.
  const size_t applied = changes.size();
  Json::Value record;
  record["bridge"] = bridge.address;
  record["emulated"] = bridge.emulator != nullptr;
  record["startSent"] = play.startSent;
  record["stopCalled"] = play.stopCalled;
  record["requests"] = bridge.emulator ? RequestsJson(bridge.emulator->Requests(), offset)
                                       : ExchangesJson(exchanges);
  record["timeline"] = TimelineJson(changes);
  Json::Value musicBeats(Json::arrayValue);
  for (double b : track.beats) musicBeats.append(b);
  record["musicBeats"] = musicBeats;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = " ";
  std::ofstream(paths.record) << Json::writeString(builder, record) << "\n";
  const std::vector<double> flashArrivals =
      BeforeTheStop(FlashArrivals(bridge, exchanges, play.t0), play.stopCalled);
  if (bridge.emulator) bridge.emulator->Stop();

  // The summary.
  std::printf("Glowtide run: %s, %.1f s at %d Hz; %s\n", track.title.c_str(), track.Seconds(),
              track.sampleRate, bridge.words.c_str());
  std::printf("blocks:    %ld of %d frames, at the audio's pace on their own thread\n", play.blocks,
              options.blockFrames);
  std::printf("frames:    %ld rendered (%.1f per second)\n", play.frames,
              play.stopCalled > 0.0 ? play.frames / play.stopCalled : 0.0);
  if (track.beats.empty()) {
    std::printf("beats:     %zu beat flashes sent\n", beats.size());
  } else {
    std::printf("beats:     %zu beat flashes sent, %zu beats in the music\n", beats.size(),
                track.beats.size());
  }
  if (tapped) {
    std::printf("requests:  %zu sent (%d PUT, %d GET)", exchanges.size(), puts, gets);
    if (bridge.emulator) std::printf(", %zu light changes applied by the bridge", applied);
    std::printf("\n");
    std::printf("latency:   median %s ms, 99th percentile %s ms\n",
                Fixed(Percentile(latencies, 50), 2).c_str(),
                Fixed(Percentile(latencies, 99), 2).c_str());
    const std::string types = DescribeErrorTypes(ErrorTypeCounts(exchanges));
    std::printf("errors:    %d (%d transfers failed, %d error answers from the bridge%s)\n",
                failed + errorAnswers, failed, errorAnswers,
                types.empty() ? "" : (": " + types).c_str());
  } else {
    std::printf("requests:  not observed (the module did not use the host's libcurl)\n");
  }
  const std::string pacing = PacingOfLog(paths.log);
  if (!pacing.empty()) std::printf("pacing:    %s\n", pacing.c_str());
  if (tapped || bridge.emulator) {
    const std::vector<double> causes =
        FlashingBlockTimes(track, options.blockFrames, play.times, settings.settings);
    const std::string lags = DescribeLags(LagsBehindCauses(causes, flashArrivals));
    if (lags.empty()) {
      std::printf("beat lag:  no beat flash reached the bridge\n");
    } else {
      std::printf("beat lag:  %s from the block to the bridge (%zu flashing blocks)\n",
                  lags.c_str(), causes.size());
    }
  }
  if (bridge.streaming && bridge.emulator) {
    std::printf("stream:    %zu frames (%.1f per second) to the entertainment area",
                streamed.frames, streamed.framesPerSecond);
    if (!streamed.lagsMs.empty()) {
      std::printf("; beat to light median %s ms, 99th percentile %s ms (%zu of %zu beats)",
                  Fixed(Percentile(streamed.lagsMs, 50), 1).c_str(),
                  Fixed(Percentile(streamed.lagsMs, 99), 1).c_str(), streamed.lagsMs.size(),
                  streamed.beats);
    }
    std::printf("\n");
  }
  if (bridge.streaming && !bridge.emulator) {
    if (!given.Streamed()) {
      std::printf("stream:    none: the bridge did not let the plug-in stream\n");
    } else {
      std::printf(
          "stream:    %s frames to the %zu lights of the entertainment area, %s s to %s s "
          "(the plug-in's count: the bridge shows nothing of the stream)\n",
          given.frames < 0 ? "?" : std::to_string(given.frames).c_str(), given.lights.size(),
          Fixed(given.from, 2).c_str(), Fixed(given.to, 2).c_str());
    }
  }
  {
    std::printf("settings:  %zu passed", settings.settings.size() + 2);
    if (plugin.refusedSettings) std::printf(", %d refused by the plug-in", plugin.refusedSettings);
    if (!settings.unused.empty())
      std::printf("; hueBridgeIP and hueBridgeUser of the file not used (use --bridge, --user)");
    std::printf("\n");
  }
  std::printf("pictures:  %s%s%s\n",
              sheetWritten
                  ? (paths.sheet + " (" + std::to_string(play.shots.size()) + " frames), ").c_str()
                  : "",
              timelineWritten ? paths.timeline.c_str() : "", (", " + paths.record).c_str());
  if (play.videoMade) {
    std::printf("video:     %s\n",
                play.videoWritten ? paths.video.c_str() : "ffmpeg failed; no video");
  } else if (options.video) {
    std::printf("video:     none (no ffmpeg on the PATH)\n");
  }
  std::printf("log:       %s (%d lines)\n", paths.log.c_str(), logLines);
  return timelineWritten ? 0 : 1;
}
