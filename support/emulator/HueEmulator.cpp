#include "HueEmulator.h"

#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <thread>

#include "BridgeJson.h"
#include "BridgeServer.h"
#include "StreamedLights.h"
#include "protocol/HexDigits.h"

namespace hue {

namespace {

// Converted to host byte order, as httplib gives its ports. Sockets of other families, such as
// Unix sockets, give -1.
int PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

// cpp-httplib does not hand its handlers the connection, and misbehaving
// takes the socket itself. Each connection has its own pair of ports, so the
// socket is found among the open descriptors by those.
int ConnectionSocket(const httplib::Request& request) {
  int limit = static_cast<int>(sysconf(_SC_OPEN_MAX));
  // sysconf gives -1 when there is no fixed limit, and the limit can be huge; the cap keeps the
  // scan short.
  if (limit <= 0 || limit > 65536) limit = 65536;
  for (int fd = 0; fd < limit; ++fd) {
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localSize = sizeof local;
    socklen_t peerSize = sizeof peer;
    // Fails for numbers that are not open or not sockets, so the scan simply passes over them.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) continue;
    if (PortOf(local) != request.local_port) continue;
    // The listening socket has the same local port as its connections but no peer, so it drops out
    // here.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) continue;
    if (PortOf(peer) == request.remote_port) return fd;
  }
  return -1;
}

// The server hands every accepted connection to its task queue: counting
// there counts connections, which the library shows nowhere else.
class CountingPool : public httplib::TaskQueue {
 public:
  // The counter belongs to the emulator and must outlive the pool, which keeps just the pointer.
  CountingPool(size_t threads, std::atomic<size_t>* count) : m_pool(threads), m_count(count) {}
  void enqueue(std::function<void()> fn) override {
    // Counted before the hand-over, so a connection that still waits for a free thread is
    // included.
    ++*m_count;
    m_pool.enqueue(std::move(fn));
  }
  void shutdown() override { m_pool.shutdown(); }

