#include "transport/StreamWatch.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <utility>

bool StreamWatch::Start(StreamWatchSettings settings, FaultFn fault, DeadFn onDead) {
  if (m_thread.joinable()) return false;
  m_settings = std::move(settings);
  m_settings.check.method = "GET";
  m_fault = std::move(fault);
  m_onDead = std::move(onDead);
  m_stopping = false;
  m_died.store(false);
  m_exchange.SetIdentity(m_settings.identity);
  m_exchange.Resume();
  try {
    m_thread = std::thread(&StreamWatch::Run, this);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void StreamWatch::Stop() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  m_exchange.Interrupt();
  m_thread.join();
}

StreamDeath StreamWatch::Judge(const ExchangeResult& answer) const {
  StreamDeath death;
  if (answer.interrupted) return death;  // a stop, not the bridge
  if (answer.bridgeDown) {
    death.why = "the bridge did not answer a check of the stream within " +
                std::to_string(m_settings.checkLimit.count()) + " ms";
    return death;
  }
  if (!answer.completed) return death;
  const AreaStreamFlag flag =
      m_settings.readFlag ? m_settings.readFlag(answer.reply) : AreaStreamFlag();
  death.areaStillOurs = false;
  if (flag.refused) {
    death.why = "the bridge no longer knows the area";
  } else if (flag.read && !flag.active) {
    death.why = "the bridge says the area no longer streams";
  } else if (flag.read && !flag.owner.empty() && !StreamOwnedBy(flag.owner, m_settings.user)) {
    death.why = "another program streams to the area now";
  }
  // An answer that does not read says nothing either way.
  return death;
}

void StreamWatch::Run() {
  Clock::time_point nextCheck = Clock::now() + m_settings.checkPeriod;
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    const Clock::time_point wake = std::min(nextCheck, Clock::now() + m_settings.faultPeriod);
    if (m_wake.wait_until(lock, wake, [this] { return m_stopping; })) return;
    lock.unlock();
    StreamDeath death;
    try {
      death.why = m_fault ? m_fault() : std::string();
      if (!death.why.empty()) {
        // The stream's end is gone; the bridge says whether the area is
        // still ours, or now another program's, whose stream must be left be.
        const StreamDeath flag =
            Judge(m_exchange.Perform(m_settings.check, Clock::now() + m_settings.checkLimit));
        if (!flag.why.empty() && !flag.areaStillOurs) death = flag;
      } else if (Clock::now() >= nextCheck) {
        const Clock::time_point began = Clock::now();
        death = Judge(m_exchange.Perform(m_settings.check, began + m_settings.checkLimit));
        nextCheck = began + m_settings.checkPeriod;
      }
    } catch (const std::exception&) {
      // Out of memory for a reply: the next round asks again.
      death = StreamDeath();
    }
    if (!death.why.empty()) {
      {
        // A stop that came meanwhile ends the watch without a word.
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_stopping) return;
      }
      m_died.store(true);
      // Nothing may leave the thread: an exception here would end the host.
      try {
        if (m_onDead) m_onDead(death);
      } catch (...) {
      }
      return;
    }
    lock.lock();
  }
}
