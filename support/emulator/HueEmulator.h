// An emulated Hue bridge on loopback: a few lights of several types that keep
// their state and fade between states over their transition times, groups
// with an entertainment area, the REST answers a bridge gives (success arrays,
// error objects), pairing through the link button with client keys, and a
// record of every request as it arrived and every change it applied. It can
// also misbehave on purpose (hold, drop or garble a connection), answer late,
// serve a given light list as it is, and take state commands at a slow
// bridge's pace. Tests, benchmarks and the stand-in tools all use it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BridgeCertificate.h"
#include "BridgeIdentity.h"
#include "Configurations.h"
#include "Groups.h"
#include "LightModel.h"
#include "ServerThread.h"
#include "StreamBridgeDouble.h"

namespace httplib {
class Server;
struct Request;
}  // namespace httplib

namespace hue {

enum class Behaviour {
  Answer,              // answer as a bridge does
  NeverAnswer,         // hold the connection until the client hangs up or the bridge stops
  CloseWithoutAnswer,  // read the request, then close the connection
  Garbage,             // bytes that are not HTTP, then close
};

// One request as it arrived, and what it was answered.
struct Request {
  double time = 0.0;  // arrival, seconds since the emulator started
  std::chrono::steady_clock::time_point arrival;
  std::string method;
  std::string target;  // as it stood on the request line, nothing decoded
  std::string path;    // decoded, without the query
  std::vector<std::pair<std::string, std::string>> headers;  // sorted by name
  std::string body;
  bool answered = false;  // an HTTP answer was written
  std::string answer;
  bool error = false;  // the answer held at least one error object

  bool HasHeader(const std::string& name) const;
  // The first header of that name, in any case; empty when absent.
  std::string Header(const std::string& name) const;
};

class HueEmulator {
 public:
  struct Options {
    std::string host = "127.0.0.1";  // or "::1"
    int port = 0;                    // 0: an ephemeral port
    std::vector<LightInfo> lights = DefaultLights();
    std::vector<GroupInfo> groups = DefaultGroups();
    // The newer API's entertainment configurations, served over HTTPS only
    // (with a certificate); none by default. With RoomsOnly() as the groups,
    // a bridge whose areas live only in the newer API.
    std::vector<ConfigurationInfo> configurations;
    // A user name that is valid from the start, with its client key; empty
    // for none.
    std::string user = "glowtideEmulatorUser";
    std::string clientKey = "6C6F777469646545756C61746F724B31";
    // Every user name is taken as paired: for tests that do not pair.
    bool anyUser = false;
    // Whether pairing hands out a client key when asked for one; older
    // bridges do not.
    bool clientKeys = true;
    // When not negative, the link button is pressed this many seconds after Start.
    double linkButtonAfter = -1.0;
    // How long a press lets new users pair, as on a real bridge.
    double linkWindow = 30.0;
    // A slow bridge: state commands are served one per `pace`, in the order
    // they arrived, each waiting its turn. Zero: at once.
    std::chrono::milliseconds pace{0};
    // Requests served on one connection before the bridge closes it; 1 for a
    // bridge that never keeps a connection (and never makes Stop wait for an
    // idle client).
    size_t requestsPerConnection = 1000;
    // Connections served at once; more wait to be accepted.
    size_t threads = 16;
    // Activating an area opens the stream's DTLS port on UDP `streamPort` of
    // `host`, for the user that activated it with its client key. Several
    // bridges that stream at once need an address each (OwnLoopbackAddress).
    // A silent stream port reads every datagram and never answers.
    uint16_t streamPort = 2100;
    bool silentStream = false;
    // What GET /api/config and /description.xml say the bridge is.
    BridgeIdentity identity;
    // HTTPS with this certificate; none: plain HTTP, as a first-generation
    // bridge serves.
    std::shared_ptr<const BridgeCertificate> certificate;
  };

  HueEmulator();
  explicit HueEmulator(Options options);
  // Releases held and delayed connections at once, then stops.
  ~HueEmulator();
  HueEmulator(const HueEmulator&) = delete;
  HueEmulator& operator=(const HueEmulator&) = delete;

  // Listens on the host of the options and answers from threads of its own.
  bool Start(std::string* error = nullptr);
  void Stop();
  bool Listening() const { return m_port > 0; }

  int Port() const { return m_port; }
  // "127.0.0.1:PORT" or "[::1]:PORT": the "hueBridgeIP" text that reaches it.
  std::string Address() const;
  const std::string& User() const { return m_options.user; }
  // Who it says it is, its model settled by how it serves.
  const BridgeIdentity& Identity() const { return m_options.identity; }
  // The pin of the certificate it serves ("sha256//<base64>"), what pairing
  // takes; empty when it serves plain HTTP.
  std::string CertificatePin() const {
    return m_options.certificate ? m_options.certificate->Pin() : std::string();
  }

  // Misbehaving, answering late, and a light list served verbatim: every GET
  // is then answered with `body` as it is (NUL bytes too), whatever it asks.
  void SetBehaviour(Behaviour behaviour);
  void SetDelay(std::chrono::milliseconds delay);
  void SetLightList(std::string body);
  void SetPace(std::chrono::milliseconds pace);