 private:
  httplib::ThreadPool m_pool;
  std::atomic<size_t>* m_count;
};

// The path's segments after the leading "/": "/api/u/lights" gives
// {"api", "u", "lights"}; a trailing "/" adds nothing.
std::vector<std::string> Segments(const std::string& path) {
  std::vector<std::string> parts;
  // Skips the leading "/" without looking at it. For an empty path the loop never runs and the
  // result is empty.
  size_t start = 1;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string part =
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // An empty part in the middle is kept, so a doubled slash shifts the later segments:
    // "/api//lights" gives {"api", "", "lights"} and does not pass for "/api/lights".
    if (!part.empty() || slash != std::string::npos) parts.push_back(part);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  while (!parts.empty() && parts.back().empty()) parts.pop_back();
  return parts;
}

std::string RandomText(const char* alphabet, size_t alphabetSize, size_t length, unsigned serial) {
  // The serial keeps two draws in one run apart even with a poor random device.
  std::random_device device;
  std::mt19937 random(device() ^ (serial * 2654435761u));
  // Both bounds are inclusive, hence the size minus one.
  std::uniform_int_distribution<size_t> pick(0, alphabetSize - 1);
  std::string text;
  for (size_t i = 0; i < length; ++i) text += alphabet[pick(random)];
  return text;
}

Json::Value LightValue(const LightInfo& info, const LightState& state) {
  Json::Value light;
  light["state"] = LightStateValue(LightTypeOf(info.type), state, info.reachable);
  light["type"] = info.type;
  light["name"] = info.name;
  light["modelid"] = info.modelId;
  light["manufacturername"] = "Glowtide";
  light["uniqueid"] = "00:17:88:01:00:00:00:0" + info.id + "-0b";
  light["swversion"] = "5.105.0.21169";
  return light;
}

const std::string kUnauthorized = ErrorJson(1, "/", "unauthorized user");

}  // namespace

// Header names are compared without regard to case, as HTTP demands.
bool Request::HasHeader(const std::string& name) const {
  for (const auto& header : headers) {
    if (strcasecmp(header.first.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

// The first match wins. A missing header and an empty one both give an empty string; HasHeader
// tells them apart.
std::string Request::Header(const std::string& name) const {
  for (const auto& header : headers) {
    if (strcasecmp(header.first.c_str(), name.c_str()) == 0) return header.second;
  }
  return std::string();
}

HueEmulator::HueEmulator() : HueEmulator(Options()) {}

HueEmulator::HueEmulator(Options options) : m_options(std::move(options)) {
  for (const LightInfo& info : m_options.lights) {
    LightTrack track;
    track.from = track.to = info.initial;
    m_tracks[info.id] = track;
  }
  if (!m_options.user.empty()) {
    m_users.push_back(m_options.user);
    if (!m_options.clientKey.empty()) m_clientKeys[m_options.user] = m_options.clientKey;
  }
  if (m_options.identity.modelId.empty()) {
    m_options.identity.modelId = m_options.certificate ? "BSB002" : "BSB001";
  }
  m_origin = std::chrono::steady_clock::now();
}

HueEmulator::~HueEmulator() { Stop(); }

bool HueEmulator::Start(std::string* error) {
  if (m_server) return true;
  if (pipe(m_stopPipe) != 0) {
    if (error) *error = "cannot make the stop signal of the emulated bridge";
    return false;
  }
  m_server = MakeBridgeServer(m_options.certificate.get());
  if (!m_server) {
    if (error) *error = "cannot make the TLS server of the emulated bridge";
    for (int& fd : m_stopPipe) {
      close(fd);
      fd = -1;
    }
    return false;
  }
  httplib::Server& server = *m_server;
  const size_t threads = std::max<size_t>(1, m_options.threads);
  server.new_task_queue = [this, threads] { return new CountingPool(threads, &m_connections); };
  server.set_keep_alive_max_count(std::max<size_t>(1, m_options.requestsPerConnection));
  // A client that keeps its connection open, or goes silent, must not hold
  // up Stop for long.
  server.set_keep_alive_timeout(1);
  server.set_read_timeout(1, 0);
  // A kept connection would otherwise hold each answer's body back behind its
  // headers until the client's delayed acknowledgement, some 40 ms: a delay
  // of the emulator's, not of a bridge.
  server.set_tcp_nodelay(true);

  auto handle = [this](const httplib::Request& request, httplib::Response& response) {
    std::string answer;
    bool answered = false;
    Handle(request, &answer, &answered);
    if (!answered) return;  // the connection is closed: what httplib writes goes nowhere
    response.status = 200;
    response.set_content(answer, "application/json");
  };
  // Every path, also one whose decoded form holds line breaks. The bodies are
  // read before these handlers run (not before a pre-routing handler).
  const std::string anyPath = R"([\s\S]*)";
  server.Get(anyPath, handle);
  server.Put(anyPath, handle);
  server.Post(anyPath, handle);
  server.Patch(anyPath, handle);
  server.Delete(anyPath, handle);
  server.Options(anyPath, handle);

  const std::string& host = m_options.host;
  if (m_options.port > 0) {
    m_port = server.bind_to_port(host, m_options.port) ? m_options.port : -1;
  } else {
    m_port = server.bind_to_any_port(host);
  }
  if (m_port <= 0) {
    if (error) *error = "cannot listen on " + host + ":" + std::to_string(m_options.port);
    m_server.reset();
    m_port = 0;
    for (int& fd : m_stopPipe) {
      close(fd);
      fd = -1;
    }
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_origin = std::chrono::steady_clock::now();
    m_nextTurn = m_origin;
  }
  m_connections = 0;
  m_loop.Start(server);
  return true;
}

// The order matters. The signal goes first, because a handler held in WaitForStop would otherwise
// keep the server from finishing. The pipe is closed last, when no handler can poll it any more.
void HueEmulator::Stop() {
  if (!m_server) return;
  // WaitForStop polls the pipe but never reads it, so this one byte stays there and wakes all
  // waiting handlers, including those that begin to wait later.
  char byte = 1;
  ssize_t ignored = write(m_stopPipe[1], &byte, 1);
  (void)ignored;
  m_loop.Stop();
  m_server.reset();
  for (int& fd : m_stopPipe) {
    close(fd);
    fd = -1;
  }
}

std::string HueEmulator::Address() const {
  const std::string& host = m_options.host;
  // An IPv6 address needs brackets to keep its colons apart from the port: "::1" with port 8080
  // gives "[::1]:8080".
  bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(m_port);
}

void HueEmulator::SetBehaviour(Behaviour behaviour) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_behaviour = behaviour;
}

void HueEmulator::SetDelay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_delay = delay;
}

// From then on this body answers every GET, whatever its path or user; see Route.
void HueEmulator::SetLightList(std::string body) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_lightList = std::move(body);
}

// Holds for turns given out from now on; the time already reserved in m_nextTurn stays.
void HueEmulator::SetPace(std::chrono::milliseconds pace) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_options.pace = pace;
}

// True when Stop has signalled or the client has closed `connection`, false when the time ran out.
// A timeout of -1 waits without limit; a `connection` of -1 waits for the stop alone.
bool HueEmulator::WaitForStop(int timeoutMs, int connection) const {
  pollfd fds[2] = {{m_stopPipe[0], POLLIN, 0}, {connection, POLLRDHUP, 0}};
  int count = connection >= 0 ? 2 : 1;
  int ready;
  // A signal can interrupt poll without any event; the wait then starts over with the full
  // timeout.
  do {
    ready = poll(fds, count, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

void HueEmulator::Handle(const httplib::Request& request, std::string* answer, bool* answered) {
  Request record;
  record.arrival = std::chrono::steady_clock::now();
  record.method = request.method;
  record.target = request.target;
  record.path = request.path;
  for (const auto& header : request.headers)
    record.headers.emplace_back(header.first, header.second);
  record.body = request.body;

  size_t index;
  Behaviour act;
  std::chrono::milliseconds delay;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    record.time = std::chrono::duration<double>(record.arrival - m_origin).count();
    index = m_requests.size();
    m_requests.push_back(record);
    act = m_behaviour;
    delay = m_delay;
  }
  m_arrived.notify_all();

  if (delay.count() > 0 && WaitForStop(static_cast<int>(delay.count()), -1))
    act = Behaviour::CloseWithoutAnswer;

  Answer result;
  if (act == Behaviour::Answer) {
    result =
        Route(request.method, request.path, request.body, record.Header("hue-application-key"));
    if (result.stopped) act = Behaviour::CloseWithoutAnswer;
  }
  if (act != Behaviour::Answer) {
    int connection = ConnectionSocket(request);
    if (act == Behaviour::NeverAnswer) WaitForStop(-1, connection);
    if (act == Behaviour::Garbage && connection >= 0) {
      static const char kGarbage[] = "\x01\x02 this is not HTTP \xff\r\n\r\n";
      ssize_t ignored = send(connection, kGarbage, sizeof kGarbage - 1, MSG_NOSIGNAL);
      (void)ignored;
    }
    if (connection >= 0) shutdown(connection, SHUT_RDWR);
    *answered = false;
    return;
  }
  {
    std::lock_guard<std::mutex> guard(m_lock);
    Request& stored = m_requests[index];
    stored.answered = true;
    stored.answer = result.json;
    stored.error = result.error;
    if (result.error) ++m_errors;
  }
  *answer = result.json;
  *answered = true;
}

HueEmulator::Answer HueEmulator::Route(const std::string& method, const std::string& path,
                                       const std::string& body, const std::string& applicationKey) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (method == "GET" && m_lightList) return {*m_lightList, false};
  }
  const std::vector<std::string> part = Segments(path);
  const size_t n = part.size();
  if (method == "POST" && n == 1 && part[0] == "api") return Pair(body);
  if (method == "GET" && n == 2 && part[0] == "api" && part[1] == "config")
    return {ConfigJson(m_options.identity), false};
  if (method == "GET" && n == 1 && part[0] == "description.xml")
    return {DescriptionXml(m_options.identity, Address()), false};
  if (n >= 4 && part[0] == "clip" && part[1] == "v2" && part[2] == "resource") {
    return ClipRoute(method, std::vector<std::string>(part.begin() + 3, part.end()), body,
                     applicationKey);
  }
  if (n >= 2 && part[0] == "api") {
    const std::string& user = part[1];
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (!KnownUser(user)) return {kUnauthorized, true};
    }
    auto found = [](const std::string& json) {
      return Answer{json, json.rfind("[{\"error\"", 0) == 0};
    };
    if (n == 3 && part[2] == "lights" && method == "GET") return {LightListJson(), false};
    if (n == 4 && part[2] == "lights" && method == "GET") return found(LightJson(part[3]));
    if (n == 5 && part[2] == "lights" && part[4] == "state" && method == "PUT") {
      double turn = -1.0;
      if (!WaitForTurn(&turn)) return {"", false, true};
      return ChangeLightState(part[3], body, turn);
    }
    if (n == 3 && part[2] == "groups" && method == "GET") return {GroupsJson(), false};
    if (n == 4 && part[2] == "groups" && method == "GET") return found(GroupJson(part[3]));
    if (n == 4 && part[2] == "groups" && method == "PUT") return GroupChange(user, part[3], body);
  }
  // Everything else: the bridge answers with an error object, not a bare 404.
  return {ErrorJson(4, path, "method, " + method + ", not available for resource, " + path), true};
}

