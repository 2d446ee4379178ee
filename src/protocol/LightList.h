// The bridge's answer to GET /api/<user>/lights, read without trusting it:
// nothing in it can throw or end the host process.
#pragma once

#include <cstddef>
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
  // A bridge holds about 63 lights, with short numeric ids; a list beyond
  // these bounds is not a bridge's, and must not cost the host memory or time.
  static constexpr size_t kMaxLights = 64;
  static constexpr size_t kMaxIdLength = 32;

  bool parsed = false;        // the text was JSON
  std::string error;          // the reader's message when it was not
  bool errorAnswer = false;   // a top-level array: the bridge refused the request
  std::vector<LightListEntry> entries;  // in the order of the text's members
  size_t overLimit = 0;  // members left out: past kMaxLights, or ids past kMaxIdLength
};

// White space around the text is ignored. A top-level value other than an
// object or array gives no entries.
LightList ParseLightList(const std::string& reply);
