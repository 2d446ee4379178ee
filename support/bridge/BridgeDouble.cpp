#include "BridgeDouble.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <json/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "ServerThread.h"

namespace {

// Enough for every test that holds several connections at once.
constexpr size_t kServerThreads = 16;

int PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  }
  return -1;
}

// cpp-httplib does not hand its handlers the connection, and misbehaving
// takes the socket itself. Each connection has its own pair of ports, so the
// socket is found among the open descriptors by those.
int ConnectionSocket(const httplib::Request& request) {
  int limit = static_cast<int>(sysconf(_SC_OPEN_MAX));
  if (limit <= 0 || limit > 65536) limit = 65536;
  for (int fd = 0; fd < limit; ++fd) {
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localSize = sizeof local;
    socklen_t peerSize = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) continue;
    if (PortOf(local) != request.local_port) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) continue;
    if (PortOf(peer) == request.remote_port) return fd;
  }
  return -1;
}

// A bridge answers each member of a state change with its own success entry
// (here in member-name order, as Json::Value keeps them).
std::string SuccessArray(const std::string& target, const std::string& body) {
  // "/api/<user>/lights/1/state" is reported as "/lights/1/state".
  std::string address = target;
  size_t user = target.find('/', 5);
  if (target.compare(0, 5, "/api/") == 0 && user != std::string::npos)
    address = target.substr(user);

  Json::Value parsed;
  Json::CharReaderBuilder readerBuilder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(readerBuilder.newCharReader());
  Json::Value reply(Json::arrayValue);
  if (!reader->parse(body.data(), body.data() + body.size(), &parsed, &errors) ||
      !parsed.isObject()) {
    Json::Value error;
    error["error"]["type"] = 2;
    error["error"]["address"] = address;
    error["error"]["description"] = "body contains invalid json";
    reply.append(error);
  } else {
    for (Json::Value::const_iterator member = parsed.begin(); member != parsed.end(); ++member) {
      Json::Value entry;
      entry["success"][address + "/" + member.name()] = *member;
      reply.append(entry);
    }
  }
  Json::StreamWriterBuilder writerBuilder;
  writerBuilder["indentation"] = "";
  return Json::writeString(writerBuilder, reply);
}

}  // namespace

struct BridgeDouble::State {
  httplib::Server server;
  ServerThread loop;  // after the server: stopped before it goes
  std::string host;
  int port = -1;
  // Written once at stop and never read, so it stays readable: every waiting
  // handler wakes on it.
  int stopPipe[2] = {-1, -1};

  mutable std::mutex lock;
  mutable std::condition_variable arrived;
  std::vector<Request> requests;
  Behaviour behaviour = Behaviour::Answer;
  std::chrono::milliseconds delay{0};
  std::string lightList = "{}";

