// The bridge's groups (GET /api/<user>/groups): rooms, zones and
// entertainment areas, each with its lights. Read without trusting them, like
// the light list: a group of the wrong shape is left out.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct BridgeGroup {
  std::string id;
  std::string name;
  std::string type;  // "Room", "Zone", "Entertainment", ...
  std::vector<std::string> lights;
};

// The groups of the answer, ordered by id as numbers ("2" before "10");
// none for anything that is no group list (an error array, text that is not
// JSON).
std::vector<BridgeGroup> ReadGroupList(const std::string& answer);

// The lights to follow the music when the user has chosen none: the first
// entertainment area that has lights, else the first room that has.
std::optional<BridgeGroup> FirstAreaOrRoom(const std::vector<BridgeGroup>& groups);
