// The tools as a user runs them: glowtide-host plays a short stretch of the
// demo track through the built module against the emulated bridge, and both
// tools fail clearly when the module, the audio or the bridge is not there.
// Every bridge here listens on 127.0.0.1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BridgeCertificate.h"
#include "CaseName.h"
#include "GlContext.h"
#include "HueEmulator.h"
#include "RefusingAddress.h"
#include "RunStats.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A bridge as the tools meet it: HTTPS, with a certificate of its own.
hue::HueEmulator::Options OverHttps(hue::HueEmulator::Options options = {}) {
  options.certificate = hue::BridgeCertificate::ForBridgeId(options.identity.bridgeId);
  return options;
}

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Scratch(const std::string& name) {
  std::string dir = std::string(GLOWTIDE_TEST_OUTPUT_DIR) + "/tools_host_run/" + name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Runs a tool with standard input from /dev/null and both outputs kept.
Result RunTool(const std::string& scratch, std::vector<std::string> args) {
  const std::string outPath = scratch + "/stdout.txt", errPath = scratch + "/stderr.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Result result;
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

// The first number after "<key>:" at the start of a summary line.
long SummaryNumber(const std::string& summary, const std::string& key) {
  std::smatch match;
  std::regex line("(^|\n)" + key + ":\\s+(\\d+)");
  if (!std::regex_search(summary, match, line)) return -1;
  return std::stol(match[2]);
}

Json::Value ReadJson(const std::string& path) {
  Json::Value root;
  Json::Reader reader;
  EXPECT_TRUE(reader.parse(ReadFile(path), root, false)) << path;
  return root;
}

struct Expected {
  const char* light;
  const char* body;
};

void ExpectRequests(const Json::Value& requests, size_t first,
                    const std::vector<Expected>& expected, const std::string& user) {
  ASSERT_GE(requests.size(), first + expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Json::Value& r = requests[static_cast<Json::ArrayIndex>(first + i)];
    EXPECT_EQ(r["method"].asString(), "PUT") << i;
    EXPECT_EQ(r["path"].asString(), "/api/" + user + "/lights/" + expected[i].light + "/state")
        << i;
    EXPECT_EQ(r["body"].asString(), expected[i].body) << i;
  }
}

class HostRun : public ::testing::Test {
 protected:
  const std::string host = GLOWTIDE_HOST_TOOL;
  const std::string bridgeTool = GLOWTIDE_BRIDGE_TOOL;
};

TEST_F(HostRun, PlaysTheDemoAgainstTheEmulatedBridge) {
  const std::string dir = Scratch("demo");
  const std::string out = dir + "/out";
  Result run = RunTool(dir, {host, "--duration", "6", "--frames", "6", "--no-video", "--out", out});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");  // no terminal: nothing but the summary

  Json::Value record = ReadJson(out + "/bridge.json");
  const Json::Value& requests = record["requests"];
  const std::string user = "glowtideEmulatorUser";
  const std::string address = record["bridge"].asString();
  EXPECT_EQ(address.rfind("127.0.0.1:", 0), 0u) << address;

  // The prior state is read, then the start scene comes before anything else:
  // the active lights on and coloured, the dimmed lights on and dimmed.
  ASSERT_GE(requests.size(), 11u);
  EXPECT_EQ(requests[0]["method"].asString(), "GET");
  EXPECT_EQ(requests[0]["path"].asString(), "/api/" + user + "/lights");
  const std::string on = R"({"on":true})", off = R"({"on":false})";
  const std::string start = R"({"bri":75,"hue":46920,"sat":255,"transitiontime":30})";
  const std::string dim = R"({"bri":10,"hue":65280,"sat":255,"transitiontime":30})";
  ExpectRequests(requests, 1,
                 {{"1", on.c_str()},
                  {"2", on.c_str()},
                  {"3", on.c_str()},
                  {"1", start.c_str()},
                  {"2", start.c_str()},
                  {"3", start.c_str()},
                  {"4", on.c_str()},
                  {"5", on.c_str()},
                  {"4", dim.c_str()},
                  {"5", dim.c_str()}},
                 user);

  // The stop scene comes last: active and dimmed lights off, the after light on
  // in its colour.
  const std::string after = R"({"bri":25,"hue":65280,"sat":255,"transitiontime":30})";
  ASSERT_GE(requests.size(), 19u);
  ExpectRequests(requests, requests.size() - 7,
                 {{"1", off.c_str()},
                  {"2", off.c_str()},
                  {"3", off.c_str()},
                  {"4", off.c_str()},
                  {"5", off.c_str()},
                  {"4", on.c_str()},
                  {"4", after.c_str()}},
                 user);
  const double stopCalled = record["stopCalled"].asDouble();
  for (Json::ArrayIndex i = requests.size() - 7; i < requests.size(); ++i) {
    EXPECT_GE(requests[i]["time"].asDouble(), stopCalled);
  }

  // Beat flashes come while the music plays, each just after one of its kicks.
  std::vector<Exchange> exchanges;
  for (const Json::Value& r : requests) {
    Exchange e;
    e.start = r["time"].asDouble();
    e.method = r["method"].asString();
    e.path = r["path"].asString();
    e.body = r["body"].asString();
    exchanges.push_back(e);
  }
  std::vector<double> flashes = BeatTimes(exchanges);
  EXPECT_GE(flashes.size(), 6u);  // of the twelve kicks in six seconds
  std::vector<double> kicks;
  for (const Json::Value& b : record["musicBeats"]) kicks.push_back(b.asDouble());
  ASSERT_EQ(kicks.size(), 12u);
  // A flash on a predicted beat goes at the beat's frame as the tracker
  // places it, which may be a few milliseconds ahead of the kick (and, once
  // the transport measures its latency, that much earlier still): with a
  // budget that has room for it at once, it reaches the bridge that early.
  const double leadSeconds = 0.02;
  for (double flash : flashes) {
    bool afterAKick = false;
    for (double kick : kicks) {
      afterAKick = afterAKick || (flash >= kick - leadSeconds && flash < kick + 0.4);
    }
    EXPECT_TRUE(afterAKick) << "flash at " << flash << " s";
    EXPECT_LT(flash, stopCalled);
  }

  // The active lights show colour: the first effect after the start gives the
  // saturation that the start's fade, cut short by it, would have reached.
  for (const Json::Value& change : record["timeline"]) {
    if (change["light"].asString() != "1" || change["time"].asDouble() < 1.5) continue;
    if (!change["on"].asBool()) continue;
    EXPECT_GE(change["sat"].asInt(), 180) << "at " << change["time"].asDouble() << " s";
  }

  // The summary agrees with what the bridge recorded.
  size_t errors = 0;
  for (const Json::Value& r : requests) errors += r["error"].asBool() ? 1 : 0;
  EXPECT_EQ(SummaryNumber(run.out, "requests"), static_cast<long>(requests.size())) << run.out;
  EXPECT_EQ(SummaryNumber(run.out, "beats"), static_cast<long>(flashes.size())) << run.out;
  EXPECT_EQ(SummaryNumber(run.out, "errors"), static_cast<long>(errors)) << run.out;
  EXPECT_EQ(errors, 0u);
  EXPECT_NE(run.out.find(std::to_string(record["timeline"].size()) + " light changes applied"),
            std::string::npos)
      << run.out;
  long blocks = SummaryNumber(run.out, "blocks");
  EXPECT_EQ(blocks, static_cast<long>(std::ceil(6.0 * 44100 / 2205)));
  long frames = SummaryNumber(run.out, "frames");
  EXPECT_GT(frames, 6 * 60 / 2);  // loose: a loaded machine drops frames
  EXPECT_LE(frames, 6 * 60 + 2);

  RgbaImage picture;
  std::string error;
  ASSERT_TRUE(ReadPng(out + "/lights.png", &picture, &error)) << error;
  EXPECT_EQ(picture.width, 1280);
  EXPECT_GT(picture.height, 300);
  ASSERT_TRUE(ReadPng(out + "/frames.png", &picture, &error)) << error;
  EXPECT_GT(picture.width, 4 * 320);
  EXPECT_GT(picture.height, 2 * 180);
  std::string log = ReadFile(out + "/glowtide.log");
  EXPECT_NE(log.find("cURL cleaned up."), std::string::npos);
}

TEST_F(HostRun, DrivesAGivenBridgeInstead) {
  hue::HueEmulator bridge(OverHttps());
  ASSERT_TRUE(bridge.Start());
  const std::string dir = Scratch("given-bridge");
  const std::string out = dir + "/out";
  // A settings file as a media centre keeps it; its bridge address is not the
  // one given on the command line, and must not be used.
  std::ofstream(dir + "/settings.xml") << "<settings version=\"2\">\n"
                                          "  <setting id=\"hueBridgeIP\">127.0.0.1:1</setting>\n"
                                          "  <setting id=\"activeLights\">2</setting>\n"
                                          "</settings>\n";
  Result run = RunTool(dir, {host, "--bridge", bridge.Address(), "--user", bridge.User(),
                             "--duration", "2", "--frames", "2", "--no-video", "--settings",
                             dir + "/settings.xml", "--set", "dimmedLights=", "--out", out});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("hueBridgeIP and hueBridgeUser of the file not used"), std::string::npos);
  EXPECT_EQ(SummaryNumber(run.out, "errors"), 0) << run.out;
  // The host asked for the light list once before the plug-in started.
  std::vector<hue::Request> requests = bridge.Requests();
  EXPECT_EQ(SummaryNumber(run.out, "requests") + 1, static_cast<long>(requests.size())) << run.out;
  // The record of a given bridge: every exchange with its answer, and the
  // user name nowhere.
  const std::string recordText = ReadFile(out + "/bridge.json");
  EXPECT_EQ(recordText.find(bridge.User()), std::string::npos);
  Json::Value record = ReadJson(out + "/bridge.json");
  EXPECT_FALSE(record["emulated"].asBool());
  ASSERT_EQ(record["requests"].size() + 1, requests.size());
  EXPECT_EQ(record["requests"][0]["path"].asString(), "/api/***/lights");
  EXPECT_EQ(record["requests"][1]["answer"].asString(), requests[2].answer);
  RgbaImage picture;
  std::string error;
  EXPECT_TRUE(ReadPng(out + "/lights.png", &picture, &error)) << error;
  // The settings reached the plug-in: only light 2 is active, none dimmed;
  // and light 2 was driven, so that the check saw requests at all.
  int toActive = 0;
  for (const hue::Request& r : requests) {
    if (r.method != "PUT") continue;
    const bool active = r.path.find("/lights/2/") != std::string::npos;
    toActive += active ? 1 : 0;
    EXPECT_TRUE(active || r.path.find("/lights/4/") != std::string::npos) << r.path;
  }
  EXPECT_GT(toActive, 0);
}

TEST_F(HostRun, SendsOnlyWhatTheLightsTake) {
  const std::string dir = Scratch("light-types");
  const std::string out = dir + "/out";
  // Light 7 is dimmable (no hue or sat), light 9 does not exist; the emulated
  // bridge would answer errors 6 and 3 for what they cannot take.
  Result run = RunTool(dir, {host, "--duration", "3", "--frames", "1", "--no-video", "--set",
                             "activeLights=7,9,1", "--set", "dimmedLights=6", "--out", out});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const Json::Value requests = ReadJson(out + "/bridge.json")["requests"];
  int toDimmable = 0;
  for (const Json::Value& r : requests) {
    const std::string path = r["path"].asString();
    EXPECT_FALSE(r["error"].asBool()) << path << " " << r["body"].asString();
    EXPECT_EQ(path.find("/lights/9/"), std::string::npos) << path;
    if (path.find("/lights/7/") == std::string::npos) continue;
    ++toDimmable;
    EXPECT_EQ(r["body"].asString().find("\"hue\""), std::string::npos) << r["body"].asString();
    EXPECT_EQ(r["body"].asString().find("\"sat\""), std::string::npos) << r["body"].asString();
  }
  EXPECT_GT(toDimmable, 4);  // it still follows the brightness
  const std::string log = ReadFile(out + "/glowtide.log");
  EXPECT_NE(log.find("Light 9 is not on the bridge: skipped."), std::string::npos);
  EXPECT_EQ(log.find("Light 7 is not on the bridge"), std::string::npos);
}

TEST_F(HostRun, APacedBridgeTakesOneCommandAtATime) {
  const std::string dir = Scratch("paced");
  const std::string out = dir + "/out";
  Result run = RunTool(dir, {host, "--duration", "1", "--frames", "1", "--no-video",
                             "--bridge-pace", "120", "--out", out});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("one command per 120 ms"), std::string::npos) << run.out;
  const Json::Value timeline = ReadJson(out + "/bridge.json")["timeline"];
  ASSERT_GE(timeline.size(), 3u);
  // Served one per pace: each change takes effect at its turn.
  for (Json::ArrayIndex i = 1; i < timeline.size(); ++i) {
    EXPECT_GE(timeline[i]["time"].asDouble() - timeline[i - 1]["time"].asDouble(), 0.119) << i;
  }
}

