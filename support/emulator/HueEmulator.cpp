#include "HueEmulator.h"

#include <httplib.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <utility>

namespace hue {

namespace {

std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

Json::Value ErrorValue(int type, const std::string& address, const std::string& description) {
  Json::Value error;
  error["type"] = type;
  error["address"] = address;
  error["description"] = description;
  Json::Value entry;
  entry["error"] = error;
  return entry;
}

Json::Value SuccessValue(const std::string& address, const Json::Value& value) {
  Json::Value success;
  success[address] = value;
  Json::Value entry;
  entry["success"] = success;
  return entry;
}

int Interpolate(int from, int to, double f) {
  return static_cast<int>(std::lround(from + (to - from) * f));
}

// A bridge's text of a JSON value inside its messages: numbers and words bare.
std::string ValueText(const Json::Value& value) {
  if (value.isString()) return value.asString();
  std::string text = Compact(value);
  while (!text.empty() && (text.back() == '\n')) text.pop_back();
  return text;
}

bool ParseObject(const std::string& body, Json::Value* root) {
  Json::Reader reader;
  return reader.parse(body, *root, false) && root->isObject();
}

// Member names of a parsed object in the order they appear in the text: the
// answer lists them in the order the client sent them.
std::vector<std::string> MembersInTextOrder(const Json::Value& object) {
  std::vector<std::pair<ptrdiff_t, std::string>> named;
  for (const std::string& name : object.getMemberNames()) {
    named.emplace_back(object[name].getOffsetStart(), name);
  }
  std::sort(named.begin(), named.end());
  std::vector<std::string> names;
  for (auto& entry : named) names.push_back(entry.second);
  return names;
}

// The bridge's own default when a state change names no transition time.
constexpr int kDefaultTransitionTime = 4;

}  // namespace

LightState LightTrack::At(double t) const {
  if (duration <= 0.0 || t >= start + duration) return to;
  if (t <= start) {
    LightState s = from;
    s.on = to.on;
    return s;
  }
  double f = (t - start) / duration;
  LightState s;
  s.on = to.on;
  s.bri = Interpolate(from.bri, to.bri, f);
  s.hue = Interpolate(from.hue, to.hue, f);
  s.sat = Interpolate(from.sat, to.sat, f);
  return s;
}

void ApplyChange(LightTrack& track, const Change& change) {
  LightState now = track.At(change.time);
  track.from = now;
  track.to = change.applied;
  track.start = change.time;
  bool colour = change.setBri || change.setHue || change.setSat;
  track.duration = colour ? change.transitionTime / 10.0 : 0.0;
}

std::vector<LightInfo> DefaultLights() {
  auto light = [](const char* id, const char* name, const char* type, const char* model, bool on,
                  int bri, int hue, int sat) {
    LightInfo info;
    info.id = id;
    info.name = name;
    info.type = type;
    info.modelId = model;
    info.initial.on = on;
    info.initial.bri = bri;
    info.initial.hue = hue;
    info.initial.sat = sat;
    return info;
  };
  return {
      light("1", "Living room ceiling", "Extended color light", "LCT007", true, 200, 8418, 140),
      light("2", "Floor lamp", "Extended color light", "LCT007", true, 180, 8418, 140),
      light("3", "TV backlight", "Color light", "LST001", true, 120, 46920, 200),
      light("4", "Hallway", "Extended color light", "LCT007", true, 90, 8418, 140),
      light("5", "Kitchen", "Extended color light", "LCT007", false, 254, 8418, 140),
  };
}

std::string ErrorJson(int type, const std::string& address, const std::string& description) {
  Json::Value answer(Json::arrayValue);
  answer.append(ErrorValue(type, address, description));
  return Compact(answer);
}

StateAnswer ApplyStateBody(LightTrack& track, const std::string& lightId, const std::string& body,
                           double t) {
  StateAnswer result;
  const std::string base = "/lights/" + lightId + "/state";
  Json::Value root;
  if (!ParseObject(body, &root)) {
    result.json = ErrorJson(2, base, "body contains invalid json");
    result.error = true;
    return result;
  }

  LightState now = track.At(t);
  LightState target = now;
  bool willBeOn = now.on;
  if (root.isMember("on") && root["on"].isBool()) willBeOn = root["on"].asBool();

  Json::Value answer(Json::arrayValue);
  Change change;
  change.time = t;
  change.light = lightId;
  change.body = body;
  int transition = kDefaultTransitionTime;

  for (const std::string& name : MembersInTextOrder(root)) {
    const Json::Value& value = root[name];
    const std::string address = base + "/" + name;
    auto invalid = [&] {
      answer.append(ErrorValue(7, address,
                               "invalid value, " + ValueText(value) + ", for parameter, " + name));
      result.error = true;
    };
    if (name == "on") {
      if (!value.isBool()) {
        invalid();
        continue;
      }
      target.on = value.asBool();
      change.setOn = true;
    } else if (name == "bri" || name == "hue" || name == "sat") {
      if (!value.isInt()) {
        invalid();
        continue;
      }
      if (!willBeOn) {
        answer.append(ErrorValue(
            201, address, "parameter, " + name + ", is not modifiable. Device is set to off."));
        result.error = true;
        continue;
      }
      // Out-of-range numbers are taken to the nearest end, as the lights do.
      int v = value.asInt();
      if (name == "bri") {
        target.bri = std::clamp(v, 1, 254);
        change.setBri = true;
      } else if (name == "hue") {
        target.hue = std::clamp(v, 0, 65535);
        change.setHue = true;
      } else {
        target.sat = std::clamp(v, 0, 254);
        change.setSat = true;
      }
    } else if (name == "transitiontime") {
      if (!value.isInt() || value.asInt() < 0 || value.asInt() > 65535) {
        invalid();
        continue;
      }
      transition = value.asInt();
    } else {
      answer.append(ErrorValue(6, address, "parameter, " + name + ", not available"));
      result.error = true;
      continue;
    }
    answer.append(SuccessValue(address, value));
  }

  if (change.setOn || change.setBri || change.setHue || change.setSat) {
    change.applied = target;
    change.transitionTime = transition;
    ApplyChange(track, change);
    result.changed = true;
    result.change = change;
  }
  result.json = Compact(answer);
  return result;
}

HueEmulator::HueEmulator() : HueEmulator(Options()) {}

HueEmulator::HueEmulator(Options options) : m_options(std::move(options)) {
  for (const LightInfo& info : m_options.lights) {
    LightTrack track;
    track.from = track.to = info.initial;
    m_tracks[info.id] = track;
  }
  if (!m_options.user.empty()) m_users.push_back(m_options.user);
  m_origin = std::chrono::steady_clock::now();
}

HueEmulator::~HueEmulator() { Stop(); }

bool HueEmulator::Start(std::string* error) {
  if (m_server) return true;
  m_server = std::make_unique<httplib::Server>();
  httplib::Server& server = *m_server;
  // A client that keeps its connection open must not hold up Stop for long.
  server.set_keep_alive_timeout(1);

  auto json = [](httplib::Response& res, const std::string& text) {
    res.set_content(text, "application/json");
  };

  server.Post(R"(/api/?)", [this, json](const httplib::Request& req, httplib::Response& res) {
    std::string answer = HandlePair(req.body);
    Record("POST", req.path, req.body, answer.find("\"error\"") != std::string::npos);
    json(res, answer);
  });
  server.Get(R"(/api/([^/]+)/lights/?)",
             [this, json](const httplib::Request& req, httplib::Response& res) {
               std::string answer = HandleLightList(req.matches[1]);
               Record("GET", req.path, req.body, answer.rfind("[{\"error\"", 0) == 0);
               json(res, answer);
             });
  server.Get(R"(/api/([^/]+)/lights/([^/]+))",
             [this, json](const httplib::Request& req, httplib::Response& res) {
               std::string answer = HandleLight(req.matches[1], req.matches[2]);
               Record("GET", req.path, req.body, answer.rfind("[{\"error\"", 0) == 0);
               json(res, answer);
             });
  server.Put(R"(/api/([^/]+)/lights/([^/]+)/state)",
             [this, json](const httplib::Request& req, httplib::Response& res) {
               bool failed = false;
               std::string answer = HandleState(req.matches[1], req.matches[2], req.body, &failed);
               Record("PUT", req.path, req.body, failed);
               json(res, answer);
             });
  // Everything else: the bridge answers with an error object, not a bare 404.
  auto other = [this, json](const char* method) {
    return [this, json, method](const httplib::Request& req, httplib::Response& res) {
      std::string resource = req.path;
      std::string answer =
          ErrorJson(4, resource,
                    std::string("method, ") + method + ", not available for resource, " + resource);
      Record(method, req.path, req.body, true);
      json(res, answer);
    };
  };
  server.Get(".*", other("GET"));
  server.Put(".*", other("PUT"));
  server.Post(".*", other("POST"));
  server.Delete(".*", other("DELETE"));

  if (m_options.port > 0) {
    m_port = server.bind_to_port("127.0.0.1", m_options.port) ? m_options.port : -1;
  } else {
    m_port = server.bind_to_any_port("127.0.0.1");
  }
  if (m_port <= 0) {
    if (error) {
      *error = "cannot listen on 127.0.0.1:" + std::to_string(m_options.port);
    }
    m_server.reset();
    m_port = 0;
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_origin = std::chrono::steady_clock::now();
  }
  m_loop.Start(server);
  return true;
}

void HueEmulator::Stop() {
  if (!m_server) return;
  m_loop.Stop();
  m_server.reset();
}

std::string HueEmulator::Address() const { return "127.0.0.1:" + std::to_string(m_port); }

double HueEmulator::Now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_origin).count();
}

