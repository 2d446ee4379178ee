#include "kodi20/PlaybackLights.h"

#include <algorithm>
#include <utility>

#include "kodi20/FailureBoundary.h"

namespace {

std::thread StdThread(std::function<void()> body) { return std::thread(std::move(body)); }

}  // namespace

PlaybackLights::PlaybackLights(PlaybackScenes scenes, std::chrono::milliseconds grace, Log log,
                               ThreadFactory makeThread)
    : m_scenes(std::move(scenes)),
      m_grace(grace),
      m_log(std::move(log)),
      m_makeThread(makeThread ? std::move(makeThread) : ThreadFactory(StdThread)) {}

PlaybackLights::PlaybackLights(std::function<void()> start, std::function<void()> stop,
                               std::chrono::milliseconds grace)
    : PlaybackLights(PlaybackScenes{std::move(start), std::move(stop), {}}, grace) {}

PlaybackLights::~PlaybackLights() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_quit = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void PlaybackLights::InstanceStarted(const void* instance) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_playing && m_scenes.startDue) m_scenes.startDue();
  m_started.erase(std::remove(m_started.begin(), m_started.end(), instance), m_started.end());
  m_started.push_back(instance);
  m_feeder.store(instance);
  m_stopPending = false;
  if (m_playing) return;
  // A new playback: what the last one lost does not count against it.
  m_lost.store(false);
  if (!StartThreadLocked()) return;
  m_playing = true;
  m_startDue = true;
  // The start scene replaces the stop scene being sent: that one need not
  // finish first.
  if (m_running == Running::Stop && m_scenes.interruptStop) m_scenes.interruptStop();
  m_changed.notify_all();
}

void PlaybackLights::InstanceStopped(const void* instance) { StopInstance(instance, m_grace); }

void PlaybackLights::InstanceStoppedDrawing(const void* instance) {
  StopInstance(instance, std::chrono::milliseconds::zero());
}

void PlaybackLights::StopInstance(const void* instance, std::chrono::milliseconds grace) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto found = std::find(m_started.begin(), m_started.end(), instance);
  if (found == m_started.end()) return;
  m_started.erase(found);
  m_feeder.store(m_started.empty() ? nullptr : m_started.back());
  if (!m_started.empty() || !m_playing) return;
  m_stopPending = true;
  m_stopAt = std::chrono::steady_clock::now() + grace;
  m_changed.notify_all();
}

void PlaybackLights::Lose(const std::string& why) {
  if (m_lost.exchange(true) || !m_log) return;
  try {
    m_log(why + ": the lights sit the rest of this playback out");
  } catch (...) {
    // The log is the one thing left to say it with.
  }
}

void PlaybackLights::Restage(std::function<void()> change) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_playing && m_thread.joinable()) {
      m_changes.push_back(std::move(change));
      m_changesAt = std::chrono::steady_clock::now() + kRestageSettle;
      m_changed.notify_all();
      return;
    }
  }
  change();
}

void PlaybackLights::RestageLocked(std::unique_lock<std::mutex>& lock) {
  std::vector<std::function<void()>> changes;
  changes.swap(m_changes);
  // A start scene still due plays with the changes; a playback in its grace
  // is ended by its stop scene first, the changes after it.
  const bool restart = m_playing && !m_startDue && !m_stopPending && !m_quit;
  if (restart) PlayLocked(Running::Stop, lock);
  lock.unlock();
  for (const std::function<void()>& change : changes) {
    Contain(
        "a changed setting", [&change] { change(); },
        [this](const std::string& line) { Lose(line); });
  }
  lock.lock();
  if (restart && m_playing && !m_quit) {
    // The first beats after the change wait for the new scene too.
    if (m_scenes.startDue) m_scenes.startDue();
    PlayLocked(Running::Start, lock);
  }
}

bool PlaybackLights::Playing() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_playing;
}

bool PlaybackLights::Idle() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return !m_startDue && m_running == Running::None &&
         !(m_stopPending && std::chrono::steady_clock::now() >= m_stopAt);
}

bool PlaybackLights::StopPending() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_stopPending;
}

bool PlaybackLights::StartThreadLocked() {
  if (m_thread.joinable()) return true;
  return Contain(
      "making the lights' thread",
      [this] {
        m_thread = m_makeThread([this] {
          Contain(
              "the lights' thread", [this] { Run(); },
              [this](const std::string& line) { Lose(line); });
        });
      },
      [this](const std::string& line) { Lose(line); });
}

void PlaybackLights::Run() {
  std::unique_lock<std::mutex> lock(m_lock);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (!m_changes.empty() && !m_stopPending && (m_quit || now >= m_changesAt)) {
      RestageLocked(lock);
      continue;
    }
    if (m_startDue) {
      m_startDue = false;
      // Ended before it began: there is nothing for a stop scene to undo.
      if (m_quit) {
        m_playing = false;
        m_stopPending = false;
        continue;
      }
      PlayLocked(Running::Start, lock);
      continue;
    }
    const bool stopDue = m_stopPending && (m_quit || std::chrono::steady_clock::now() >= m_stopAt);
    if (stopDue || (m_quit && m_playing)) {
      m_stopPending = false;
      m_playing = false;
      PlayLocked(Running::Stop, lock);
      continue;
    }
    if (m_quit) return;
    if (m_stopPending) {
      m_changed.wait_until(lock, m_stopAt);
    } else if (!m_changes.empty()) {
      m_changed.wait_until(lock, m_changesAt);
    } else {
      m_changed.wait(lock);
    }
  }
}

void PlaybackLights::PlayLocked(Running which, std::unique_lock<std::mutex>& lock) {
  m_running = which;
  lock.unlock();
  const std::function<void()>& scene = which == Running::Start ? m_scenes.start : m_scenes.stop;
  Contain(
      which == Running::Start ? "the start scene" : "the stop scene",
      [&scene] {
        if (scene) scene();
      },
      [this](const std::string& line) { Lose(line); });
  lock.lock();
  m_running = Running::None;
  m_changed.notify_all();
}
