// glowtide-bridge: the two things a user does before the plug-in works (pair
// with the bridge, choose the lights), and an emulated bridge to try them on.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BridgeAnnouncer.h"
#include "BridgeClient.h"
#include "DiscoverCommand.h"
#include "HueEmulator.h"
#include "PairCommand.h"
#include "protocol/BridgeAnswer.h"
#include "protocol/BridgePaths.h"
#include "protocol/UserMask.h"
#include "transport/BridgeAddress.h"

namespace {

const char kUsage[] =
    "usage: glowtide-bridge discover [--interface NAME] [--within SECONDS]\n"
    "       glowtide-bridge pair [--bridge ADDRESS] [--interface NAME] [--wait SECONDS]\n"
    "       glowtide-bridge lights --bridge ADDRESS --user NAME\n"
    "       glowtide-bridge areas --bridge ADDRESS --user NAME\n"
    "       glowtide-bridge emulate [--port PORT] [--plain]\n"
    "\n"
    "discover lists the bridges found by mDNS and SSDP on one interface (lo unless\n"
    "         --interface), each confirmed by its /api/config, within 5 s.\n"
    "pair     asks the bridge (found on lo, or --bridge) for a user name for the\n"
    "         plug-in and a client key for streaming, over HTTPS, and prints the\n"
    "         settings to enter. Press the round link button on the bridge when\n"
    "         asked; it is tried for 30 s (--wait). pair --help tells more.\n"
    "lights   lists the bridge's lights, to choose the settings activeLights,\n"
    "         dimmedLights and afterLights.\n"
    "areas    lists the bridge's entertainment areas and their lights.\n"
    "emulate  runs an emulated bridge on 127.0.0.1 to try the above; Enter presses\n"
    "         its link button, Ctrl-C stops it (emulate --help says more).\n"
    "\n"
    "ADDRESS is the bridge's IP address or host name, optionally with :PORT.\n";

const char kEmulateHelp[] =
    "usage: glowtide-bridge emulate [--port PORT] [--plain]\n"
    "\n"
    "Runs an emulated Hue bridge on 127.0.0.1 until Ctrl-C: a few lights of several\n"
    "types that fade between states, an entertainment area that streams, pairing\n"
    "through the link button (press Enter to press it; pairing is then open for\n"
    "30 s), and announcements by mDNS and SSDP for discover. It serves HTTPS with a\n"
    "certificate made at start, as every bridge since the first generation does,\n"
    "and prints its bridge id and certificate pin, the settings bridgeId and\n"
    "bridgeCertificate. Ctrl-C prints how many requests it answered.\n"
    "\n"
    "  --port PORT  listen on this port (default: any free one)\n"
    "  --plain      serve plain HTTP only, as a round first-generation bridge\n"
    "               (BSB001), which has no HTTPS\n"
    "  --help       print this\n";

// Status 1 means the command line was understood but the work failed. The message goes to stderr,
// so output piped from stdout holds no error text.
int Fail(const std::string& message) {
  std::fprintf(stderr, "glowtide-bridge: %s\n", message.c_str());
  return 1;
}

// Status 2 marks a mistake on the command line, apart from Fail's 1. An empty message prints the
// help text alone, as when no command was given.
int Usage(const std::string& message) {
  if (!message.empty()) std::fprintf(stderr, "glowtide-bridge: %s\n", message.c_str());
  std::fputs(kUsage, stderr);
  return 2;
}

// The keys keep their dashes ("--bridge"). An option that was not given has no entry, and each
// command decides for itself whether that is an error.
struct Arguments {
  std::string command;
  std::map<std::string, std::string> options;
};

// Reads argv[1] unchecked, so the caller must have made sure that argc is at least 2. An option
// given twice keeps its last value. On failure `out` may already hold the options before the bad
// one.
bool ParseArguments(int argc, char** argv, const std::vector<std::string>& allowed, Arguments* out,
                    std::string* error) {
  out->command = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string name = argv[i];
    bool known = false;
    for (const std::string& a : allowed) known = known || a == name;
    if (!known) {
      *error = "unknown option " + name + " for " + out->command;
      return false;
    }
    if (i + 1 >= argc) {
      *error = name + " needs a value";
      return false;
    }
    // Steps over the value, so that the loop's own increment lands on the next option name; the
    // check above guarantees that there is a value to take.
    out->options[name] = argv[++i];
  }
  return true;
}