// Streaming to an emulated bridge whose area lives only in the newer API:
// the frames go in message format 2 and the bridge's record draws them on the
// lights the area's channels show.
TEST_F(HostRun, StreamsToAnAreaOfTheNewerApi) {
  const std::string dir = Scratch("newer-api-stream");
  const std::string out = dir + "/out";
  Result run = RunTool(dir, {host, "--duration", "2", "--frames", "1", "--no-video",
                             "--newer-api-areas", "--set", "useStreaming=true", "--set",
                             "entertainmentArea=2", "--set", "activeLights=1,2", "--out", out});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("its area in the newer API only"), std::string::npos) << run.out;
  const std::string log = ReadFile(out + "/glowtide.log");
  EXPECT_EQ(log.find("is off for this session"), std::string::npos) << log;
  EXPECT_NE(log.find("newer API only"), std::string::npos) << log;
  EXPECT_GT(SummaryNumber(run.out, "stream"), 0) << run.out;
  // Light 3, the area's channel 0, is in no light list: only the stream's
  // frames, drawn through the area's channels, reach it.
  const Json::Value record = ReadJson(out + "/bridge.json");
  std::set<std::string> changed;
  for (const Json::Value& change : record["timeline"]) {
    changed.insert(change["light"].asString());
  }
  EXPECT_EQ(changed.count("3"), 1u);
}

