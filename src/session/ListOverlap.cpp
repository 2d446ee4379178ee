#include "session/ListOverlap.h"

#include <algorithm>

namespace {

bool Addresses(const LightCommand& list, const std::string& id) {
  const auto end = list.lights.begin() + static_cast<std::ptrdiff_t>(list.AddressedCount());
  return std::find(list.lights.begin(), end, id) != end;
}

}  // namespace

std::vector<std::string> IdsActiveAndDimmed(const LightGroups& groups) {
  const LightCommand& active = groups.Of(LightGroup::Active);
  const LightCommand& dimmed = groups.Of(LightGroup::Dimmed);
  std::vector<std::string> both;
  for (size_t i = 0; i < active.AddressedCount(); ++i) {
    const std::string& id = active.lights[i];
    if (Addresses(dimmed, id) && std::find(both.begin(), both.end(), id) == both.end()) {
      both.push_back(id);
    }
  }
  return both;
}

std::string ActiveAndDimmedLine(const std::vector<std::string>& ids) {
  if (ids.empty()) return std::string();
  std::string named;
  for (const std::string& id : ids) named += (named.empty() ? "" : ", ") + id;
  return std::string(ids.size() == 1 ? "Light " : "Lights ") + named +
         (ids.size() == 1 ? " is" : " are") +
         " in both activeLights and dimmedLights: dimmed by the start scene, then flashed on "
         "the beat as an active light.";
}
