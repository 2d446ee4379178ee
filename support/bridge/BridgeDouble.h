// The emulated bridge under the name the older tests know it by: listening
// at once on 127.0.0.1 or ::1, taking every user name, never keeping a
// connection, and answering every GET with an empty light list until one is
// set. It serves HTTPS with a certificate of its own, as every bridge since
// the first generation does; the transport's tests, whose exchanges speak
// plain HTTP unless told otherwise, ask for a plain one.
#pragma once

#include <initializer_list>
#include <string>

#include "HueEmulator.h"
#include "RefusingAddress.h"

class BridgeDouble : public hue::HueEmulator {
 public:
  using Behaviour = hue::Behaviour;
  using Request = hue::Request;

  enum class Serves { Https, PlainHttp };

  explicit BridgeDouble(const std::string& host = "127.0.0.1", Serves serves = Serves::Https);
  explicit BridgeDouble(Serves serves) : BridgeDouble("127.0.0.1", serves) {}
};

// A light list naming `ids`, every light off with a colour: what a bridge
// answers that has the lights a test configures, and nothing to restore
// beyond switching them off.
inline std::string LightListOf(std::initializer_list<const char*> ids) {
  std::string list = "{";
  for (const char* id : ids) {
    if (list.size() > 1) list += ",";
    list += std::string("\"") + id + "\":{\"state\":{\"on\":false,\"bri\":1,\"hue\":0,\"sat\":0}}";
  }
  return list + "}";
}