// The beat-to-bridge lag line: every flash the bridge received counted from
// the block that made it, as the host's own run of the analysis finds it.
struct LagCase {
  const char* name;
  std::vector<std::string> args;  // after the program and its output
  // A paced bridge serves one command per pace, and the worker sends the next
  // once the last is answered: unbudgeted, every light flashes on each beat,
  // and the third light's flash arrives only after the second's turn, a pace
  // after the first's.
  double leastMaxMs;
};

class HostLag : public HostRun, public ::testing::WithParamInterface<LagCase> {};

TEST_P(HostLag, SummarisesTheBeatToBridgeLag) {
  const LagCase& c = GetParam();
  const std::string dir = Scratch(std::string("lag-") + c.name);
  const std::string out = dir + "/out";
  std::vector<std::string> args = {host, "--duration", "4",     "--frames",
                                   "0",  "--no-video", "--out", out};
  args.insert(args.end(), c.args.begin(), c.args.end());
  Result run = RunTool(dir, args);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  std::smatch line;
  ASSERT_TRUE(std::regex_search(
      run.out, line,
      std::regex(
          "\nbeat lag:  p50 (\\d+\\.\\d) ms, p90 (\\d+\\.\\d) ms, max (\\d+\\.\\d) ms "
          "\\((\\d+) flashes\\) from the block to the bridge \\((\\d+) flashing blocks\\)\n")))
      << run.out;
  const double p50 = std::stod(line[1]), p90 = std::stod(line[2]), max = std::stod(line[3]);
  EXPECT_LE(p50, p90) << line.str();
  EXPECT_LE(p90, max) << line.str();
  EXPECT_GE(max, c.leastMaxMs) << line.str();
  // Every flash the bridge received has its block: none came before the
  // first block found to flash.
  size_t flashes = 0;
  const Json::Value record = ReadJson(out + "/bridge.json");
  for (const Json::Value& r : record["requests"])
    flashes += r["method"].asString() == "PUT" && IsBeatFlash(r["body"].asString()) ? 1 : 0;
  EXPECT_GT(flashes, 0u);
  // The replay runs the analysis offline, after the run: the live run may light
  // the song's first onset a block before the replay finds a flashing block, and
  // that one flash then has no block to count from.
  EXPECT_LE(std::stoul(line[4]), flashes) << line.str();
  EXPECT_GE(std::stoul(line[4]) + 1, flashes) << line.str();
  // Each flashing block flashes the lights once; the pacing may drop some.
  EXPECT_GE(std::stol(line[5]), SummaryNumber(run.out, "beats") - 1) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Bridges, HostLag,
    ::testing::Values(
        LagCase{"Unpaced", {"--bridge-pace", "0"}, 0.0},
        LagCase{"Paced", {"--bridge-pace", "100", "--set", "maxCommandsPerSecond=0"}, 99.0},
        LagCase{"Unbudgeted", {"--set", "maxCommandsPerSecond=0"}, 0.0},
        LagCase{"EveryWindow", {"--set", "beatAnalysis=1"}, 0.0}),
    CaseName());

