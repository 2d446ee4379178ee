// A bridge on the loopback interface that misbehaves at the level of bytes on
// the wire, which an HTTP server library will not do on purpose: it drips its
// answer, closes mid-reply, floods, or answers with errors and with light
// lists no bridge would send. One thread per connection; one exchange per
// connection. The large answers are built once, before their mode is set, so
// that the heap of a test's process does not change with what it sends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class MisbehavingBridge {
 public:
  enum class Mode {
    Healthy,              // 200 listing lights 1, 2, 4 and 5 for GET, a success array for PUT
    NeverAnswer,          // read the request, then hold the connection silently
    OneBytePerSecond,     // the healthy answer, one byte a second
    CloseMidReply,        // headers announcing 1000 bytes, 100 of them, then close
    Status500,            // an HTML error page with status 500
    Status404,            // an HTML error page with status 404
    HueErrorArray,        // 200 with the bridge's "unauthorized user" error array
    HundredMegabytes,     // 200 with a body of 100 MB, as fast as the client takes it
    GarbageList,          // the light list is bytes that are not JSON; PUT healthy
    ThousandsOfLights,    // the light list names kManyLights lights; PUT healthy
    HalfAMillionLights,   // the light list names kHugeLights lights (31 MB); PUT healthy
    HostileIds,           // the light list's ids hold path characters or are long; PUT healthy
    AtTheLightListCap,    // the healthy list padded to exactly kLightListCap bytes
    PastTheLightListCap,  // the same one byte longer
    DeeplyNested,         // the light list nests 100000 levels deep; PUT healthy
  };

  static constexpr int kManyLights = 2000;
  static constexpr int kHugeLights = 500000;
  // The module's cap on the body of a light-list reply.
  static constexpr size_t kLightListCap = 1 << 20;
  // The ids of HostileIds, in the list's order; those longer than 32
  // characters are not a bridge's.
  static const std::vector<std::string>& HostileIdList();

  explicit MisbehavingBridge(Mode mode = Mode::Healthy);
  // Wakes every held connection at once, then closes and joins.
  ~MisbehavingBridge();
  MisbehavingBridge(const MisbehavingBridge&) = delete;
  MisbehavingBridge& operator=(const MisbehavingBridge&) = delete;

  bool Listening() const { return m_port > 0; }
  // The "hueBridgeIP" text that reaches this bridge.
  std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }

  void SetMode(Mode mode);
  // Wait this long before each answer (the request is read at once); a client
  // that hangs up meanwhile gets nothing.
  void SetAnswerDelay(int milliseconds);
  // Request lines ("GET /api/u/lights") of the first kKeptRequests requests
  // read completely; RequestCount() counts them all.
  static constexpr size_t kKeptRequests = 256;
  std::vector<std::string> Requests() const;
  size_t RequestCount() const;
  // Connections accepted, also those whose request never completed.
  size_t Connections() const;

 private:
  // Builds the body `mode` answers with, once.
  void Prepare(Mode mode);
  void AcceptLoop();
  void Serve(int fd);
  bool ReadRequest(int fd, std::string* requestLine);
  void Answer(int fd, Mode mode, bool get);
  // Sends all of `bytes`; false when the peer has gone or the bridge stops.
  bool SendAll(int fd, const std::string& bytes);
  // Waits up to `ms` (-1: no limit); true when stopped or the peer hung up.
  bool WaitStopOrHangUp(int fd, int ms) const;

  // The bodies of the modes that answer megabytes of light list; written
  // only before a mode that reads them is set.
  std::string m_hugeList;
  std::string m_listAtTheCap;

  int m_listener = -1;
  int m_port = -1;
  int m_stopPipe[2] = {-1, -1};
  std::atomic<bool> m_stopping{false};
  std::thread m_acceptor;

  mutable std::mutex m_lock;
  Mode m_mode;
  int m_delayMs = 0;
  std::vector<std::string> m_requests;
  size_t m_requestCount = 0;
  size_t m_connections = 0;
  // A connection's thread, and whether it has finished: finished ones are
  // joined at the next accept, so a long run keeps no dead threads.
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> m_workers;
  std::vector<int> m_open;
};
