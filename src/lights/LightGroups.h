// The lights the settings name, in three groups (the active lights flash on
// the beat, the dimmed lights are dimmed while it runs, the after lights take
// a colour at the stop), and what the bridge's light list said about them.
#pragma once

#include <string>
#include <vector>

#include "lights/LightCommand.h"

enum class LightGroup { Active, Dimmed, After };

class LightGroups {
 public:
  LightGroups();

  // The default lists: active 1, 2, 3; dimmed 4, 5; after 4. Appended, not
  // replaced: the counts already match, and the host's saved settings
  // replace both right after this.
  void SeedDefaultLists();
  // The group's ids; `numLights` of them are addressed.
  void SetLights(LightGroup group, std::vector<std::string> ids, int numLights);
  void SetBri(LightGroup group, int bri);
  void SetSat(LightGroup group, int sat);
  void SetHue(LightGroup group, int hue);
  // The group's light state and ids, as the scenes and effects send them.
  const LightCommand& Of(LightGroup group) const;
  // The scenes' own values for the group, kept with it.
  void KeepSceneState(LightGroup group, const LightState& state);

  // The bridge's lights, from the light list read at the first start. Only
  // when that list was read whole are configured ids it lacks left out of
  // every command; until then every id is addressed with the whole command.
  void KnowBridgeLights(std::vector<BridgeLight> lights, bool whole);
  // A light's entry, or null when the list did not name it.
  const BridgeLight* FindBridgeLight(const std::string& id) const;
  bool BridgeLightsWhole() const { return m_bridgeLightsWhole; }

  // The ids the start scene switches on: the addressed active and dimmed
  // lights, each once.
  std::vector<std::string> IdsTheStartLights() const;
  // The ids a playback changes: the addressed active, dimmed and after
  // lights, each once, in that order.
  std::vector<std::string> IdsOfEveryList() const;
  // The addressed ids of the active, dimmed and after lights that the
  // bridge's whole list lacks, each once, in that order; none when the list
  // was not read whole.
  std::vector<std::string> IdsNotOnTheBridge() const;

 private:
  template <typename Groups>
  static auto& GroupOf(Groups& groups, LightGroup group);
  LightCommand& Group(LightGroup group);

  LightCommand m_active;
  LightCommand m_dimmed;
  LightCommand m_after;
  std::vector<BridgeLight> m_bridgeLights;
  bool m_bridgeLightsWhole = false;
};
