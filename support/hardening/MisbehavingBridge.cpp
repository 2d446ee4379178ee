#include "MisbehavingBridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>

namespace {

// ReadRequest tests this before each further read, so its buffer can pass the limit by at most one
// 4096-byte read.
constexpr size_t kLongestRequest = 1 << 20;
constexpr size_t kHundredMegabytes = 100u << 20;

// A round first-generation bridge, which has no HTTPS.
const char kFirstGenerationConfig[] =
    R"({"name":"Misbehaving bridge","bridgeid":"001788FFFE0BAD00","modelid":"BSB001",)"
    R"("apiversion":"1.16.0","swversion":"01041302"})";

// Every light the hardening tests configure: a light the list lacks gets no
// command.
const char kLightList[] = R"({"1":{"state":{"on":true,"bri":120,"hue":500,"sat":200}},)"
                          R"("2":{"state":{"on":false,"bri":1,"hue":0,"sat":0}},)"
                          R"("4":{"state":{"on":true,"bri":20,"hue":900,"sat":100}},)"
                          R"("5":{"state":{"on":false,"bri":1,"hue":0,"sat":0}}})";
const char kSuccess[] = R"([{"success":{"/lights/1/state/on":true}}])";
const char kHueErrors[] =
    R"([{"error":{"type":1,"address":"/","description":"unauthorized user"}}])";

// The length is only announced, not checked against what follows, so a caller can send a big body
// separately or break the promise deliberately.
std::string Head(const char* status, size_t length, const char* type = "application/json") {
  return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

std::string Reply(const char* status, const std::string& body,
                  const char* type = "application/json") {
  return Head(status, body.size(), type) + body;
}

std::string ManyLights(int count) {
  std::string list = "{";
  // At most 96 bytes a light: one allocation, not a doubling past it.
  list.reserve(static_cast<size_t>(count) * 96 + 2);
  for (int i = 1; i <= count; ++i) {
    if (i > 1) list += ',';
    // Every value derives from the id, so a test can recompute it: light 6 is off (6 % 3 is 0),
    // with bri 6, hue 78 and sat 6. The largest product, 500000 * 13, still fits an int.
    list += "\"" + std::to_string(i) + "\":{\"state\":{\"on\":" + (i % 3 ? "true" : "false") +
            ",\"bri\":" + std::to_string(i % 254) + ",\"hue\":" + std::to_string(i * 13 % 65536) +
            ",\"sat\":" + std::to_string(i % 255) + "},\"name\":\"Lamp " + std::to_string(i) +
            "\"}";
  }
  return list + "}";
}

// JSON text of an id: the path characters need no escape, the control
// characters do.
std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  // Unsigned, because a byte above 0x7f would be negative as a signed char and be taken for a
  // control character below.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      quoted += escape;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

std::string HostileIds() {
  std::string list = "{";
  bool on = true;
  for (const std::string& id : MisbehavingBridge::HostileIdList()) {
    // Only the opening brace is there before the first entry, so that one gets no comma.
    if (list.size() > 1) list += ',';
    // States alternate along the list: "1" is on, "../../config" is off and carries no colour
    // values, and so on.
    list += JsonString(id) + (on ? R"(:{"state":{"on":true,"bri":9,"hue":99,"sat":199}})"
                                 : R"(:{"state":{"on":false}})");
    on = !on;
  }
  return list + "}";
}

// The healthy list, then spaces up to `size` bytes: still a light list, read
// whole or cut anywhere in the padding.
std::string PaddedLightList(size_t size) {
  std::string list = kLightList;
  // Fills up to exactly `size`, but would cut the list if `size` were below its length; JSON
  // allows the trailing spaces.
  list.resize(size, ' ');
  return list;
}

std::string DeeplyNested() {
  std::string list = "{\"1\":{\"state\":";
  // Each round opens an object and an array in 6 bytes. The text ends at 14 + 600000 bytes, below
  // kLightListCap, so a reader with that cap meets the nesting and not the size limit.
  for (int i = 0; i < 100000; ++i) list += "{\"a\":[";
  return list;  // never closed: the reader must give up long before the end
}

// `size` bytes as fast as the client takes them: a light list that never
// closes for GET, spaces for PUT.
void Flood(const std::function<bool(const std::string&)>& send, size_t size, bool get) {
  if (!send(Head("200 OK", size))) return;
  const std::string chunk(1 << 16, get ? '[' : ' ');
  // Whole chunks only, so `size` must be a multiple of 65536 to match the announced length: 100 MB
  // is exactly 1600 chunks.
  for (size_t sent = 0; sent < size; sent += chunk.size()) {
    if (!send(chunk)) break;
  }
}

}  // namespace

const std::vector<std::string>& MisbehavingBridge::HostileIdList() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid. The entries of 32 and 33 characters sit on either side of the length limit.
  static const std::vector<std::string> ids = {
      "1",
      "../../config",
      "..",
      ".",
      "1/state",
      "2?on=false",
      "3#top",
      "%2e%2e%2fconfig",
      "4 5",
      "6\r\nHost: elsewhere",
      std::string(32, '7'),
      std::string(33, '8'),
      std::string(4096, '/'),
  };
  return ids;
}