// Reserves the next free turn and waits for it; false if the emulator stopped meanwhile. With a
// pace of 100 ms, three commands arriving together at 0 get the turns 0, 100 and 200 ms. The wait
// happens outside the lock, so that others can queue up behind.
bool HueEmulator::WaitForTurn(double* turnTime) {
  std::chrono::steady_clock::time_point turn;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Without a pace `turnTime` keeps the caller's -1, which tells ChangeLightState to use the
    // current time.
    if (m_options.pace.count() <= 0) return true;
    turn = std::max(std::chrono::steady_clock::now(), m_nextTurn);
    m_nextTurn = turn + m_options.pace;
    *turnTime = std::chrono::duration<double>(turn - m_origin).count();
  }
  // Rounded up, since poll counts whole milliseconds: 0.4 ms becomes 1, and the command never runs
  // ahead of its turn.
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(turn - std::chrono::steady_clock::now());
  if (wait.count() <= 0) return true;
  return !WaitForStop(static_cast<int>(wait.count()), -1);
}

// The caller must hold the lock; IsUser is the variant that takes it.
bool HueEmulator::KnownUser(const std::string& name) const {
  return m_options.anyUser || std::find(m_users.begin(), m_users.end(), name) != m_users.end();
}

// Takes the lock through Origin. Code that needs both the time and the lock must therefore call
// this first, or it would deadlock.
double HueEmulator::Now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Origin()).count();
}