struct FailureCase {
  const char* name;
  std::vector<std::string> args;  // after the program; "@CLOSED" is a closed port
  int status;
  const char* message;
};

class HostFailure : public HostRun, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HostFailure, SaysWhyAndExitsNonZero) {
  const FailureCase& c = GetParam();
  const std::string dir = Scratch(std::string("failure-") + c.name);
  std::ofstream(dir + "/noise.wav") << "RIFF but not really a wave file";
  std::ofstream(dir + "/not-a-module.so") << "not a shared object";
  hue::HueEmulator bridge(OverHttps());
  ASSERT_TRUE(bridge.Start());
  const RefusingAddress closed;
  ASSERT_GT(closed.Port(), 0);
  std::vector<std::string> args = {host, "--out", dir + "/out", "--no-video"};
  for (std::string a : c.args) {
    if (a == "@CLOSED") a = closed.Address();
    if (a == "@BRIDGE") a = bridge.Address();
    if (a.rfind("@DIR/", 0) == 0) a = dir + a.substr(4);
    args.push_back(a);
  }
  Result run = RunTool(dir, args);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  // The user name is the key to the bridge: no message repeats it.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i - 1] == "--user") {
      EXPECT_EQ(run.err.find(args[i]), std::string::npos) << run.err;
    }
  }
  // Nothing reached the bridge's lights.
  for (const hue::Request& r : bridge.Requests()) EXPECT_NE(r.method, "PUT");
}

