// One lights session per playback, however many visualisation instances the
// host makes for it. As music starts the home screen makes a hidden instance
// and starts it; switching to the visualisation window stops and destroys that
// one, makes and destroys another that is never started, then starts the
// visible one. So the start scene plays on the first instance start, and the
// stop scene plays only when no instance has been started again for a short
// grace after the last one stopped: the window switch falls inside it, the end
// of the music does not.
//
// Only the instance started last feeds audio and draws through the session, so
// two live instances neither analyse each block twice nor advance the frame
// clock twice.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class PlaybackLights {
 public:
  using Scene = std::function<void()>;

  // `start` and `stop` play the scenes; they are never called at the same time
  // and alternate, starting with `start`. `stop` runs on a thread of this
  // object's own when the grace ends, or in the destructor.
  PlaybackLights(Scene start, Scene stop, std::chrono::milliseconds grace);
  // Plays a pending stop scene at once, then joins the thread.
  ~PlaybackLights();
  PlaybackLights(const PlaybackLights&) = delete;
  PlaybackLights& operator=(const PlaybackLights&) = delete;

  // The host's Start and Stop of one instance, by any token unique to it while
  // it lives. A second start of the same instance moves it to the front; a stop
  // of one not started is ignored.
  void InstanceStarted(const void* instance);
  void InstanceStopped(const void* instance);

  // Whether `instance` is the one that feeds audio and draws; cheap enough for
  // the audio thread (one atomic read).
  bool IsFeeding(const void* instance) const { return m_feeder.load() == instance; }

  // Whether the start scene has played without its stop scene yet.
  bool Playing() const;

 private:
  void WaitForGrace();
  void StopSceneLocked(std::unique_lock<std::mutex>& lock);

  const Scene m_start;
  const Scene m_stop;
  const std::chrono::milliseconds m_grace;

  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<const void*> m_started;  // in the order of their starts
  std::atomic<const void*> m_feeder{nullptr};
  bool m_playing = false;
  bool m_stopPending = false;
  std::chrono::steady_clock::time_point m_stopAt;
  bool m_quit = false;
  // Serialises the scenes themselves, which block on the bridge. Taken after
  // m_lock when both are needed, never before it.
  std::mutex m_sceneLock;
  std::thread m_timer;
};
