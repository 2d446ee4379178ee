// The bridge's answer to GET /api/<user>/lights, read without trusting it:
// nothing in it can throw or end the host process.
#pragma once

#include <string>
#include <vector>

struct LightListEntry {
  enum class Kind {
    Off,      // "on" reads as false
    On,       // on, with a brightness, hue and saturation
    Invalid,  // not shaped like a light
  };
  std::string id;
  Kind kind = Kind::Invalid;
  int bri = 0;
  int hue = 0;
  int sat = 0;
};

struct LightList {
  bool parsed = false;        // the text was JSON
  std::string error;          // the reader's message when it was not
  bool errorAnswer = false;   // a top-level array: the bridge refused the request
  std::vector<LightListEntry> entries;  // in the order of the text's members
};

// White space around the text is ignored. A top-level value other than an
// object or array gives no entries.
LightList ParseLightList(const std::string& reply);
