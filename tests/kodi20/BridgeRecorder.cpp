// The emulated bridge for the real-host test: it listens on 127.0.0.1, writes
// its address to a file once it answers, runs until its standard input closes
// (the test script holds the other end; a line "press" presses the link
// button), then writes every request it received
// as JSON, with the wall-clock time of its own start so the script can place
// the requests on the music's time line. The stream's frames are recorded
// too, each with its arrival, so that a streamed flash can be placed as well.
//
// With "https" last it serves HTTPS with a certificate of its own, as a
// bridge of the second generation does; else plain HTTP, as the first.
//
//   kodi_bridge_recorder ADDRESS_FILE RECORD_FILE [https]
#include <json/json.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "BridgeCertificate.h"
#include "BridgeRecord.h"
#include "HueEmulator.h"

namespace {

bool WriteFileAtomically(const std::string& path, const std::string& text) {
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial);
    out << text;
    if (!out.flush()) return false;
  }
  return std::rename(partial.c_str(), path.c_str()) == 0;
}

// Each decoded frame: its arrival in seconds from the bridge's start and its
// channels as [id, value, value, value].
Json::Value StreamFramesJson(const hue::HueEmulator& bridge) {
  Json::Value frames(Json::arrayValue);
  for (const StreamBridgeDouble::Message& message : bridge.StreamMessages()) {
    if (!message.decoded) continue;
    Json::Value frame(Json::objectValue);
    frame["time"] = std::chrono::duration<double>(message.arrival - bridge.Origin()).count();
    Json::Value channels(Json::arrayValue);
    for (const StreamChannel& channel : message.content.channels) {
      Json::Value values(Json::arrayValue);
      values.append(channel.id);
      for (uint16_t value : channel.values) values.append(value);
      channels.append(values);
    }
    frame["channels"] = channels;
    frames.append(frame);
  }
  return frames;
}

// The requests as glowtide-host records them, times from the bridge's start.
Json::Value RecordOf(const hue::HueEmulator& bridge, double startEpoch) {
  Json::Value record(Json::objectValue);
  record["startEpoch"] = startEpoch;
  record["requests"] = RequestsJson(bridge.Requests(), 0.0);
  record["streamFrames"] = StreamFramesJson(bridge);
  return record;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "https")) {
    std::cerr << "usage: kodi_bridge_recorder ADDRESS_FILE RECORD_FILE [https]\n";
    return 2;
  }
  hue::HueEmulator::Options options;
  if (argc == 4) {
    options.certificate = hue::BridgeCertificate::ForBridgeId(options.identity.bridgeId);
    if (!options.certificate) {
      std::cerr << "no certificate could be made for the emulated bridge\n";
      return 1;
    }
  }
  hue::HueEmulator bridge(options);
  std::string error;
  if (!bridge.Start(&error)) {
    std::cerr << "the emulated bridge did not start: " << error << "\n";
    return 1;
  }
  const double startEpoch =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
      bridge.Now();
  if (!WriteFileAtomically(argv[1], bridge.Address() + "\n" + bridge.User() + "\n" +
                                        bridge.ClientKey(bridge.User()) + "\n")) {
    std::cerr << "cannot write " << argv[1] << "\n";
    return 1;
  }
  // Blocks until the script closes the pipe or exits.
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "press") bridge.PressLinkButton();
  }
  bridge.Stop();
  Json::StreamWriterBuilder writer;
  writer["indentation"] = " ";
  if (!WriteFileAtomically(argv[2],
                           Json::writeString(writer, RecordOf(bridge, startEpoch)) + "\n")) {
    std::cerr << "cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