// Any failed step returns early with m_port still -1 and no thread started, so callers must check
// Listening(). The destructor copes with each of these states because the descriptors also start
// at -1.
MisbehavingBridge::MisbehavingBridge(Mode mode) : m_mode(mode) {
  Prepare(mode);
  if (pipe(m_stopPipe) != 0) return;
  m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listener < 0) return;
  int yes = 1;
  setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port was left at 0, so the kernel picks a free one and several bridges can run side by
  // side; getsockname then writes the chosen port into `address`.
  if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(m_listener, 64) != 0 ||
      getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return;
  }
  m_port = ntohs(address.sin_port);
  // Started last, as the thread uses the listener, the pipe and the prepared bodies from its first
  // moment.
  m_acceptor = std::thread(&MisbehavingBridge::AcceptLoop, this);
}

// The order matters: the acceptor is joined first so that no worker can be added after the list is
// taken, then the workers are woken and joined, and only then are the descriptors they poll
// closed.
MisbehavingBridge::~MisbehavingBridge() {
  m_stopping.store(true);
  if (m_stopPipe[1] >= 0) {
    char byte = 1;
    ssize_t ignored = write(m_stopPipe[1], &byte, 1);
    (void)ignored;
  }
  if (m_acceptor.joinable()) m_acceptor.join();
  std::vector<Worker> workers;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Shut down but not closed: the worker in Serve owns the descriptor and closes it. A number in
    // m_open is still open, because removal and close happen under this same lock.
    for (int fd : m_open) shutdown(fd, SHUT_RDWR);
    workers.swap(m_workers);
  }
  // Joined without m_lock, which each worker needs once more at the end of Serve; holding it here
  // would deadlock.
  for (Worker& worker : workers) worker.thread.join();
  if (m_listener >= 0) close(m_listener);
  for (int fd : m_stopPipe) {
    if (fd >= 0) close(fd);
  }
}

// The emptiness tests matter beyond saving time: a worker may still be sending a body built
// earlier, and a repeated call must leave it untouched.
void MisbehavingBridge::Prepare(Mode mode) {
  if (mode == Mode::HalfAMillionLights && m_hugeList.empty()) {
    m_hugeList = ManyLights(kHugeLights);
  }
  if ((mode == Mode::AtTheLightListCap || mode == Mode::PastTheLightListCap) &&
      m_listAtTheCap.empty()) {
    m_listAtTheCap = PaddedLightList(kLightListCap);
  }
}

void MisbehavingBridge::SetMode(Mode mode) {
  // Built before the mode is set, which is what the serving threads read
  // under the lock first.
  Prepare(mode);
  std::lock_guard<std::mutex> guard(m_lock);
  m_mode = mode;
}

// Applies to requests whose reading completes afterwards; zero or less means no wait.
void MisbehavingBridge::SetAnswerDelay(int milliseconds) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_delayMs = milliseconds;
}

std::vector<std::string> MisbehavingBridge::Requests() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_requests;
}

size_t MisbehavingBridge::RequestCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_requestCount;
}

size_t MisbehavingBridge::Connections() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_connections;
}