std::chrono::steady_clock::time_point HueEmulator::Origin() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_origin;
}

void HueEmulator::PressLinkButton() {
  double now = Now();
  std::lock_guard<std::mutex> guard(m_lock);
  m_linkPressedAt = now;
}

bool HueEmulator::LinkButtonActive() const {
  double now = Now();
  std::lock_guard<std::mutex> guard(m_lock);
  // A negative time means not pressed. Both ends count: pressed at 10 with a window of 30, the
  // button is active from 10 to 40 seconds. The same test serves a press made by PressLinkButton
  // and one planned in the options.
  auto within = [&](double pressedAt) {
    return pressedAt >= 0.0 && now >= pressedAt && now <= pressedAt + m_options.linkWindow;
  };
  return within(m_linkPressedAt) || within(m_options.linkButtonAfter);
}

bool HueEmulator::IsUser(const std::string& name) const {
  std::lock_guard<std::mutex> guard(m_lock);
  return KnownUser(name);
}

std::string HueEmulator::ClientKey(const std::string& user) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto key = m_clientKeys.find(user);
  return key == m_clientKeys.end() ? std::string() : key->second;
}

// Changes m_serial, so it needs the lock, which Pair holds; the same goes for NewClientKey.
std::string HueEmulator::NewUserName() {
  // Bridges hand out long random alphanumeric names.
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  return RandomText(kAlphabet, sizeof kAlphabet - 1, 32, ++m_serial);
}

std::string HueEmulator::NewClientKey() {
  // The pre-shared key of the streaming connection: 16 bytes, in hex.
  return RandomText(kUpperHexDigits, sizeof kUpperHexDigits - 1, 32, ++m_serial);
}