INSTANTIATE_TEST_SUITE_P(
    Paths, HostFailure,
    ::testing::Values(
        FailureCase{"MissingModule", {"--module", "@DIR/absent.so"}, 1, "is missing"},
        FailureCase{"UnloadableModule",
                    {"--module", "@DIR/not-a-module.so"},
                    1,
                    "cannot load the plug-in module"},
        FailureCase{"UnreadableAudio", {"@DIR/noise.wav"}, 1, "cannot read audio file"},
        FailureCase{"MissingAudio", {"@DIR/absent.flac"}, 1, "cannot read audio file"},
        FailureCase{"BridgeNotListening",
                    {"--bridge", "@CLOSED", "--user", "someone"},
                    1,
                    "cannot reach the bridge"},
        FailureCase{"BridgeRefusesTheUser",
                    {"--bridge", "@BRIDGE", "--user", "stranger"},
                    1,
                    "unauthorized user"},
        FailureCase{"UnknownSetting", {"--set", "colour=red"}, 2, "unknown setting"},
        FailureCase{"MistypedSetting", {"--set", "maxBri=bright"}, 2, "whole number"},
        FailureCase{"BridgeWithoutUser", {"--bridge", "@BRIDGE"}, 2, "go together"},
        FailureCase{"PaceForAGivenBridge",
                    {"--bridge", "@BRIDGE", "--user", "someone", "--bridge-pace", "100"},
                    2,
                    "--bridge-pace slows the emulated bridge"},
        FailureCase{
            "PaceNotANumber", {"--bridge-pace", "fast"}, 2, "whole number of milliseconds"}),
    CaseName());