std::string Unreachable(const std::string& address, const std::string& why) {
  return "cannot reach the bridge at " + address + ": " + why +
         "\n  Check the address (the bridge's IP address is in the Hue app under Settings >"
         " Bridges) and that this machine is on the same network.";
}

// A text that fills the width or exceeds it still gets one space, so neighbouring columns never
// run together.
std::string Pad(const std::string& text, size_t width) {
  return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// Ids 1, 2 and 3 give "1,2,3", the form the light settings take in the example command; no ids
// give an empty text.
std::string JoinIds(const std::vector<std::string>& ids) {
  std::string text;
  for (const std::string& id : ids) text += (text.empty() ? "" : ",") + id;
  return text;
}

// What "lights" and "areas" share: both options, checked, then the user's
// list `what` from the bridge, or the exit status after saying why not.
struct FetchedList {
  std::string address;
  std::string user;
  std::string body;
  // While this is false, `status` is the exit status to return and the message has already been
  // printed.
  bool fetched = false;
  int status = 0;
};

FetchedList FetchList(const Arguments& args, const std::string& what) {
  FetchedList list;
  if (!args.options.count("--bridge") || !args.options.count("--user")) {
    list.status = Usage(args.command + " needs --bridge ADDRESS and --user NAME");
    return list;
  }
  list.address = args.options.at("--bridge");
  list.user = args.options.at("--user");
  const std::string& address = list.address;
  if (!IsValidBridgeAddress(address)) {
    list.status = Usage("not a bridge address: " + address);
    return list;
  }
  bridge::HttpResult result =
      bridge::Exchange("GET", address, BridgeApiPath(list.user) + "/" + what, "");
  if (!result.reached) {
    list.status = Fail(Unreachable(address, result.error));
    return list;
  }
  bridge::BridgeError error;
  if (bridge::FirstError(result.body, &error)) {
    // The user name is the key to the bridge: never printed, not even as
    // the bridge's answer carries it.
    if (error.type == 1) {
      list.status =
          Fail("the bridge at " + address + " does not know the user given with --user" +
               " (unauthorized user). Pair first:\n  glowtide-bridge pair --bridge " + address);
    } else {
      list.status = Fail("the bridge at " + address + " refused: " +
                         MaskUserInText(error.description, BridgeApiPath(list.user)) + " (error " +
                         std::to_string(error.type) + ")");
    }
    return list;
  }
  list.body = result.body;
  list.fetched = true;
  return list;
}

// What to do with the list: settings examples made only of ids the bridge
// has, the first three flashing and the next two dimmed.
std::string LightListAdvice(const std::vector<bridge::Light>& lights, const std::string& address,
                            const std::string& user) {
  // Without a light the example below would set activeLights to nothing.
  if (lights.empty()) {
    return "The bridge at " + address + " has no lights yet: add them in the Hue app first.\n";
  }
  std::vector<std::string> active, dimmed;
  // The lights arrive sorted by id, so the lowest go first. Of ids 1 to 6, 1, 2 and 3 become
  // active, 4 and 5 dimmed, and the loop stops before 6.
  for (const bridge::Light& light : lights) {
    (active.size() < 3 ? active : dimmed).push_back(light.id);
    if (dimmed.size() == 2) break;
  }
  std::string example = "  glowtide-host --bridge " + address + " --user " + user +
                        " --set activeLights=" + JoinIds(active);
  // With three lights or fewer none is left to dim, and the option is left out rather than given
  // empty.
  if (!dimmed.empty()) example += " --set dimmedLights=" + JoinIds(dimmed);
  return std::to_string(lights.size()) + (lights.size() == 1 ? " light" : " lights") +
         ". Give their ids to the settings activeLights (flash on the beat),\n"
         "dimmedLights (dimmed while playing) and afterLights (lit when it stops), e.g.\n" +
         example + "\n";
}

// The settings that stream to the first area with lights, ready to paste.
std::string AreaAdvice(const std::vector<bridge::Area>& areas, const std::string& address,
                       const std::string& user) {
  for (const bridge::Area& area : areas) {
    if (area.lights.empty()) continue;
    return "To stream to " + area.name +
           " (with the client key pairing printed), give the settings useStreaming,\n"
           "entertainmentArea and activeLights, e.g.\n  glowtide-host --bridge " +
           address + " --user " + user +
           " --set useStreaming=true --set entertainmentArea=" + area.id +
           " --set activeLights=" + JoinIds(area.lights) + " --set bridgeClientKey=KEY\n";
  }
  return "";
}

// There is no default label, so a compiler that warns about unhandled enumerators points here when
// Kind gains one.
std::string SwitchText(const bridge::Light& light) {
  switch (light.kind) {
    case bridge::Light::Kind::On: return "on";
    case bridge::Light::Kind::Off: return "off";
    case bridge::Light::Kind::Invalid: break;
  }
  return "?";
}

// The table goes to stdout and the advice to stderr, so the list can be piped on without the
// advice.
int Lights(const Arguments& args) {
  const FetchedList list = FetchList(args, "lights");
  if (!list.fetched) return list.status;
  const std::string& address = list.address;
  std::vector<bridge::Light> lights;
  std::string why;
  if (!bridge::ParseLightList(list.body, &lights, &why)) {
    return Fail("cannot read the light list of the bridge at " + address + ": " + why);
  }
  // The starting widths are the headings plus two spaces: "ID" makes 4, "NAME" and "TYPE" make 6.
  // The loop widens them to the longest entry plus two. The fixed columns follow the same rule:
  // "REACHABLE" makes 11 and "off" makes 5.
  size_t idWidth = 4, nameWidth = 6, typeWidth = 6;
  for (const bridge::Light& light : lights) {
    idWidth = std::max(idWidth, light.id.size() + 2);
    nameWidth = std::max(nameWidth, light.name.size() + 2);
    typeWidth = std::max(typeWidth, light.type.size() + 2);
  }
  std::string out = Pad("ID", idWidth) + Pad("NAME", nameWidth) + Pad("TYPE", typeWidth) +
                    Pad("REACHABLE", 11) + Pad("ON", 5) + "COLOUR\n";
  for (const bridge::Light& light : lights) {
    out += Pad(light.id, idWidth) + Pad(light.name, nameWidth) + Pad(light.type, typeWidth) +
           Pad(light.reachable ? "yes" : "no", 11) + Pad(SwitchText(light), 5) +
           bridge::DescribeColour(light) + "\n";
  }
  // fputs, not printf: the text holds names from the bridge, and a percent sign in one must not be
  // read as a format.
  std::fputs(out.c_str(), stdout);
  std::fputs(LightListAdvice(lights, address, list.user).c_str(), stderr);
  return 0;
}

int Areas(const Arguments& args) {
  const FetchedList list = FetchList(args, "groups");
  if (!list.fetched) return list.status;
  const std::string& address = list.address;
  std::vector<bridge::Area> areas;
  std::string why;
  if (!bridge::ParseAreas(list.body, &areas, &why)) {
    return Fail("cannot read the groups of the bridge at " + address + ": " + why);
  }
  // A bridge may keep its areas only in the newer API, which streams too.
  const bool newerApi = areas.empty();
  if (newerApi) areas = bridge::NewerApiAreas(address, list.user);
  if (areas.empty()) {
    std::fprintf(stderr,
                 "The bridge at %s has no entertainment area. Make one in the Hue app under\n"
                 "Settings > Entertainment areas.\n",
                 address.c_str());
    return 0;
  }
  size_t idWidth = 4, nameWidth = 6;
  for (const bridge::Area& area : areas) {
    idWidth = std::max(idWidth, area.id.size() + 2);
    nameWidth = std::max(nameWidth, area.name.size() + 2);
  }
  std::string out = Pad("ID", idWidth) + Pad("NAME", nameWidth) + Pad("STREAMING", 11) + "LIGHTS\n";
  for (const bridge::Area& area : areas) {
    out += Pad(area.id, idWidth) + Pad(area.name, nameWidth) +
           Pad(area.streaming ? "yes" : "no", 11) + JoinIds(area.lights) + "\n";
  }
  std::fputs(out.c_str(), stdout);
  std::fprintf(
      stderr, "%zu entertainment area%s%s.\n", areas.size(), areas.size() == 1 ? "" : "s",
      newerApi ? ", kept in the bridge's newer API only: give entertainmentArea the id" : "");
  std::fputs(AreaAdvice(areas, address, list.user).c_str(), stderr);
  return 0;
}

int Emulate(const Arguments& args, bool plain) {
  hue::HueEmulator::Options options;
  if (!plain) {
    options.certificate = hue::BridgeCertificate::ForBridgeId(options.identity.bridgeId);
    if (!options.certificate) return Fail("cannot make the emulated bridge's certificate");
  }
  if (args.options.count("--port")) {
    char* end = nullptr;
    long port = std::strtol(args.options.at("--port").c_str(), &end, 10);
    if (*end != '\0' || port < 1 || port > 65535) return Usage("--port takes a port number");
    options.port = static_cast<int>(port);
  }
  // Signals are taken by sigwait below, not by the server's threads.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  hue::HueEmulator emulated(options);
  std::string error;
  if (!emulated.Start(&error)) return Fail(error);
  std::printf("Emulated bridge on %s, user %s\n", emulated.Address().c_str(),
              emulated.User().c_str());
  if (plain) {
    std::printf("Plain HTTP only, model %s: a first-generation bridge.\n",
                emulated.Identity().modelId.c_str());
  } else {
    std::printf("HTTPS, bridge id %s, certificate %s\n", emulated.Identity().bridgeId.c_str(),
                emulated.CertificatePin().c_str());
  }
  BridgeAnnouncer announcer;  // so that `discover` finds it
  if (!announcer.Start(emulated.Identity(), emulated.Address(), &error))
    std::printf("Not announced by mDNS and SSDP: %s\n", error.c_str());
  std::printf("Press Enter to press its link button; Ctrl-C stops it.\n");
  std::fflush(stdout);
  std::thread([&emulated] {
    std::string line;
    while (std::getline(std::cin, line)) {
      emulated.PressLinkButton();
      std::printf("Link button pressed: pairing is open for 30 s.\n");
      std::fflush(stdout);
    }
  }).detach();
  int signal = 0;
  sigwait(&stop, &signal);
  std::printf("%zu requests answered.\n", emulated.RequestCount());
  emulated.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("");
  std::string command = argv[1];
  if (command == "-h" || command == "--help" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  Arguments args;
  std::string error;
  if (command == "discover") return DiscoverCommand(argc, argv);
  if (command == "pair") return PairCommand(argc, argv);
  if (command == "lights") {
    if (!ParseArguments(argc, argv, {"--bridge", "--user"}, &args, &error)) return Usage(error);
    return Lights(args);
  }
  if (command == "areas") {
    if (!ParseArguments(argc, argv, {"--bridge", "--user"}, &args, &error)) return Usage(error);
    return Areas(args);
  }
  if (command == "emulate") {
    // Its flags take no value: taken out before the options that do.
    std::vector<char*> rest(argv, argv + argc);
    bool plain = false;
    for (auto it = rest.begin() + 2; it != rest.end();) {
      const std::string word = *it;
      if (word == "-h" || word == "--help") {
        std::fputs(kEmulateHelp, stdout);
        return 0;
      }
      if (word == "--plain") {
        plain = true;
        it = rest.erase(it);
      } else {
        ++it;
      }
    }
    if (!ParseArguments(static_cast<int>(rest.size()), rest.data(), {"--port"}, &args, &error))
      return Usage(error);
    return Emulate(args, plain);
  }
  return Usage("unknown command " + command);
}