HueEmulator::Answer HueEmulator::Pair(const std::string& body) {
  Json::Value root;
  // The body is checked before the link button, so a malformed request gets its own error even
  // while the button is not pressed.
  if (!ParseObject(body, &root)) return {ErrorJson(2, "", "body contains invalid json"), true};
  const Json::Value& device = root["devicetype"];
  if (!device.isString() || device.asString().empty() || device.asString().size() > 40) {
    return {ErrorJson(5, "", "invalid/missing parameters in body"), true};
  }
  const Json::Value& keyWanted = root["generateclientkey"];
  // A missing member reads as null and passes; asBool further down turns it into false, meaning no
  // key.
  if (!keyWanted.isNull() && !keyWanted.isBool()) {
    return {
        ErrorJson(7, "/generateclientkey",
                  "invalid value, " + Compact(keyWanted) + ", for parameter, generateclientkey"),
        true};
  }
  // Takes the lock itself, so it has to come before the guard on the next line.
  if (!LinkButtonActive()) return {ErrorJson(101, "", "link button not pressed"), true};
  std::lock_guard<std::mutex> guard(m_lock);
  Json::Value success;
  success["username"] = NewUserName();
  m_users.push_back(success["username"].asString());
  // A key is handed out when the client asked for one and the options allow it; otherwise the
  // answer simply lacks "clientkey".
  if (keyWanted.asBool() && m_options.clientKeys) {
    success["clientkey"] = NewClientKey();
    m_clientKeys[m_users.back()] = success["clientkey"].asString();
  }
  Json::Value answer(Json::arrayValue);
  answer.append(Json::Value());
  answer[0]["success"] = success;
  return {Compact(answer), false};
}

std::string HueEmulator::LightListJson() const {
  // One time for the whole list, so all lights are shown at the same instant even in the middle of
  // fades.
  double now = Now();
  std::lock_guard<std::mutex> guard(m_lock);
  Json::Value list(Json::objectValue);
  for (const LightInfo& info : m_options.lights) {
    list[info.id] = LightValue(info, m_tracks.at(info.id).At(now));
  }
  return Compact(list);
}

std::string HueEmulator::LightJson(const std::string& id) const {
  double now = Now();
  std::lock_guard<std::mutex> guard(m_lock);
  for (const LightInfo& info : m_options.lights) {
    if (info.id == id) return Compact(LightValue(info, m_tracks.at(id).At(now)));
  }
  return UnknownResourceJson("/lights/" + id);
}

HueEmulator::Answer HueEmulator::ChangeLightState(const std::string& id, const std::string& body,
                                                  double turn) {
  // A paced command takes effect at its turn, which the pace spaces exactly;
  // when the handler got to it a moment later is the machine's noise.
  double now = turn >= 0.0 ? turn : Now();
  std::lock_guard<std::mutex> guard(m_lock);
  auto info = std::find_if(m_options.lights.begin(), m_options.lights.end(),
                           [&](const LightInfo& light) { return light.id == id; });
  if (info == m_options.lights.end()) return {UnknownResourceJson("/lights/" + id), true};
  StateAnswer answer = ApplyStateBody(m_tracks.at(id), LightTypeOf(info->type), id, body, now);
  // A command that changed nothing leaves no entry in the timeline.
  if (answer.changed) m_timeline.push_back(answer.change);
  return {answer.json, answer.error};
}

std::string HueEmulator::ChangeByHand(const std::string& id, const std::string& body) {
  return ChangeLightState(id, body, -1.0).json;
}

// With the lock held. A group is on as its lights are at `now`.
Json::Value HueEmulator::GroupValueAt(const GroupInfo& group, double now) const {
  // `all` starts false for an empty group, which would otherwise count as entirely on.
  bool any = false, all = !group.lights.empty();
  for (const std::string& light : group.lights) {
    auto track = m_tracks.find(light);
    // A light that the group names but the emulator does not have counts as off, so such a group
    // never reports all_on.
    bool on = track != m_tracks.end() && track->second.At(now).on;
    any = any || on;
    all = all && on;
  }
  auto stream = m_streams.find(group.id);
  return GroupValue(group, stream == m_streams.end() ? StreamState() : stream->second, any, all);
}

std::string HueEmulator::GroupsJson() const {
  double now = Now();
  std::lock_guard<std::mutex> guard(m_lock);
  Json::Value list(Json::objectValue);
  for (const GroupInfo& group : m_options.groups) list[group.id] = GroupValueAt(group, now);
  return Compact(list);
}

std::string HueEmulator::GroupJson(const std::string& id) const {
  double now = Now();
  std::lock_guard<std::mutex> guard(m_lock);
  for (const GroupInfo& group : m_options.groups) {
    if (group.id == id) return Compact(GroupValueAt(group, now));
  }
  return UnknownResourceJson("/groups/" + id);
}

