// The bridge's answer to GET /api/<user>/lights, read without trusting it:
// nothing in it can throw or end the host process.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct LightListEntry {
  enum class Kind {
    Off,      // "on" reads as false
    On,       // on, with a brightness and the values of its colour mode
    Invalid,  // not shaped like a light
  };
  // The colour the light shows, by its "colormode"; None for a light that
  // reports no colour at all (a dimmable one).
  enum class Mode { None, HueSat, ColourTemperature, Xy };

  std::string id;
  Kind kind = Kind::Invalid;
  std::string name;  // "" when absent
  std::string type;  // the bridge's text, e.g. "Dimmable light"; "" when absent
  bool reachable = false;

  // The colour, on the bridge's scales. An off light's colour is read by the
  // same rules, but one that does not read leaves the light an Off entry with
  // `colourRead` false instead of spoiling it.
  bool colourRead = false;
  Mode mode = Mode::None;
  int bri = 0;
  int hue = 0;
  int sat = 0;
  bool satListed = false;  // a light that does not say its saturation does not get one
  int ct = 0;              // mired
  double x = 0.0, y = 0.0;

  // Which members the state lists: a bridge lists only what the light's type
  // takes, so a light without "hue" or "sat" cannot be given them.
  bool listsBri = false;
  bool listsHueOrSat = false;
  bool listsCt = false;
};

struct LightList {
  // A bridge holds about 63 lights, with short numeric ids; a list beyond
  // these bounds is not a bridge's, and must not cost the host memory or time.
  static constexpr size_t kMaxLights = 64;
  static constexpr size_t kMaxIdLength = 32;

  bool parsed = false;                  // the text was JSON
  std::string error;                    // the reader's message when it was not
  bool errorAnswer = false;             // a top-level array: the bridge refused the request
  bool listed = false;                  // a top-level object: the bridge's lights, by id
  std::vector<LightListEntry> entries;  // in the order of the text's members
  size_t overLimit = 0;  // members left out: past kMaxLights, or ids past kMaxIdLength

  // Every light of the bridge is among the entries: the list was read and
  // nothing of it was left out.
  bool Whole() const { return listed && overLimit == 0; }
};

// White space around the text is ignored. A top-level value other than an
// object or array gives no entries.
LightList ParseLightList(const std::string& reply);