void HueEmulator::PressLinkButton() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_linkPressedAt = Now();
}

bool HueEmulator::LinkButtonActive() const {
  double now = Now();
  std::lock_guard<std::mutex> guard(m_lock);
  auto within = [&](double pressedAt) {
    return pressedAt >= 0.0 && now >= pressedAt && now <= pressedAt + m_options.linkWindow;
  };
  return within(m_linkPressedAt) || within(m_options.linkButtonAfter);
}

bool HueEmulator::IsUser(const std::string& name) const {
  std::lock_guard<std::mutex> guard(m_lock);
  return std::find(m_users.begin(), m_users.end(), name) != m_users.end();
}

std::string HueEmulator::NewUserName() {
  // Bridges hand out long random alphanumeric names; the serial keeps two
  // pairings in one run apart even with a poor random device.
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  std::mt19937 random(device() ^ (++m_userSerial * 2654435761u));
  std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kAlphabet) - 2);
  std::string name;
  for (int i = 0; i < 32; ++i) name += kAlphabet[pick(random)];
  return name;
}

std::string HueEmulator::HandlePair(const std::string& body) {
  Json::Value root;
  if (!ParseObject(body, &root)) return ErrorJson(2, "", "body contains invalid json");
  if (!root.isMember("devicetype") || !root["devicetype"].isString() ||
      root["devicetype"].asString().empty() || root["devicetype"].asString().size() > 40) {
    return ErrorJson(5, "", "invalid/missing parameters in body");
  }
  if (!LinkButtonActive()) return ErrorJson(101, "", "link button not pressed");
  std::lock_guard<std::mutex> guard(m_lock);
  std::string name = NewUserName();
  m_users.push_back(name);
  Json::Value success;
  success["username"] = name;
  Json::Value entry;
  entry["success"] = success;
  Json::Value answer(Json::arrayValue);
  answer.append(entry);
  return Compact(answer);
}

