// An emulated Hue bridge on loopback: a few named lights that keep their state
// and fade between states over their transition times, the REST answers a
// bridge gives (success arrays, error objects), pairing through the link
// button, and a timeline of every change it applied. The stand-in host drives
// the plug-in against it, and the bridge tool is tested against it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ServerThread.h"

namespace httplib {
class Server;
}

namespace hue {

// What a light shows, on the bridge's scales.
struct LightState {
  bool on = false;
  int bri = 254;  // 1 .. 254
  int hue = 0;    // 0 .. 65535
  int sat = 0;    // 0 .. 254
};

// A light's state with the transition it is in: `from` at `start`, `to` after
// `duration` seconds, linear in between. On/off switches at once.
struct LightTrack {
  LightState from;
  LightState to;
  double start = 0.0;
  double duration = 0.0;

  LightState At(double t) const;
};

// One change as applied: the light's target state after the request, and the
// transition it started.
struct Change {
  double time = 0.0;  // seconds since the emulator started
  std::string light;
  LightState applied;
  int transitionTime = 0;  // tenths of a second, as requested (0 if absent)
  bool setOn = false, setBri = false, setHue = false, setSat = false;
  std::string body;
};

// One request as received.
struct Request {
  double time = 0.0;
  std::string method;
  std::string path;
  std::string body;
  bool error = false;  // the answer held at least one error object
};

struct LightInfo {
  std::string id;
  std::string name;
  std::string type;
  std::string modelId;
  bool reachable = true;
  LightState initial;
};

// The five lights of a small living room, ids "1" .. "5".
std::vector<LightInfo> DefaultLights();

// The answer to a state change. `body` must be a JSON object; members are
// applied and answered in the order they appear in the text.
struct StateAnswer {
  std::string json;
  bool error = false;
  bool changed = false;
  Change change;
};

// Applies a state body to a light at time `t` as a bridge does; pure, so the
// host can replay requests it only knows from the wire through the same rules.
StateAnswer ApplyStateBody(LightTrack& track, const std::string& lightId, const std::string& body,
                           double t);

// Starts the change on the track: from wherever the light is at the change's
// time to its applied state, over its transition time when it sets a colour
// value (switching alone happens at once).
void ApplyChange(LightTrack& track, const Change& change);

// The bridge's error array for one error.
std::string ErrorJson(int type, const std::string& address, const std::string& description);

class HueEmulator {
 public:
  struct Options {
    int port = 0;  // 0: an ephemeral port
    std::vector<LightInfo> lights = DefaultLights();
    // A user name that is valid from the start; empty for none.
    std::string user = "glowtideEmulatorUser";
    // When not negative, the link button is pressed this many seconds after Start.
    double linkButtonAfter = -1.0;
    // How long a press lets new users pair, as on a real bridge.
    double linkWindow = 30.0;
  };

  HueEmulator();
  explicit HueEmulator(Options options);
  ~HueEmulator();
  HueEmulator(const HueEmulator&) = delete;
  HueEmulator& operator=(const HueEmulator&) = delete;

  // Listens on 127.0.0.1 and answers from a thread of its own.
  bool Start(std::string* error = nullptr);
  void Stop();

  int Port() const { return m_port; }
  std::string Address() const;  // "127.0.0.1:PORT"
  const std::string& User() const { return m_options.user; }

  // Pairing: a press opens the link window now.
  void PressLinkButton();
  bool LinkButtonActive() const;
  bool IsUser(const std::string& name) const;

  // Seconds since Start on the emulator's clock (steady).
  double Now() const;
  std::chrono::steady_clock::time_point Origin() const { return m_origin; }

  std::vector<Change> Timeline() const;
  std::vector<Request> Requests() const;
  size_t RequestCount() const;
  size_t ErrorCount() const;
  std::vector<LightInfo> Lights() const { return m_options.lights; }
  // The light's state now (mid-transition values included); nullopt-free: an
  // unknown id gives a default state.
  LightState StateOf(const std::string& id) const;
  LightTrack TrackOf(const std::string& id) const;
  // What GET /api/<user>/lights answers now.
  std::string LightListJson() const;

  // Blocks until at least `count` requests have been answered, or `timeout`
  // passed; returns whether they were.
  bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;

 private:
  std::string HandlePair(const std::string& body);
  std::string HandleLightList(const std::string& user);
  std::string HandleLight(const std::string& user, const std::string& id);
  std::string HandleState(const std::string& user, const std::string& id, const std::string& body,
                          bool* error);
  void Record(const std::string& method, const std::string& path, const std::string& body,
              bool error);
  std::string NewUserName();

  Options m_options;
  std::unique_ptr<httplib::Server> m_server;
  ServerThread m_loop;
  int m_port = 0;
  std::chrono::steady_clock::time_point m_origin;

  mutable std::mutex m_lock;
  mutable std::condition_variable m_answered;
  std::map<std::string, LightTrack> m_tracks;
  std::vector<std::string> m_users;
  double m_linkPressedAt = -1.0;
  std::vector<Change> m_timeline;
  std::vector<Request> m_requests;
  size_t m_errors = 0;
  unsigned m_userSerial = 0;
};

}  // namespace hue