HueEmulator::Answer HueEmulator::GroupChange(const std::string& user, const std::string& id,
                                             const std::string& body) {
  const std::string base = "/groups/" + id;
  const double now = Now();
  std::lock_guard<std::mutex> guard(m_lock);
  auto group = std::find_if(m_options.groups.begin(), m_options.groups.end(),
                            [&](const GroupInfo& g) { return g.id == id; });
  if (group == m_options.groups.end()) return {UnknownResourceJson(base), true};
  Json::Value root;
  if (!ParseObject(body, &root)) return {ErrorJson(2, base, "body contains invalid json"), true};
  Json::Value answer(Json::arrayValue);
  bool error = false;
  for (const std::string& name : root.getMemberNames()) {
    const Json::Value& value = root[name];
    const Json::Value& active = value["active"];
    if (name != "stream" || !group->IsEntertainment()) {
      answer.append(ErrorEntry(6, base + "/" + name, "parameter, " + name + ", not available"));
      error = true;
    } else if (!value.isObject() || !active.isBool()) {
      answer.append(ErrorEntry(7, base + "/stream/active",
                               "invalid value, " + Compact(active) + ", for parameter, active"));
      error = true;
    } else {
      StreamState& stream = m_streams[id];
      stream.active = active.asBool();
      stream.owner = stream.active ? user : std::string();
      if (stream.active) {
        OpenStreamPort(user);
        SwitchToStreamMode(group->lights, now);
      }
      answer.append(SuccessEntry(base + "/stream/active", active));
    }
  }
  return {Compact(answer), error};
}

// With the lock held. As a bridge does at activation, every light of the area
// takes the stream's colour mode, on or off, and keeps it after the stream.
void HueEmulator::SwitchToStreamMode(const std::vector<std::string>& lights, double now) {
  for (const std::string& light : lights) {
    auto track = m_tracks.find(light);
    if (track == m_tracks.end()) continue;
    LightState state = track->second.At(now);
    state.mode = ColourMode::Xy;
    track->second = LightTrack{state, state, now, 0.0};
  }
}

// The newer API: the user in a header, served over HTTPS only, answers of
// {"errors":[...],"data":[...]}.
HueEmulator::Answer HueEmulator::ClipRoute(const std::string& method,
                                           const std::vector<std::string>& part,
                                           const std::string& body,
                                           const std::string& applicationKey) {
  if (!m_options.certificate) return {ClipErrorJson("the newer API is served over HTTPS"), true};
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (applicationKey.empty() || !KnownUser(applicationKey)) {
      return {ClipErrorJson("unauthorized user"), true};
    }
  }
  const std::string& type = part[0];
  const size_t n = part.size();
  if (type == "light" && n == 1 && method == "GET") {
    return {ClipJson(LightResourceValues(m_options.lights)), false};
  }
  if (type == "entertainment" && n == 1 && method == "GET") {
    return {ClipJson(ServiceValues(m_options.lights)), false};
  }
  if (type == "entertainment_configuration" && method == "GET" && n <= 2) {
    std::lock_guard<std::mutex> guard(m_lock);
    Json::Value data(Json::arrayValue);
    for (const ConfigurationInfo& configuration : m_options.configurations) {
      if (n == 2 && configuration.id != part[1]) continue;
      auto stream = m_streams.find(configuration.id);
      data.append(
          ConfigurationValue(configuration, stream != m_streams.end() && stream->second.active));
    }
    if (n == 2 && data.empty()) return {ClipErrorJson("Not Found"), true};
    return {ClipJson(data), false};
  }
  if (type == "entertainment_configuration" && method == "PUT" && n == 2) {
    return ConfigurationChange(applicationKey, part[1], body);
  }
  return {ClipErrorJson("Not Found"), true};
}

HueEmulator::Answer HueEmulator::ConfigurationChange(const std::string& user, const std::string& id,
                                                     const std::string& body) {
  const double now = Now();
  std::lock_guard<std::mutex> guard(m_lock);
  auto configuration =
      std::find_if(m_options.configurations.begin(), m_options.configurations.end(),
                   [&](const ConfigurationInfo& c) { return c.id == id; });
  if (configuration == m_options.configurations.end()) return {ClipErrorJson("Not Found"), true};
  Json::Value root;
  if (!ParseObject(body, &root)) return {ClipErrorJson("body contains invalid json"), true};
  const Json::Value& action = root["action"];
  if (!action.isString() || (action.asString() != "start" && action.asString() != "stop")) {
    return {ClipErrorJson("invalid value for action"), true};
  }
  StreamState& stream = m_streams[id];
  stream.active = action.asString() == "start";
  stream.owner = stream.active ? user : std::string();
  if (stream.active) {
    OpenStreamPort(user);
    SwitchToStreamMode(configuration->Lights(), now);
  }
  Json::Value changed;
  changed["rid"] = id;
  changed["rtype"] = "entertainment_configuration";
  Json::Value data(Json::arrayValue);
  data.append(changed);
  return {ClipJson(data), false};
}

