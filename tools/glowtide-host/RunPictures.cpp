#include "RunPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Picture.h"

namespace {

const Colour kBackground{18, 18, 22, 255};
const Colour kText{220, 220, 225, 255};
const Colour kDim{130, 130, 140, 255};
const Colour kOff{40, 40, 46, 255};
const Colour kFlash{255, 150, 40, 255};
const Colour kMusic{150, 170, 255, 255};
const Colour kUnseen{70, 70, 84, 255};

std::string Seconds(double t, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f s", decimals, t);
  return text;
}

// A step between time labels that keeps them at least ~70 pixels apart.
double LabelStep(double span, int width) {
  const double steps[] = {0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600};
  for (double step : steps) {
    // The plot is 1066 pixels wide, so for 24 s a step of 1 s gives 44 pixels and fails, and 2 s
    // gives 89 and is taken.
    if (width * step / span >= 70.0) return step;
  }
  return 1200.0;
}

void DrawTicks(RgbaImage& image, const TimelineLayout& layout, const std::vector<double>& times,
               int top, Colour c) {
  for (double t : times) {
    int x = layout.XOf(t);
    FillRect(image, x, top + 3, 2, TimelineLayout::kLaneHeight - 6, c);
  }
}

}  // namespace

int LevelHeight(int bri) {
  // A square-root scale: the plug-in's beat flashes at low brightness stay
  // visible, and it is closer to how bright a light looks.
  double share = std::sqrt(std::clamp(bri, 0, 254) / 254.0);
  // Brightness 64 is about a quarter of 254, so its root is about a half and 18 of the 36 pixels
  // fill.
  return static_cast<int>(std::lround(share * TimelineLayout::kLevelHeight));
}

// With an endTime of 20 s, 5 s lands at 190 + 266 = 456. The end itself gives 1256, just past the
// last plot column.
int TimelineLayout::XOf(double t) const {
  double span = endTime > 0.0 ? endTime : 1.0;
  return kLabelWidth + static_cast<int>(std::floor(t / span * PlotWidth()));
}

// The added half takes the middle of the column, so XOf of the result is x again.
double TimelineLayout::TimeAt(int x) const {
  double span = endTime > 0.0 ? endTime : 1.0;
  return (x - kLabelWidth + 0.5) * span / PlotWidth();
}

