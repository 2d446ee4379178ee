// Whether a session's lock is free at this instant, seen from another thread:
// the probe asks for the light model there and waits for the answer. A lock
// held by the caller keeps the answer back, and the probe gives up after
// `bound`. A free lock answers at once: only a lock the caller is expected to
// hold needs a bound shorter than the default.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "lights/LightModel.h"
#include "session/Session.h"

namespace session_test {

inline bool SessionLockFree(const Session& session,
                            std::chrono::milliseconds bound = std::chrono::seconds(5)) {
  auto answered = std::make_shared<std::promise<void>>();
  std::future<void> answer = answered->get_future();
  // Detached: when the lock is held, the answer comes only after the caller
  // lets it go, which is after this returns.
  std::thread([&session, answered] {
    session.Inspect([](const LightModel&) {});
    answered->set_value();
  }).detach();
  return answer.wait_for(bound) == std::future_status::ready;
}

}  // namespace session_test