// Takes no lock, as no method here changes the groups after construction. An unknown id and a
// plain room both give an empty list.
std::vector<std::string> HueEmulator::AreaLights(const std::string& id) const {
  for (const GroupInfo& group : m_options.groups) {
    if (group.id == id && group.IsEntertainment()) return group.lights;
  }
  return {};
}

StreamState HueEmulator::StreamOf(const std::string& id) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto stream = m_streams.find(id);
  return stream == m_streams.end() ? StreamState() : stream->second;
}

std::vector<Change> HueEmulator::Timeline() const {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_streamPorts.empty()) return m_timeline;
  return WithStreamedChanges(m_timeline, StreamMessagesLocked(), m_origin,
                             ChannelLightsOf(m_options.configurations));
}

std::vector<Request> HueEmulator::Requests() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_requests;
}

size_t HueEmulator::RequestCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_requests.size();
}

size_t HueEmulator::ErrorCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_errors;
}

// The two calls take the lock one after the other, never nested. An unknown id gives the state of
// a default track.
LightState HueEmulator::StateOf(const std::string& id) const { return TrackOf(id).At(Now()); }

LightTrack HueEmulator::TrackOf(const std::string& id) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto track = m_tracks.find(id);
  return track == m_tracks.end() ? LightTrack() : track->second;
}

// Counts all requests recorded so far, not those since the call: with three already there, waiting
// for three returns at once. False when the timeout passes first.
bool HueEmulator::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> guard(m_lock);
  return m_arrived.wait_for(guard, timeout, [&] { return m_requests.size() >= count; });
}

// With the lock held. The key is the user's as pairing gave it; a user
// without one gets a port that no handshake passes, as a bridge refuses it.
void HueEmulator::OpenStreamPort(const std::string& user) {
  for (const auto& port : m_streamPorts) {
    if (port->Identity() == user) return;
  }
  auto key = m_clientKeys.find(user);
  const std::string clientKey = key == m_clientKeys.end() ? std::string(32, '0') : key->second;
  // The port of an earlier user is let go first: a bridge streams to one
  // client at a time.
  for (auto& port : m_streamPorts) port->Release();
  // Released ports stay in the list, so the messages, handshakes and closes of earlier users still
  // count in the totals.
  m_streamPorts.push_back(std::make_unique<StreamBridgeDouble>(
      user, clientKey, m_options.host, m_options.streamPort, m_options.silentStream));
}

// The caller must hold the lock. Messages come port by port in the order the ports were opened,
// not sorted by time across ports.
std::vector<StreamBridgeDouble::Message> HueEmulator::StreamMessagesLocked() const {
  std::vector<StreamBridgeDouble::Message> all;
  for (const auto& port : m_streamPorts) {
    std::vector<StreamBridgeDouble::Message> some = port->Messages();
    all.insert(all.end(), std::make_move_iterator(some.begin()),
               std::make_move_iterator(some.end()));
  }
  return all;
}

std::vector<StreamBridgeDouble::Message> HueEmulator::StreamMessages() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return StreamMessagesLocked();
}

int HueEmulator::StreamHandshakes() const {
  std::lock_guard<std::mutex> guard(m_lock);
  int count = 0;
  for (const auto& port : m_streamPorts) count += port->Handshakes();
  return count;
}

int HueEmulator::StreamCloses() const {
  std::lock_guard<std::mutex> guard(m_lock);
  int count = 0;
  for (const auto& port : m_streamPorts) count += port->Closes();
  return count;
}

// Looks at the newest port alone, since opening it released the earlier ones; false as long as no
// area was ever switched on.
bool HueEmulator::StreamListening() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return !m_streamPorts.empty() && m_streamPorts.back()->Listening();
}

}  // namespace hue
