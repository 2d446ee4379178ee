#include "lights/Glowtide.h"

#include <utility>

// A private LAN address and a placeholder user: the host's saved settings
// replace both before anything is sent.
const char* const kDefaultBridgeAddress = "192.168.1.2";
const char* const kDefaultBridgeUser = "glowtideUsr";

Glowtide::Glowtide(Logger logTo)
    : log(std::move(logTo)), hueBridgeIP(kDefaultBridgeAddress), hueBridgeUser(kDefaultBridgeUser) {
  afterHueData.bri = 25;
  afterHueData.sat = 255;
  afterHueData.hue = 65280;
  afterHueData.numLights = 1;

  dimmedHueData.bri = 10;
  dimmedHueData.sat = 255;
  dimmedHueData.hue = 65280;
  dimmedHueData.numLights = 2;

  // Matches the three ids the front-end seeds; the lists themselves start empty.
  activeHueData.numLights = 3;

  ResetFrameTime();
}