void MisbehavingBridge::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{m_stopPipe[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
    int ready = poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    // The stop pipe is looked at before the listener, so stopping wins over a connection that is
    // already pending.
    if (ready < 0 || (fds[0].revents & POLLIN)) return;
    int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::vector<Worker> finished;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      ++m_connections;
      m_open.push_back(fd);
      auto done = std::make_shared<std::atomic<bool>>(false);
      // Running workers go to the front and finished ones to the back. std::remove_if would not
      // do, since it leaves unspecified values in the tail, and those threads still have to be
      // joined.
      auto split = std::partition(m_workers.begin(), m_workers.end(),
                                  [](const Worker& w) { return !w.done->load(); });
      std::move(split, m_workers.end(), std::back_inserter(finished));
      // The moved-from threads are no longer joinable, so erasing them does not end the process.
      m_workers.erase(split, m_workers.end());
      // The new thread may start at once, but blocks on m_lock if it gets that far before this
      // section ends. It holds its own share of `done`, so the flag outlives the vector entry.
      m_workers.push_back({std::thread([this, fd, done] {
                             Serve(fd);
                             done->store(true);
                           }),
                           done});
    }
    for (Worker& worker : finished) worker.thread.join();
  }
}

// POLLRDHUP reports a peer that closes its sending side, while POLLIN would also fire on unread
// data. A timeout gives false, and a poll error counts as a hang-up. An interrupted wait begins
// again with the full `ms`.
bool MisbehavingBridge::WaitStopOrHangUp(int fd, int ms) const {
  pollfd fds[2] = {{m_stopPipe[0], POLLIN, 0}, {fd, POLLRDHUP, 0}};
  int ready;
  do {
    ready = poll(fds, 2, ms);
  } while (ready < 0 && errno == EINTR);
  return ready != 0;
}

