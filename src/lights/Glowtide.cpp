#include "lights/Glowtide.h"

#include "addon/HostHelper.h"

// A private LAN address and a placeholder user: the host's saved settings
// replace both before anything is sent.
const char* const kDefaultBridgeAddress = "192.168.1.2";
const char* const kDefaultBridgeUser = "glowtideUsr";

Glowtide::Glowtide() : hueBridgeIP(kDefaultBridgeAddress), hueBridgeUser(kDefaultBridgeUser) {
  afterHueData.bri = 25;
  afterHueData.sat = 255;
  afterHueData.hue = 65280;
  afterHueData.numLights = 1;

  dimmedHueData.bri = 10;
  dimmedHueData.sat = 255;
  dimmedHueData.hue = 65280;
  dimmedHueData.numLights = 2;

  // Matches the three ids ADDON_Create seeds; the lists themselves start empty.
  activeHueData.numLights = 3;

  InitTime();
  fft.Init(576, 512, 1, 1.0f);
}

void Glowtide::SendDebug(std::string text) { HostLog(text); }
