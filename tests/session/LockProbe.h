// Whether a session's lock is free at this instant, seen from another thread:
// the probe asks for the light model there and waits for the answer. A lock
// held by the caller keeps the answer back, and the probe gives up after
// `bound`. A free lock answers at once: only a lock the caller is expected to
// hold needs a bound shorter than the default.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "lights/LightModel.h"
#include "session/Session.h"

namespace session_test {

// The answers of every probe not yet known to have finished, and their lock.
inline std::vector<std::shared_future<void>>& PendingProbes() {
  static std::vector<std::shared_future<void>> pending;
  return pending;
}
inline std::mutex& PendingProbesLock() {
  static std::mutex lock;
  return lock;
}

inline bool SessionLockFree(const Session& session,
                            std::chrono::milliseconds bound = std::chrono::seconds(5)) {
  auto answered = std::make_shared<std::promise<void>>();
  std::shared_future<void> answer = answered->get_future().share();
  // Detached: when the lock is held, the answer comes only after the caller
  // lets it go, which is after this returns; WaitForProbes waits for it.
  std::thread([&session, answered] {
    session.Inspect([](const LightModel&) {});
    answered->set_value();
  }).detach();
  if (answer.wait_for(bound) == std::future_status::ready) return true;
  std::lock_guard<std::mutex> guard(PendingProbesLock());
  PendingProbes().push_back(answer);
  return false;
}

// Every probe has had its answer: the session they asked may go.
inline void WaitForProbes() {
  std::vector<std::shared_future<void>> pending;
  {
    std::lock_guard<std::mutex> guard(PendingProbesLock());
    pending.swap(PendingProbes());
  }
  for (const std::shared_future<void>& answer : pending) answer.wait();
}

}  // namespace session_test
