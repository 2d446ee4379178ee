// The pictures a run leaves behind: the lights' timeline and the contact sheet
// of rendered frames.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "GlContext.h"
#include "HueEmulator.h"

struct TimelineInput {
  std::vector<hue::LightInfo> lights;  // names, types and the state before the run
  std::vector<hue::Change> changes;    // in time order, times in seconds of the run
  double endTime = 0.0;                // the picture spans 0 .. endTime
  std::vector<double> flashes;         // beat flashes the plug-in sent
  std::vector<double> musicBeats;      // the music's own beats, when known
  // Lights whose streamed colours the host cannot see (a given bridge's
  // stream is encrypted for it), and from when to when they streamed: drawn
  // hatched then, not as the colour they had before.
  std::vector<std::string> unseenLights;
  double unseenFrom = 0.0, unseenTo = 0.0;
  std::string title;
  std::string subtitle;
};

// Where things are in the timeline picture, so that callers and tests can find
// a time or a light in it.
struct TimelineLayout {
  static constexpr int kWidth = 1280;
  static constexpr int kLabelWidth = 190;
  static constexpr int kRight = 24;
  static constexpr int kTop = 56;
  static constexpr int kLaneHeight = 16;
  static constexpr int kRowHeight = 62;
  static constexpr int kBandHeight = 20;   // hue and saturation
  static constexpr int kLevelHeight = 36;  // brightness, below the band

  double endTime = 1.0;
  int lights = 0;

  int PlotWidth() const { return kWidth - kLabelWidth - kRight; }
  int XOf(double t) const;
  double TimeAt(int x) const;
  int FlashLaneTop() const { return kTop; }
  int MusicLaneTop() const { return kTop + kLaneHeight; }
  int RowTop(int light) const { return kTop + 2 * kLaneHeight + 8 + light * kRowHeight; }
  int Height() const { return RowTop(lights) + 64; }
};

RgbaImage DrawTimeline(const TimelineInput& input);
// Pixels of the brightness lane that a brightness fills.
int LevelHeight(int bri);

// Frames in a grid, each shrunk by `shrink` with its time written under it.
RgbaImage DrawContactSheet(const std::vector<std::pair<double, RgbaImage>>& frames, int columns,
                           int shrink, const std::string& title);
