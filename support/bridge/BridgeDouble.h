// A Hue bridge on the loopback interface for tests and tools: it records every
// request as it arrived and answers like a bridge, or misbehaves on purpose.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class BridgeDouble {
 public:
  enum class Behaviour {
    Answer,              // a success array for PUT, the light list for GET
    NeverAnswer,         // hold the connection until the client hangs up or the double stops
    CloseWithoutAnswer,  // read the request, then close the connection
    Garbage,             // bytes that are not HTTP, then close
  };

  struct Request {
    std::string method;
    std::string target;  // as it stood on the request line, nothing decoded
    std::vector<std::pair<std::string, std::string>> headers;  // sorted by name
    std::string body;
    std::chrono::steady_clock::time_point arrival;

    bool HasHeader(const std::string& name) const;
    // The first header of that name, in any case; empty when absent.
    std::string Header(const std::string& name) const;
  };

  // Listens on `host` (127.0.0.1 or ::1) at a free port. Connections are
  // accepted once the constructor has returned; Listening() says whether the
  // port could be bound.
  explicit BridgeDouble(const std::string& host = "127.0.0.1");
  // Releases held and delayed connections at once, then stops and joins.
  ~BridgeDouble();
  BridgeDouble(const BridgeDouble&) = delete;
  BridgeDouble& operator=(const BridgeDouble&) = delete;

  bool Listening() const;
  int Port() const;
  // The "hueBridgeIP" text that reaches this double: "127.0.0.1:PORT" or "[::1]:PORT".
  std::string Address() const;

  void SetBehaviour(Behaviour behaviour);
  // Wait this long before each answer (or before misbehaving).
  void SetDelay(std::chrono::milliseconds delay);
  // The body every GET is answered with, served as it is (NUL bytes too).
  void SetLightList(std::string body);

  // Waits until at least `count` requests have arrived, for at most `limit`.
  bool WaitForRequests(size_t count, std::chrono::milliseconds limit) const;
  std::vector<Request> Requests() const;
  size_t RequestCount() const;

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

// A loopback port that is bound but not listening: every connection is refused
// at once. The port stays reserved for as long as the object lives, so no other
// server can take it meanwhile.
class RefusingAddress {
 public:
  RefusingAddress();
  ~RefusingAddress();
  RefusingAddress(const RefusingAddress&) = delete;
  RefusingAddress& operator=(const RefusingAddress&) = delete;

  int Port() const { return m_port; }
  // "127.0.0.1:PORT".
  std::string Address() const;

 private:
  int m_fd = -1;
  int m_port = -1;
};
