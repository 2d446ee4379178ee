// What the transport tests share: a loopback bridge double, and a worker of
// the test's own whose log lines are kept. Every record a test builds is
// addressed to the double unless the test says otherwise.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BridgeDouble.h"
#include "CapturedLog.h"
#include "protocol/BridgePaths.h"
#include "transport/RestWorker.h"

namespace transport_test {

// Alphanumeric like a bridge-issued user name, so the mask can never hold it.
constexpr const char* kTestUser = "gTideUser42x";

class TransferFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bridge.Listening()); }

  // A PUT of `body` to light `id`'s state on the double.
  BridgeRequest Put(const std::string& id, const std::string& body) const {
    BridgeRequest record;
    record.host = bridge.Address();
    record.path = LightStatePath(kTestUser, id);
    record.method = "PUT";
    record.body = body;
    return record;
  }
  // The read of the light list from the double.
  BridgeRequest Get() const {
    BridgeRequest record;
    record.host = bridge.Address();
    record.path = LightListPath(kTestUser);
    record.method = "GET";
    return record;
  }

  // What one exchange logs: the masked URL, the masked body, then the reply
  // or what became of it.
  static constexpr size_t kLinesPerExchange = 5;
  static std::vector<std::string> ExchangeLines(const std::string& url, const std::string& body,
                                                const std::string& outcome) {
    return {"Initializing cURL.", url, body, "cURL cleaned up.", outcome};
  }

  std::vector<std::string> Lines() const { return log.Lines(); }
  bool Logged(const std::string& line) const {
    for (const std::string& logged : Lines()) {
      if (logged == line) return true;
    }
    return false;
  }
  void ClearLog() { log.Clear(); }
  void ExpectUserNeverLogged() const {
    for (const std::string& line : Lines()) {
      EXPECT_EQ(line.find(kTestUser), std::string::npos) << line;
    }
  }

  // The light ids of the requests the double received, in arrival order.
  std::vector<std::string> ArrivedIds() const {
    std::vector<std::string> ids;
    const std::string prefix = BridgeApiPath(kTestUser) + "/lights/";
    for (const BridgeDouble::Request& request : bridge.Requests()) {
      const size_t end = request.target.rfind("/state");
      const bool shaped = request.target.compare(0, prefix.size(), prefix) == 0 &&
                          end != std::string::npos && end >= prefix.size();
      ids.push_back(shaped ? request.target.substr(prefix.size(), end - prefix.size())
                           : request.target);
    }
    return ids;
  }
  // Polls `condition` until it holds; `limit` only detects a hang.
  template <class Condition>
  static bool WaitUntil(Condition condition, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  bool WaitForLight(const std::string& id, std::chrono::milliseconds limit) const {
    return WaitUntil(
        [&] {
          for (const std::string& arrived : ArrivedIds()) {
            if (arrived == id) return true;
          }
          return false;
        },
        limit);
  }

  size_t WaitingInThreadQueue() const { return transport.Waiting().size(); }

  BridgeDouble bridge{BridgeDouble::Serves::PlainHttp};
  // The worker logs from its own thread.
  CapturedLog log;
  // Last, so that it is taken down first: its worker logs into `log` and may
  // be in an exchange with `bridge`.
  RestWorker transport{log.Sink()};
};

}  // namespace transport_test