bool MisbehavingBridge::SendAll(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    if (m_stopping.load()) return false;
    pollfd fds[2] = {{m_stopPipe[0], POLLIN, 0}, {fd, POLLOUT, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[0].revents & POLLIN) return false;
    if (fds[1].revents & (POLLERR | POLLHUP)) return false;
    // MSG_DONTWAIT sends the thread back to poll when the socket is full, where the stop byte can
    // wake it; a blocking send could hang on a client that does not read. MSG_NOSIGNAL turns a
    // closed peer into an error, not a SIGPIPE that would kill the test process.
    ssize_t n = send(fd, bytes.data() + sent, std::min<size_t>(bytes.size() - sent, 1 << 16),
                     MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Collects bytes until the blank line and the announced body are both in. False means the peer
// closed, the bridge stops, a call failed or the request grew too long.
bool MisbehavingBridge::ReadRequest(int fd, std::string* requestLine) {
  std::string received;
  size_t headerEnd = std::string::npos;
  size_t need = 0;
  char buffer[4096];
  for (;;) {
    if (headerEnd == std::string::npos) {
      // Searches everything received so far, so a terminator split between two reads is still
      // found.
      headerEnd = received.find("\r\n\r\n");
      if (headerEnd != std::string::npos) {
        std::string headers = received.substr(0, headerEnd);
        std::string lower = headers;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        size_t at = lower.find("content-length:");
        size_t length =
            at == std::string::npos ? 0 : std::strtoul(headers.c_str() + at + 15, nullptr, 10);
        // With the blank line at 60 and a body of 11 bytes, 60 + 4 + 11 = 75 bytes complete the
        // request.
        need = headerEnd + 4 + length;
        size_t lineEnd = headers.find("\r\n");
        std::string line = headers.substr(0, lineEnd);
        // "PUT /api/u/lights/1/state HTTP/1.1" without the version.
        *requestLine = line.substr(0, line.rfind(' '));
      }
    }
    // Tested before polling, because a client that has sent everything sends no more and the wait
    // would not end.
    if (headerEnd != std::string::npos && received.size() >= need) return true;
    if (received.size() > kLongestRequest) return false;
    pollfd fds[2] = {{m_stopPipe[0], POLLIN, 0}, {fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[0].revents & POLLIN) return false;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    received.append(buffer, static_cast<size_t>(n));
  }
}

void MisbehavingBridge::Serve(int fd) {
  std::string requestLine;
  if (ReadRequest(fd, &requestLine)) {
    Mode mode;
    int delayMs;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_requests.size() < kKeptRequests) m_requests.push_back(requestLine);
      ++m_requestCount;
      mode = m_mode;
      delayMs = m_delayMs;
    }
    // A client that hangs up, or a bridge that stops, during the delay gets nothing.
    const bool gone = delayMs > 0 && WaitStopOrHangUp(fd, delayMs);
    // Who it is, asked without a user, is always told: the misbehaviour is of
    // the answers to a user's requests.
    if (!gone && requestLine == "GET /api/config") {
      SendAll(fd, Reply("200 OK", kFirstGenerationConfig));
    } else if (!gone) {
      Answer(fd, mode, requestLine.compare(0, 4, "GET ") == 0);
    }
  }
  shutdown(fd, SHUT_RDWR);
  std::lock_guard<std::mutex> guard(m_lock);
  m_open.erase(std::remove(m_open.begin(), m_open.end(), fd), m_open.end());
  close(fd);
}

void MisbehavingBridge::Answer(int fd, Mode mode, bool get) {
  const std::string healthy = Reply("200 OK", get ? kLightList : kSuccess);
  const auto send = [this, fd](const std::string& bytes) { return SendAll(fd, bytes); };
  switch (mode) {
    case Mode::Healthy: SendAll(fd, healthy); break;
    case Mode::NeverAnswer: WaitStopOrHangUp(fd, -1); break;
    case Mode::OneBytePerSecond:
      // The first byte leaves at once and a second passes after each. The inner break leaves only
      // this loop.
      for (char byte : healthy) {
        if (!SendAll(fd, std::string(1, byte)) || WaitStopOrHangUp(fd, 1000)) break;
      }
      break;
    case Mode::CloseMidReply: {
      std::string head =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n";
      // The body is 35 characters of JSON and 64 spaces against 1000 announced, so the shutdown in
      // Serve cuts it short.
      SendAll(fd,
              head + std::string(R"({"1":{"state":{"on":true,"bri":120,)") + std::string(64, ' '));
      break;
    }
    case Mode::Status500:
      SendAll(fd, Reply("500 Internal Server Error",
                        "<html><body>500 Internal Server Error</body></html>", "text/html"));
      break;
    case Mode::Status404:
      SendAll(fd, Reply("404 Not Found", "<html><body>404 Not Found</body></html>", "text/html"));
      break;
    case Mode::HueErrorArray: SendAll(fd, Reply("200 OK", kHueErrors)); break;
    case Mode::HundredMegabytes: Flood(send, kHundredMegabytes, get); break;
    case Mode::GarbageList:
      SendAll(fd,
              get ? Reply("200 OK", std::string("\x01\x02garbage{{\"1\":\xff\xfe", 17)) : healthy);
      break;
    case Mode::ThousandsOfLights:
      SendAll(fd, get ? Reply("200 OK", ManyLights(kManyLights)) : healthy);
      break;
    case Mode::HalfAMillionLights:
      // Head and body apart: a copy of 31 MB would show in the test's heap.
      if (!get) {
        SendAll(fd, healthy);
      } else if (SendAll(fd, Head("200 OK", m_hugeList.size()))) {
        SendAll(fd, m_hugeList);
      }
      break;
    case Mode::HostileIds: SendAll(fd, get ? Reply("200 OK", HostileIds()) : healthy); break;
    case Mode::AtTheLightListCap:
    case Mode::PastTheLightListCap: {
      if (!get) {
        SendAll(fd, healthy);
        break;
      }
      const bool past = mode == Mode::PastTheLightListCap;
      // For the longer mode the head announces 1048577 bytes and a single space follows the shared
      // body, which therefore needs no second copy.
      if (!SendAll(fd, Head("200 OK", m_listAtTheCap.size() + (past ? 1 : 0)))) break;
      if (SendAll(fd, m_listAtTheCap) && past) SendAll(fd, " ");
      break;
    }
    case Mode::DeeplyNested: SendAll(fd, get ? Reply("200 OK", DeeplyNested()) : healthy); break;
  }
}