RgbaImage DrawTimeline(const TimelineInput& input) {
  TimelineLayout layout;
  layout.endTime = input.endTime > 0.0 ? input.endTime : 1.0;
  layout.lights = static_cast<int>(input.lights.size());
  RgbaImage image = MakeImage(TimelineLayout::kWidth, layout.Height(), kBackground);

  DrawText(image, 16, 12, input.title, kText, 2);
  DrawText(image, 16, 34, input.subtitle, kDim, 1);

  const int plotLeft = TimelineLayout::kLabelWidth;
  const int plotWidth = layout.PlotWidth();

  DrawText(image, 16, layout.FlashLaneTop() + 4, "beat flashes sent", kFlash);
  DrawTicks(image, layout, input.flashes, layout.FlashLaneTop(), kFlash);
  if (!input.musicBeats.empty()) {
    DrawText(image, 16, layout.MusicLaneTop() + 4, "beats in the music", kMusic);
    DrawTicks(image, layout, input.musicBeats, layout.MusicLaneTop(), kMusic);
  }

  for (size_t i = 0; i < input.lights.size(); ++i) {
    const hue::LightInfo& info = input.lights[i];
    const int top = layout.RowTop(static_cast<int>(i));
    DrawText(image, 16, top + 6, info.id + "  " + info.name, kText);
    DrawText(image, 16, top + 20, info.type, kDim);

    hue::LightTrack track;
    track.from = track.to = info.initial;
    size_t next = 0;
    std::vector<const hue::Change*> mine;
    for (const hue::Change& change : input.changes) {
      if (change.light == info.id) mine.push_back(&change);
    }
    const int levelTop = top + TimelineLayout::kBandHeight + 2;
    const bool unseen = std::find(input.unseenLights.begin(), input.unseenLights.end(), info.id) !=
                        input.unseenLights.end();
    for (int x = plotLeft; x < plotLeft + plotWidth; ++x) {
      double t = layout.TimeAt(x);
      while (next < mine.size() && mine[next]->time <= t) hue::ApplyChange(track, *mine[next++]);
      if (unseen && t >= input.unseenFrom && t < input.unseenTo) {
        const Colour stripe = (x / 4) % 2 ? kOff : kUnseen;
        FillRect(image, x, top, 1, TimelineLayout::kBandHeight, stripe);
        FillRect(image, x, levelTop, 1, TimelineLayout::kLevelHeight, stripe);
        continue;
      }
      hue::LightState s = track.At(t);
      if (!s.on) {
        FillRect(image, x, top, 1, TimelineLayout::kBandHeight, kOff);
        continue;
      }
      FillRect(image, x, top, 1, TimelineLayout::kBandHeight, LightHueColour(s.hue, s.sat));
      FillRect(image, x, levelTop, 1, TimelineLayout::kLevelHeight, Colour{28, 28, 34, 255});
      int level = LevelHeight(s.bri);
      FillRect(image, x, levelTop + TimelineLayout::kLevelHeight - level, 1, level,
               LightHueColour(s.hue, s.sat));
    }
  }

  // The flashes again as faint lines through every light, so a flash can be
  // followed down to what each light did with it.
  const int rowsTop = layout.RowTop(0);
  const int rowsBottom = layout.RowTop(layout.lights);
  for (double t : input.flashes) {
    FillRect(image, layout.XOf(t), rowsTop, 1, rowsBottom - rowsTop - 4, Colour{255, 150, 40, 60});
  }

  // Time axis.
  const int axis = rowsBottom + 2;
  FillRect(image, plotLeft, axis, plotWidth, 1, kDim);
  double step = LabelStep(layout.endTime, plotWidth);
  int decimals = step < 1.0 ? 1 : 0;
  for (double t = 0.0; t <= layout.endTime + 1e-9; t += step) {
    int x = layout.XOf(t);
    FillRect(image, x, axis, 1, 6, kDim);
    std::string label = Seconds(t, decimals);
    DrawText(image,
             std::min(x - TextWidth(label) / 2, TimelineLayout::kWidth - TextWidth(label) - 2),
             axis + 9, label, kDim);
  }
  DrawText(image, 16, axis + 26,
           "upper band: hue and saturation (grey: off); lower band: brightness (square-root scale)",
           kDim);
  if (!input.unseenLights.empty()) {
    DrawText(image, 16, axis + 40,
             "hatched: streamed to the bridge, which shows nothing of the stream's colours", kDim);
  }
  return image;
}

RgbaImage DrawContactSheet(const std::vector<std::pair<double, RgbaImage>>& frames, int columns,
                           int shrink, const std::string& title) {
  if (columns < 1) columns = 1;
  int cellWidth = 320, cellHeight = 180;
  if (!frames.empty()) {
    // The first frame sets the cell for the rest, so the frames should share one size, and shrink
    // must be at least 1.
    cellWidth = frames.front().second.width / shrink;
    cellHeight = frames.front().second.height / shrink;
  }
  const int gap = 12;
  const int label = 14;
  const int top = 40;
  // Rounds up: 12 frames in 4 columns take 3 rows, 13 take 4. No frames would give 0, so one empty
  // row is kept.
  int rows = static_cast<int>((frames.size() + columns - 1) / columns);
  if (rows < 1) rows = 1;
  int width = gap + columns * (cellWidth + gap);
  int height = top + rows * (cellHeight + label + gap) + gap;
  RgbaImage sheet = MakeImage(width, height, kBackground);
  DrawText(sheet, gap, 12, title, kText, 2);
  for (size_t i = 0; i < frames.size(); ++i) {
    int col = static_cast<int>(i) % columns;
    int row = static_cast<int>(i) / columns;
    int x = gap + col * (cellWidth + gap);
    int y = top + row * (cellHeight + label + gap);
    Blit(sheet, frames[i].second, x, y, shrink);
    DrawText(sheet, x, y + cellHeight + 4, Seconds(frames[i].first, 1), kDim);
  }
  return sheet;
}
