#include "lights/LightGroups.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace {

bool Contains(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void AddAddressed(const LightCommand& data, std::vector<std::string>* ids) {
  const size_t count = data.AddressedCount();
  for (size_t i = 0; i < count; ++i) {
    if (!Contains(*ids, data.lights[i])) ids->push_back(data.lights[i]);
  }
}

}  // namespace

LightGroups::LightGroups() {
  m_after.bri = 25;
  m_after.sat = 255;
  m_after.hue = 65280;
  m_after.numLights = 1;

  m_dimmed.bri = 10;
  m_dimmed.sat = 255;
  m_dimmed.hue = 65280;
  m_dimmed.numLights = 2;

  // Matches the three ids SeedDefaultLists gives; the lists themselves start empty.
  m_active.numLights = 3;
}

void LightGroups::SeedDefaultLists() {
  for (const char* id : {"1", "2", "3"}) m_active.lights.push_back(id);
  for (const char* id : {"4", "5"}) m_dimmed.lights.push_back(id);
  m_after.lights.push_back("4");
}

template <typename Groups>
auto& LightGroups::GroupOf(Groups& groups, LightGroup group) {
  switch (group) {
    case LightGroup::Active: return groups.m_active;
    case LightGroup::Dimmed: return groups.m_dimmed;
    case LightGroup::After: break;
  }
  return groups.m_after;
}

LightCommand& LightGroups::Group(LightGroup group) { return GroupOf(*this, group); }

const LightCommand& LightGroups::Of(LightGroup group) const { return GroupOf(*this, group); }

void LightGroups::SetLights(LightGroup group, std::vector<std::string> ids, int numLights) {
  LightCommand& data = Group(group);
  data.lights = std::move(ids);
  data.numLights = numLights;
}

void LightGroups::SetBri(LightGroup group, int bri) { Group(group).bri = bri; }
void LightGroups::SetSat(LightGroup group, int sat) { Group(group).sat = sat; }
void LightGroups::SetHue(LightGroup group, int hue) { Group(group).hue = hue; }

void LightGroups::KeepSceneState(LightGroup group, const LightState& state) {
  static_cast<LightState&>(Group(group)) = state;
}

void LightGroups::KnowBridgeLights(std::vector<BridgeLight> lights, bool whole) {
  m_bridgeLights = std::move(lights);
  m_bridgeLightsWhole = whole;
}

const BridgeLight* LightGroups::FindBridgeLight(const std::string& id) const {
  for (const BridgeLight& light : m_bridgeLights) {
    if (light.id == id) return &light;
  }
  return nullptr;
}

std::vector<std::string> LightGroups::IdsTheStartLights() const {
  std::vector<std::string> ids;
  AddAddressed(m_active, &ids);
  AddAddressed(m_dimmed, &ids);
  return ids;
}

std::vector<std::string> LightGroups::IdsOfEveryList() const {
  std::vector<std::string> ids;
  for (const LightCommand* list : {&m_active, &m_dimmed, &m_after}) AddAddressed(*list, &ids);
  return ids;
}

std::vector<std::string> LightGroups::IdsNotOnTheBridge() const {
  if (!m_bridgeLightsWhole) return {};
  const std::vector<std::string> configured = IdsOfEveryList();
  std::vector<std::string> missing;
  for (const std::string& id : configured) {
    if (FindBridgeLight(id) == nullptr) missing.push_back(id);
  }
  return missing;
}