  // A state body applied as someone in the house would, through a switch or
  // another app, while a client plays; answered as a PUT to the light's state.
  std::string ChangeByHand(const std::string& id, const std::string& body);

  // Pairing: a press opens the link window now.
  void PressLinkButton();
  bool LinkButtonActive() const;
  bool IsUser(const std::string& name) const;
  // The client key the user was given at pairing; empty when none.
  std::string ClientKey(const std::string& user) const;

  // Entertainment areas: the lights of group `id` and whether it (or the
  // newer API's configuration of that id) streams.
  std::vector<GroupInfo> Groups() const { return m_options.groups; }
  std::vector<std::string> AreaLights(const std::string& id) const;
  StreamState StreamOf(const std::string& id) const;
  // What the stream ports received, oldest first, and their handshakes and
  // closes, over every area and user since construction.
  std::vector<StreamBridgeDouble::Message> StreamMessages() const;
  int StreamHandshakes() const;
  int StreamCloses() const;
  // Whether the stream port of the last activation listens.
  bool StreamListening() const;

  // Seconds since Start on the emulator's clock (steady).
  double Now() const;
  std::chrono::steady_clock::time_point Origin() const;

  std::vector<Change> Timeline() const;
  std::vector<Request> Requests() const;
  size_t RequestCount() const;
  size_t ErrorCount() const;
  // TCP connections accepted since Start.
  size_t ConnectionCount() const { return m_connections.load(); }
  std::vector<LightInfo> Lights() const { return m_options.lights; }
  // The light's state now, mid-transition values included; an unknown id
  // gives a default state.
  LightState StateOf(const std::string& id) const;
  LightTrack TrackOf(const std::string& id) const;
  // What GET /api/<user>/lights answers now (the model's list, not one set
  // with SetLightList).
  std::string LightListJson() const;

  // Blocks until at least `count` requests have arrived, or `timeout`
  // passed; returns whether they had.
  bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct Answer {
    std::string json;
    bool error = false;
    bool stopped = false;  // the bridge stopped before the answer was due
  };
  void Handle(const httplib::Request& request, std::string* answer, bool* answered);
  Answer Route(const std::string& method, const std::string& path, const std::string& body,
               const std::string& applicationKey);
  // /clip/v2/resource/...: `part` the path's segments after "resource".
  Answer ClipRoute(const std::string& method, const std::vector<std::string>& part,
                   const std::string& body, const std::string& applicationKey);
  Answer ConfigurationChange(const std::string& user, const std::string& id,
                             const std::string& body);
  Answer Pair(const std::string& body);
  std::string LightJson(const std::string& id) const;
  // `turn`: the paced command's turn in seconds since the start, or negative.
  Answer ChangeLightState(const std::string& id, const std::string& body, double turn);
  Json::Value GroupValueAt(const GroupInfo& group, double now) const;  // with the lock held
  std::string GroupsJson() const;
  std::string GroupJson(const std::string& id) const;
  Answer GroupChange(const std::string& user, const std::string& id, const std::string& body);
  // With the lock held.
  void SwitchToStreamMode(const std::vector<std::string>& lights, double now);
  // Waits for a state command's turn under the pace; `*turnTime` gets the
  // turn, untouched without a pace. False when the emulator stopped meanwhile.
  bool WaitForTurn(double* turnTime);
  // True when stopped before `timeoutMs` (-1: no limit) ran out, or, with a
  // connection given, also when the client has hung up.
  bool WaitForStop(int timeoutMs, int connection) const;
  std::string NewUserName();
  std::string NewClientKey();
  bool KnownUser(const std::string& name) const;  // with the lock held
  void OpenStreamPort(const std::string& user);   // with the lock held
  std::vector<StreamBridgeDouble::Message> StreamMessagesLocked() const;

  Options m_options;
  std::unique_ptr<httplib::Server> m_server;
  ServerThread m_loop;
  int m_port = 0;
  // Written once at Stop and never read, so it stays readable: every waiting
  // handler wakes on it.
  int m_stopPipe[2] = {-1, -1};
  std::atomic<size_t> m_connections{0};

  mutable std::mutex m_lock;
  mutable std::condition_variable m_arrived;
  std::chrono::steady_clock::time_point m_origin;
  std::map<std::string, LightTrack> m_tracks;
  std::map<std::string, std::string> m_clientKeys;  // by user
  std::vector<std::string> m_users;
  std::map<std::string, StreamState> m_streams;
  // One per user that activated an area, kept so that what they received
  // can be read after the stream ends.
  std::vector<std::unique_ptr<StreamBridgeDouble>> m_streamPorts;
  double m_linkPressedAt = -1.0;
  std::vector<Change> m_timeline;
  std::vector<Request> m_requests;
  size_t m_errors = 0;
  unsigned m_serial = 0;
  Behaviour m_behaviour = Behaviour::Answer;
  std::chrono::milliseconds m_delay{0};
  std::optional<std::string> m_lightList;
  std::chrono::steady_clock::time_point m_nextTurn;
};

}  // namespace hue
