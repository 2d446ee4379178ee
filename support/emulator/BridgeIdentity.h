// Who an emulated bridge says it is: at GET /api/config (which needs no
// user), in its description.xml, and in its mDNS and SSDP announcements.
#pragma once

#include <string>

namespace hue {

struct BridgeIdentity {
  std::string bridgeId = "001788FFFE4A3B2C";  // 16 hexadecimal digits, upper case
  std::string name = "Glowtide emulated bridge";
  // BSB001 is the round first generation, without HTTPS. Empty: the model
  // that fits how the emulator serves, BSB002 over HTTPS and BSB001 plain.
  std::string modelId;
  std::string apiVersion = "1.65.0";
  std::string swVersion = "1965111030";
  std::string mac = "00:17:88:4a:3b:2c";
};

// The GET /api/config answer a bridge gives without a user.
std::string ConfigJson(const BridgeIdentity& identity);
// The bridge's description.xml, its base URL `http://<address>/`.
std::string DescriptionXml(const BridgeIdentity& identity, const std::string& address);

}  // namespace hue