namespace {

Json::Value LightValue(const LightInfo& info, const LightState& state) {
  Json::Value s;
  s["on"] = state.on;
  s["bri"] = state.bri;
  s["hue"] = state.hue;
  s["sat"] = state.sat;
  s["effect"] = "none";
  s["alert"] = "none";
  s["colormode"] = "hs";
  s["reachable"] = info.reachable;
  Json::Value light;
  light["state"] = s;
  light["type"] = info.type;
  light["name"] = info.name;
  light["modelid"] = info.modelId;
  light["manufacturername"] = "Glowtide";
  light["uniqueid"] = "00:17:88:01:00:00:00:0" + info.id + "-0b";
  light["swversion"] = "5.105.0.21169";
  return light;
}

}  // namespace

std::string HueEmulator::HandleLightList(const std::string& user) {
  if (!IsUser(user)) return ErrorJson(1, "/", "unauthorized user");
  return LightListJson();
}

std::string HueEmulator::LightListJson() const {
  double now = Now();
  std::lock_guard<std::mutex> guard(m_lock);
  Json::Value list(Json::objectValue);
  for (const LightInfo& info : m_options.lights) {
    list[info.id] = LightValue(info, m_tracks.at(info.id).At(now));
  }
  return Compact(list);
}

std::string HueEmulator::HandleLight(const std::string& user, const std::string& id) {
  if (!IsUser(user)) return ErrorJson(1, "/", "unauthorized user");
  double now = Now();
  std::lock_guard<std::mutex> guard(m_lock);
  for (const LightInfo& info : m_options.lights) {
    if (info.id == id) return Compact(LightValue(info, m_tracks.at(id).At(now)));
  }
  return ErrorJson(3, "/lights/" + id, "resource, /lights/" + id + ", not available");
}

std::string HueEmulator::HandleState(const std::string& user, const std::string& id,
                                     const std::string& body, bool* error) {
  *error = true;
  if (!IsUser(user)) return ErrorJson(1, "/", "unauthorized user");
  double now = Now();
  std::lock_guard<std::mutex> guard(m_lock);
  auto track = m_tracks.find(id);
  if (track == m_tracks.end()) {
    return ErrorJson(3, "/lights/" + id + "/state",
                     "resource, /lights/" + id + "/state, not available");
  }
  StateAnswer answer = ApplyStateBody(track->second, id, body, now);
  if (answer.changed) m_timeline.push_back(answer.change);
  *error = answer.error;
  return answer.json;
}

void HueEmulator::Record(const std::string& method, const std::string& path,
                         const std::string& body, bool error) {
  double now = Now();
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_requests.push_back({now, method, path, body, error});
    if (error) ++m_errors;
  }
  m_answered.notify_all();
}

std::vector<Change> HueEmulator::Timeline() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_timeline;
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

LightState HueEmulator::StateOf(const std::string& id) const { return TrackOf(id).At(Now()); }

LightTrack HueEmulator::TrackOf(const std::string& id) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto track = m_tracks.find(id);
  return track == m_tracks.end() ? LightTrack() : track->second;
}

bool HueEmulator::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> guard(m_lock);
  return m_answered.wait_for(guard, timeout, [&] { return m_requests.size() >= count; });
}

}  // namespace hue