  // Returns true when stopped before `timeoutMs` (-1: no limit) ran out, or,
  // with a connection given, also when the client has hung up.
  bool WaitForStop(int timeoutMs, int connection) const {
    pollfd fds[2] = {{stopPipe[0], POLLIN, 0}, {connection, POLLRDHUP, 0}};
    int count = connection >= 0 ? 2 : 1;
    int ready;
    do {
      ready = poll(fds, count, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
  }

  void Handle(const httplib::Request& request, httplib::Response& response) {
    Request record;
    record.method = request.method;
    record.target = request.target;
    for (const auto& header : request.headers)
      record.headers.emplace_back(header.first, header.second);
    record.body = request.body;
    record.arrival = std::chrono::steady_clock::now();

    Behaviour act;
    std::chrono::milliseconds wait;
    std::string list;
    {
      std::lock_guard<std::mutex> guard(lock);
      requests.push_back(record);
      act = behaviour;
      wait = delay;
      list = lightList;
    }
    arrived.notify_all();

    if (wait.count() > 0 && WaitForStop(static_cast<int>(wait.count()), -1))
      act = Behaviour::CloseWithoutAnswer;

    int connection = act == Behaviour::Answer ? -1 : ConnectionSocket(request);
    switch (act) {
      case Behaviour::NeverAnswer: WaitForStop(-1, connection); break;
      case Behaviour::Garbage: {
        static const char kGarbage[] = "\x01\x02 this is not HTTP \xff\r\n\r\n";
        if (connection >= 0) {
          ssize_t ignored = send(connection, kGarbage, sizeof kGarbage - 1, MSG_NOSIGNAL);
          (void)ignored;
        }
        break;
      }
      case Behaviour::CloseWithoutAnswer:
      case Behaviour::Answer: break;
    }
    if (act != Behaviour::Answer) {
      // The answer httplib writes after this goes nowhere.
      if (connection >= 0) shutdown(connection, SHUT_RDWR);
      return;
    }

    response.status = 200;
    if (request.method == "GET") {
      response.set_content(list, "application/json");
    } else {
      response.set_content(SuccessArray(request.target, request.body), "application/json");
    }
  }
};

BridgeDouble::BridgeDouble(const std::string& host) : m_state(new State) {
  State& state = *m_state;
  state.host = host;
  if (pipe(state.stopPipe) != 0) return;

  state.server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  // One exchange per connection, and no long wait for a silent client, so
  // that stopping never waits on a socket.
  state.server.set_keep_alive_max_count(1);
  state.server.set_keep_alive_timeout(1);
  state.server.set_read_timeout(1, 0);
  // Every path, also one whose decoded form holds line breaks. The bodies are
  // read before these handlers run (not before a pre-routing handler).
  const std::string anyPath = R"([\s\S]*)";
  auto handle = [&state](const httplib::Request& request, httplib::Response& response) {
    state.Handle(request, response);
  };
  state.server.Get(anyPath, handle);
  state.server.Put(anyPath, handle);
  state.server.Post(anyPath, handle);
  state.server.Patch(anyPath, handle);
  state.server.Delete(anyPath, handle);
  state.server.Options(anyPath, handle);

  state.port = state.server.bind_to_any_port(host);
  if (state.port <= 0) {
    state.port = -1;
    return;
  }
  state.loop.Start(state.server);
}

BridgeDouble::~BridgeDouble() {
  State& state = *m_state;
  if (state.stopPipe[1] >= 0) {
    char byte = 1;
    ssize_t ignored = write(state.stopPipe[1], &byte, 1);
    (void)ignored;
  }
  state.loop.Stop();
  for (int fd : state.stopPipe) {
    if (fd >= 0) close(fd);
  }
}

bool BridgeDouble::Listening() const { return m_state->port > 0; }

int BridgeDouble::Port() const { return m_state->port; }

std::string BridgeDouble::Address() const {
  const std::string& host = m_state->host;
  bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(m_state->port);
}

void BridgeDouble::SetBehaviour(Behaviour behaviour) {
  std::lock_guard<std::mutex> guard(m_state->lock);
  m_state->behaviour = behaviour;
}

void BridgeDouble::SetDelay(std::chrono::milliseconds delay) {
  std::lock_guard<std::mutex> guard(m_state->lock);
  m_state->delay = delay;
}

void BridgeDouble::SetLightList(std::string body) {
  std::lock_guard<std::mutex> guard(m_state->lock);
  m_state->lightList = std::move(body);
}

bool BridgeDouble::WaitForRequests(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> guard(m_state->lock);
  return m_state->arrived.wait_for(guard, limit,
                                   [this, count] { return m_state->requests.size() >= count; });
}

std::vector<BridgeDouble::Request> BridgeDouble::Requests() const {
  std::lock_guard<std::mutex> guard(m_state->lock);
  return m_state->requests;
}

size_t BridgeDouble::RequestCount() const {
  std::lock_guard<std::mutex> guard(m_state->lock);
  return m_state->requests.size();
}

bool BridgeDouble::Request::HasHeader(const std::string& name) const {
  for (const auto& header : headers) {
    if (strcasecmp(header.first.c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

std::string BridgeDouble::Request::Header(const std::string& name) const {
  for (const auto& header : headers) {
    if (strcasecmp(header.first.c_str(), name.c_str()) == 0) return header.second;
  }
  return std::string();
}

RefusingAddress::RefusingAddress() {
  m_fd = socket(AF_INET, SOCK_STREAM, 0);
  if (m_fd < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return;
  }
  m_port = ntohs(address.sin_port);
}

RefusingAddress::~RefusingAddress() {
  if (m_fd >= 0) close(m_fd);
}

std::string RefusingAddress::Address() const { return "127.0.0.1:" + std::to_string(m_port); }