class BridgeTool : public HostRun {};

TEST_F(BridgeTool, PairingBeforeTheLinkButtonExplainsAndGivesUp) {
  hue::HueEmulator bridge(OverHttps());
  ASSERT_TRUE(bridge.Start());
  const std::string dir = Scratch("pair-refused");
  Result run = RunTool(dir, {bridgeTool, "pair", "--bridge", bridge.Address(), "--wait", "1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Press the round link button"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("link button was not pressed"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  // Asked at once and once more when the second was up, with a client key.
  // The tool's second counts from its own start, a little before its first
  // question reaches the bridge, so the bridge sees the two a little closer.
  std::vector<hue::Request> asked = bridge.Requests();
  ASSERT_GE(asked.size(), 2u);
  EXPECT_GE(asked.back().time - asked.front().time, 0.9);
  EXPECT_EQ(asked[0].method, "POST");
  EXPECT_NE(asked[0].body.find("\"devicetype\":\"glowtide#"), std::string::npos);
  EXPECT_NE(asked[0].body.find("\"generateclientkey\":true"), std::string::npos);
  EXPECT_NE(run.err.find("within 1 s"), std::string::npos) << run.err;
}

TEST_F(BridgeTool, PairsOnceTheLinkButtonIsPressed) {
  hue::HueEmulator::Options options;
  options.linkButtonAfter = 1.0;  // pressed while the tool is retrying
  hue::HueEmulator bridge(OverHttps(options));
  ASSERT_TRUE(bridge.Start());
  const std::string dir = Scratch("pair");
  Result run = RunTool(dir, {bridgeTool, "pair", "--bridge", bridge.Address()});
  ASSERT_EQ(run.status, 0) << run.err;
  std::smatch named;
  ASSERT_TRUE(std::regex_search(run.out, named, std::regex("hueBridgeUser=([^\n]+)\n"))) << run.out;
  std::string user = named[1];
  EXPECT_TRUE(bridge.IsUser(user)) << user;
  // Every setting to enter, the pin of the certificate it served too.
  EXPECT_EQ(run.out, "hueBridgeIP=" + bridge.Address() + "\nhueBridgeUser=" + user +
                         "\nbridgeClientKey=" + bridge.ClientKey(user) +
                         "\nbridgeId=" + bridge.Identity().bridgeId +
                         "\nbridgeCertificate=" + bridge.CertificatePin() + "\n");
  EXPECT_EQ(run.err.find("without HTTPS"), std::string::npos) << run.err;
  EXPECT_GE(bridge.RequestCount(), 2u);  // refused at first, then paired

  Result lights =
      RunTool(dir, {bridgeTool, "lights", "--bridge", bridge.Address(), "--user", user});
  ASSERT_EQ(lights.status, 0) << lights.err;
  for (const hue::LightInfo& info : hue::DefaultLights()) {
    EXPECT_NE(lights.out.find(info.name), std::string::npos) << info.name;
  }
  EXPECT_NE(lights.out.find("1   Living room ceiling"), std::string::npos) << lights.out;
  EXPECT_NE(lights.out.find("off"), std::string::npos);  // the kitchen light
  // Each light shows what its type has: no hue or sat for the dimmable one.
  std::smatch porch;
  ASSERT_TRUE(std::regex_search(lights.out, porch, std::regex("7 +Porch[^\n]*")));
  EXPECT_NE(porch.str().find("(bri 254)"), std::string::npos) << porch.str();
  EXPECT_NE(lights.out.find("(bri 230, ct 366)"), std::string::npos) << lights.out;
  EXPECT_NE(lights.err.find("activeLights=1,2,3 --set dimmedLights=4,5"), std::string::npos)
      << lights.err;

  Result areas = RunTool(dir, {bridgeTool, "areas", "--bridge", bridge.Address(), "--user", user});
  ASSERT_EQ(areas.status, 0) << areas.err;
  EXPECT_TRUE(std::regex_search(areas.out, std::regex("\n2 +TV area +no +1,2,3\n"))) << areas.out;
  EXPECT_EQ(areas.out.find("Living room"), std::string::npos);  // a room is no area
  EXPECT_NE(areas.err.find("--set useStreaming=true --set entertainmentArea=2 --set "
                           "activeLights=1,2,3"),
            std::string::npos)
      << areas.err;
}

// A round first-generation bridge has no HTTPS: paired in the clear, as its
// config says, with nothing to pin.
TEST_F(BridgeTool, PairsAFirstGenerationBridgeInTheClear) {
  hue::HueEmulator::Options options;
  options.linkButtonAfter = 0.0;
  hue::HueEmulator bridge(options);
  ASSERT_TRUE(bridge.Start());
  const std::string dir = Scratch("pair-plain");
  Result run = RunTool(dir, {bridgeTool, "pair", "--bridge", bridge.Address()});
  ASSERT_EQ(run.status, 0) << run.err;
  std::smatch named;
  ASSERT_TRUE(std::regex_search(run.out, named, std::regex("hueBridgeUser=([^\n]+)\n"))) << run.out;
  const std::string user = named[1];
  EXPECT_TRUE(bridge.IsUser(user));
  EXPECT_EQ(run.out, "hueBridgeIP=" + bridge.Address() + "\nhueBridgeUser=" + user +
                         "\nbridgeClientKey=" + bridge.ClientKey(user) +
                         "\nbridgeId=" + bridge.Identity().bridgeId + "\n");
  EXPECT_NE(run.err.find("without HTTPS"), std::string::npos) << run.err;
}

TEST_F(BridgeTool, SaysSoWhenTheBridgeGivesNoClientKey) {
  hue::HueEmulator::Options options;
  options.linkButtonAfter = 0.0;
  options.clientKeys = false;
  hue::HueEmulator bridge(OverHttps(options));
  ASSERT_TRUE(bridge.Start());
  const std::string dir = Scratch("pair-no-key");
  Result run = RunTool(dir, {bridgeTool, "pair", "--bridge", bridge.Address()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("bridgeClientKey="), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("gave no client key"), std::string::npos) << run.err;
}

TEST_F(BridgeTool, SuggestsOnlyLightsTheBridgeHas) {
  hue::HueEmulator::Options options;
  options.lights.resize(2);  // ids "1" and "2"
  options.lights[1].id = "9";
  options.groups.clear();
  hue::HueEmulator bridge(OverHttps(options));
  ASSERT_TRUE(bridge.Start());
  const std::string dir = Scratch("few-lights");
  Result lights =
      RunTool(dir, {bridgeTool, "lights", "--bridge", bridge.Address(), "--user", bridge.User()});
  ASSERT_EQ(lights.status, 0) << lights.err;
  EXPECT_NE(lights.err.find("--set activeLights=1,9\n"), std::string::npos) << lights.err;
  EXPECT_EQ(lights.err.find("dimmedLights="), std::string::npos) << lights.err;
  Result areas =
      RunTool(dir, {bridgeTool, "areas", "--bridge", bridge.Address(), "--user", bridge.User()});
  EXPECT_EQ(areas.status, 0);
  EXPECT_NE(areas.err.find("no entertainment area"), std::string::npos) << areas.err;
}

// A bridge whose areas live only in the newer API: its group list holds
// none, so the tool asks the newer API and lists those, with their lights.
TEST_F(BridgeTool, ListsTheAreasOfTheNewerApi) {
  hue::HueEmulator::Options options;
  options.groups = hue::RoomsOnly();
  options.configurations = hue::DefaultConfigurations();
  hue::HueEmulator bridge(OverHttps(options));
  ASSERT_TRUE(bridge.Start());
  const std::string dir = Scratch("newer-api-areas");
  Result areas =
      RunTool(dir, {bridgeTool, "areas", "--bridge", bridge.Address(), "--user", bridge.User()});
  ASSERT_EQ(areas.status, 0) << areas.err;
  EXPECT_TRUE(std::regex_search(
      areas.out, std::regex("\n" + options.configurations[0].id + " +TV area +no +3,1,2\n")))
      << areas.out;
  EXPECT_NE(areas.err.find("newer API only"), std::string::npos) << areas.err;
  for (const hue::Request& request : bridge.Requests()) {
    if (request.path.rfind("/clip/", 0) != 0) continue;
    EXPECT_EQ(request.Header("hue-application-key"), bridge.User()) << request.path;
  }
}

TEST_F(BridgeTool, RefusalsAndUnreachableBridgesFail) {
  hue::HueEmulator bridge(OverHttps());
  ASSERT_TRUE(bridge.Start());
  const std::string dir = Scratch("bridge-failures");
  Result stranger =
      RunTool(dir, {bridgeTool, "lights", "--bridge", bridge.Address(), "--user", "stranger"});
  EXPECT_EQ(stranger.status, 1);
  EXPECT_NE(stranger.err.find("unauthorized user"), std::string::npos) << stranger.err;
  EXPECT_EQ(stranger.err.find("stranger"), std::string::npos) << stranger.err;
  EXPECT_NE(stranger.err.find("glowtide-bridge pair --bridge " + bridge.Address()),
            std::string::npos);

  const RefusingAddress refusing;
  ASSERT_GT(refusing.Port(), 0);
  const std::string closed = refusing.Address();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{bridgeTool, "pair", "--bridge", closed, "--wait", "1"},
        std::vector<std::string>{bridgeTool, "lights", "--bridge", closed, "--user", "u"}}) {
    Result run = RunTool(dir, args);
    EXPECT_EQ(run.status, 1) << args[1];
    EXPECT_NE(run.err.find("cannot reach the bridge at " + closed), std::string::npos) << run.err;
  }
  Result usage = RunTool(dir, {bridgeTool, "lights", "--bridge", bridge.Address()});
  EXPECT_EQ(usage.status, 2);
  Result badAddress = RunTool(dir, {bridgeTool, "pair", "--bridge", "http://bridge/"});
  EXPECT_EQ(badAddress.status, 2);
}

// Help, not an emulated bridge: it says what the emulator serves and exits.
TEST_F(BridgeTool, EmulateHelpSaysWhatItServes) {
  const std::string dir = Scratch("emulate-help");
  for (const char* asked : {"--help", "-h"}) {
    Result run = RunTool(dir, {bridgeTool, "emulate", asked});
    EXPECT_EQ(run.status, 0) << asked << run.err;
    EXPECT_EQ(run.out.rfind("usage: glowtide-bridge emulate", 0), 0u) << run.out;
    for (const char* word : {"--port", "--plain", "HTTPS", "bridgeCertificate"}) {
      EXPECT_NE(run.out.find(word), std::string::npos) << asked << ": no " << word;
    }
  }
}

}  // namespace
