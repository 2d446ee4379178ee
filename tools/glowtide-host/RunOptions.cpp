#include "RunOptions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "transport/BridgeAddress.h"

namespace {

const char kUsage[] =
    "usage: glowtide-host [options] [AUDIO_FILE]\n"
    "\n"
    "Plays AUDIO_FILE (WAV, FLAC, Ogg Vorbis, ...; without one, a built-in demo track\n"
    "of 20 s) through the Glowtide plug-in as the media centre does, against an\n"
    "emulated Hue bridge on 127.0.0.1 unless --bridge is given, and leaves pictures\n"
    "of the run in the output directory.\n"
    "\n"
    "  --bridge ADDRESS   drive this bridge instead of the emulated one (with --user)\n"
    "  --user NAME        the bridge's user name for Glowtide (glowtide-bridge pair)\n"
    "  --bridge-pace MS   the emulated bridge serves one light command per MS ms, as a\n"
    "                     slow bridge does (default 0: each at once)\n"
    "  --newer-api-areas  the emulated bridge keeps its entertainment area in the newer\n"
    "                     API only, so that a stream goes in message format 2\n"
    "  --set KEY=VALUE    a setting of the plug-in, typed as the host types it; repeatable\n"
    "  --settings FILE    a Kodi settings file (<settings><setting id=.. value=../>)\n"
    "  --duration SECONDS play only the first SECONDS of the audio\n"
    "  --block FRAMES     frames per audio block (default 2205)\n"
    "  --out DIR          where the pictures and the log go (default out)\n"
    "  --frames N         frames on the contact sheet (default 12)\n"
    "  --size WxH         size of the rendered picture (default 640x360)\n"
    "  --module PATH      the plug-in module (default: the one built beside this tool)\n"
    "  --no-video         do not make a video even when ffmpeg is on the PATH\n"
    "  --verbose          print the plug-in's log lines as they come\n"
    "\n"
    "Before any --settings and --set, the host passes hueRangeUpper=46920 and\n"
    "hueRangeLower=0, so that the lights sweep through hues, and beatAnalysis=2.\n";

}  // namespace

int Fail(const std::string& message) {
  std::fprintf(stderr, "glowtide-host: %s\n", message.c_str());
  return 1;
}

int Usage(const std::string& message) {
  std::fprintf(stderr, "glowtide-host: %s\n\n%s", message.c_str(), kUsage);
  return 2;
}

static bool ParseNumber(const std::string& text, double low, double high, double* out) {
  char* end = nullptr;
  // strtod must use up the whole text, so 12ms fails while 1e3 passes as 1000. The range test is
  // negated so that nan, which compares false, fails too.
  double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(value >= low && value <= high)) return false;
  *out = value;
  return true;
}

// Returns 0 when parsed, else the exit status.
int ParseRunOptions(int argc, char** argv, RunOptions* o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string v;
    double number = 0.0;
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "--verbose") {
      o->verbose = true;
    } else if (a == "--no-video") {
      o->video = false;
    } else if (a == "--newer-api-areas") {
      o->newerApiAreas = true;
    } else if (a == "--bridge" || a == "--user" || a == "--set" || a == "--settings" ||
               a == "--duration" || a == "--block" || a == "--out" || a == "--frames" ||
               a == "--size" || a == "--module" || a == "--bridge-pace") {
      if (!value(&v)) return Usage(a + " needs a value");
      if (a == "--bridge") o->bridgeAddress = v;
      if (a == "--user") o->bridgeUser = v;
      if (a == "--set") o->sets.push_back(v);
      if (a == "--settings") o->settingsFile = v;
      if (a == "--out") o->outDir = v;
      if (a == "--module") o->modulePath = v;
      if (a == "--duration") {
        if (!ParseNumber(v, 0.1, 36000.0, &number))
          return Usage("--duration takes seconds, more than 0");
        o->duration = number;
      }
      if (a == "--bridge-pace") {
        if (!ParseNumber(v, 0.0, 60000.0, &number) || number != std::floor(number)) {
          return Usage("--bridge-pace takes a whole number of milliseconds from 0 to 60000");
        }
        o->bridgePaceMs = static_cast<int>(number);
      }
      if (a == "--block") {
        if (!ParseNumber(v, 1.0, 65536.0, &number) || number != std::floor(number)) {
          return Usage("--block takes a whole number of frames from 1 to 65536");
        }
        o->blockFrames = static_cast<int>(number);
      }
      if (a == "--frames") {
        if (!ParseNumber(v, 0.0, 64.0, &number) || number != std::floor(number)) {
          return Usage("--frames takes a whole number from 0 to 64");
        }
        o->sheetFrames = static_cast<int>(number);
      }
      if (a == "--size") {
        int w = 0, h = 0;
        char extra = 0;
        if (std::sscanf(v.c_str(), "%dx%d%c", &w, &h, &extra) != 2 || w < 64 || h < 64 ||
            w > 4096 || h > 4096) {
          return Usage("--size takes WIDTHxHEIGHT, each from 64 to 4096");
        }
        o->width = w;
        o->height = h;
      }
    } else if (!a.empty() && a[0] == '-') {
      return Usage("unknown option " + a);
    } else if (o->audioFile.empty()) {
      o->audioFile = a;
    } else {
      return Usage("only one audio file can be played");
    }
  }
  if (o->bridgeAddress.empty() != o->bridgeUser.empty()) {
    return Usage("--bridge and --user go together");
  }
  if (!o->bridgeAddress.empty() && o->bridgePaceMs > 0) {
    return Usage("--bridge-pace slows the emulated bridge; a given bridge keeps its own pace");
  }
  if (!o->bridgeAddress.empty() && o->newerApiAreas) {
    return Usage(
        "--newer-api-areas shapes the emulated bridge; a given bridge keeps its own areas");
  }
  if (!o->bridgeAddress.empty() && !IsValidBridgeAddress(o->bridgeAddress)) {
    return Usage("not a bridge address: " + o->bridgeAddress);
  }
  return 0;
}
