// The emulated bridge under the name the older tests know it by: listening
// at once on 127.0.0.1 or ::1, taking every user name, never keeping a
// connection, and answering every GET with an empty light list until one is
// set.
#pragma once

#include <string>

#include "HueEmulator.h"
#include "RefusingAddress.h"

class BridgeDouble : public hue::HueEmulator {
 public:
  using Behaviour = hue::Behaviour;
  using Request = hue::Request;

  explicit BridgeDouble(const std::string& host = "127.0.0.1");
};
