// A fresh light model per test, with a loopback bridge address so that no
// queued request could ever leave this machine.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "GoldenFiles.h"
#include "lights/Glowtide.h"

namespace analysis_test {

// The address is set before the caller gets the model, so no test has to remember it.
inline std::unique_ptr<Glowtide> FreshModel() {
  auto model = std::make_unique<Glowtide>();
  model->hueBridgeIP = "127.0.0.1";
  model->hueBridgeUser = "testuser001";
  return model;
}

// Copies member by member, so the model may lay out its fields in any order. The result can go
// straight to golden::SameState.
inline golden::AnalysisState StateOf(const Glowtide& m) {
  golden::AnalysisState s;
  for (int b = 0; b < 2; ++b) {
    s.bandEnergy[b] = m.bandEnergy[b];
    s.bandAverage[b] = m.bandAverage[b];
    s.bandLongAverage[b] = m.bandLongAverage[b];
  }
  s.bassLevel = m.bassLevel;
  s.prevBassLevel = m.prevBassLevel;
  s.midLevel = m.midLevel;
  s.prevMidLevel = m.prevMidLevel;
  return s;
}

// The inverse of StateOf: it writes the same ten fields and leaves the rest of the model as it
// was.
inline void SetState(Glowtide& m, const golden::AnalysisState& s) {
  for (int b = 0; b < 2; ++b) {
    m.bandEnergy[b] = s.bandEnergy[b];
    m.bandAverage[b] = s.bandAverage[b];
    m.bandLongAverage[b] = s.bandLongAverage[b];
  }
  m.bassLevel = s.bassLevel;
  m.prevBassLevel = s.prevBassLevel;
  m.midLevel = s.midLevel;
  m.prevMidLevel = s.prevMidLevel;
}

inline void SetActiveLights(Glowtide& m, std::vector<std::string> ids) {
  // The count has to be taken before the move below, after which `ids` no longer reliably holds
  // its elements.
  m.activeHueData.numLights = static_cast<int>(ids.size());
  m.activeHueData.lights = std::move(ids);
}

}  // namespace analysis_test
