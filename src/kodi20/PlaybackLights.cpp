#include "kodi20/PlaybackLights.h"

#include <algorithm>
#include <utility>

PlaybackLights::PlaybackLights(Scene start, Scene stop, std::chrono::milliseconds grace)
    : m_start(std::move(start)), m_stop(std::move(stop)), m_grace(grace) {
  m_timer = std::thread([this] { WaitForGrace(); });
}

PlaybackLights::~PlaybackLights() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_quit = true;
  }
  m_changed.notify_all();
  m_timer.join();
  std::unique_lock<std::mutex> lock(m_lock);
  if (m_playing) StopSceneLocked(lock);
}

void PlaybackLights::InstanceStarted(const void* instance) {
  std::unique_lock<std::mutex> lock(m_lock);
  m_started.erase(std::remove(m_started.begin(), m_started.end(), instance), m_started.end());
  m_started.push_back(instance);
  m_feeder.store(instance);
  m_stopPending = false;
  if (m_playing) return;
  m_playing = true;
  // The scene blocks on the bridge, so the state lock is released for it; the
  // scene lock is taken first, so a stop scene that is still running finishes
  // before it and none that is due can overtake it.
  std::lock_guard<std::mutex> scene(m_sceneLock);
  lock.unlock();
  m_start();
}

void PlaybackLights::InstanceStopped(const void* instance) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto found = std::find(m_started.begin(), m_started.end(), instance);
  if (found == m_started.end()) return;
  m_started.erase(found);
  m_feeder.store(m_started.empty() ? nullptr : m_started.back());
  if (!m_started.empty() || !m_playing) return;
  m_stopPending = true;
  m_stopAt = std::chrono::steady_clock::now() + m_grace;
  m_changed.notify_all();
}

bool PlaybackLights::Playing() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_playing;
}

void PlaybackLights::WaitForGrace() {
  std::unique_lock<std::mutex> lock(m_lock);
  while (!m_quit) {
    if (!m_stopPending) {
      m_changed.wait(lock);
      continue;
    }
    if (m_changed.wait_until(lock, m_stopAt) == std::cv_status::timeout && m_stopPending &&
        std::chrono::steady_clock::now() >= m_stopAt)
      StopSceneLocked(lock);
  }
}

void PlaybackLights::StopSceneLocked(std::unique_lock<std::mutex>& lock) {
  m_stopPending = false;
  m_playing = false;
  lock.unlock();
  {
    std::lock_guard<std::mutex> scene(m_sceneLock);
    m_stop();
  }
  lock.lock();
}
