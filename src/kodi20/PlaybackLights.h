// One lights session per playback, however many visualisation instances the
// host makes for it. As music starts the home screen makes a hidden instance
// and starts it; switching to the visualisation window stops and destroys that
// one, makes and destroys another that is never started, then starts the
// visible one. So the start scene plays on the first instance start, and the
// stop scene plays only when no instance has been started again for a short
// grace after the last one stopped: the window switch falls inside it, the end
// of the music does not.
//
// The scenes wait for the bridge, and the host calls in on its GUI thread: so
// they play on the playback's own thread, one after the other in the order the
// host asked for them, and the host's calls only note what is due and return.
//
// Only the instance started last feeds audio and draws through the session, so
// two live instances neither analyse each block twice nor advance the frame
// clock twice. A playback whose session failed feeds nothing until the next
// playback starts.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct PlaybackScenes {
  // Both run on the playback's thread, never at the same time, alternating
  // and starting with `start`.
  std::function<void()> start;
  std::function<void()> stop;
  // Called on a host thread when a new playback starts while `stop` is still
  // being sent: makes `stop` return soon, since the start scene replaces it.
  // May be empty; must not block.
  std::function<void()> interruptStop;
  // Called on a host thread as a new playback's start scene becomes due,
  // before the instance feeds any audio: the first beats may come before the
  // scene is out. May be empty; must not block.
  std::function<void()> startDue = {};
};

class PlaybackLights {
 public:
  using Log = std::function<void(const std::string&)>;
  // Makes a running thread; std::thread's own when empty. Throws as
  // std::thread does (std::system_error) when the system has none to give.
  using ThreadFactory = std::function<std::thread(std::function<void()>)>;

  PlaybackLights(PlaybackScenes scenes, std::chrono::milliseconds grace, Log log = {},
                 ThreadFactory makeThread = {});
  PlaybackLights(std::function<void()> start, std::function<void()> stop,
                 std::chrono::milliseconds grace);
  // Drops a start scene not yet begun and lets one being sent finish; when a
  // start scene has played, plays its stop scene at once; then joins the
  // thread.
  ~PlaybackLights();
  PlaybackLights(const PlaybackLights&) = delete;
  PlaybackLights& operator=(const PlaybackLights&) = delete;

  // The host's Start and Stop of one instance, by any token unique to it while
  // it lives. A second start of the same instance moves it to the front; a stop
  // of one not started is ignored. Neither waits for a scene. When no thread
  // can be made for the scenes, the playback is lost (one log line).
  void InstanceStarted(const void* instance);
  void InstanceStopped(const void* instance);
  // The host went on with the instance but stopped drawing it: a stop whose
  // scene is due at once, the wait for it having been the drawing's. The
  // instance's next InstanceStarted begins a playback again.
  void InstanceStoppedDrawing(const void* instance);

  // From a host thread: a settings change the scenes depend on (the bridge,
  // the light lists). While a playback plays, it is applied on the
  // playback's thread between a stop scene, which puts the old lights back,
  // and a start scene, which sets up the new ones; changes that come within
  // kRestageSettle of each other share one such turn. Without a playback it
  // is applied at once, on the calling thread.
  void Restage(std::function<void()> change);
  static constexpr std::chrono::milliseconds kRestageSettle{100};

  // Whether `instance` is the one that feeds audio and draws; cheap enough for
  // the audio thread (two atomic reads).
  bool IsFeeding(const void* instance) const {
    return !m_lost.load() && m_feeder.load() == instance;
  }

  // From any thread, on a failure of the session: nothing feeds or draws for
  // the rest of this playback; its first loss logs `why` and what it costs.
  // The stop scene still plays, so the lights end as the session leaves them.
  void Lose(const std::string& why);

  // Whether a start scene is due or has played without its stop scene yet.
  bool Playing() const;
  // Whether no scene is due or being sent (a stop waiting out its grace is
  // not due yet).
  bool Idle() const;
  // Whether every instance has stopped since the start: a stop scene waits
  // out its grace or is due.
  bool StopPending() const;

 private:
  enum class Running { None, Start, Stop };

  // The playback's thread: plays what is due until the destructor asks it to
  // end.
  void Run();
  // Plays one scene with m_lock released; a scene that throws loses the
  // playback, and the thread goes on.
  void PlayLocked(Running which, std::unique_lock<std::mutex>& lock);
  bool StartThreadLocked();
  // Applies the changes Restage queued, with m_lock released: between a
  // stop and a start scene when the playback plays.
  void RestageLocked(std::unique_lock<std::mutex>& lock);
  // InstanceStopped with the stop scene due `grace` from now.
  void StopInstance(const void* instance, std::chrono::milliseconds grace);

  const PlaybackScenes m_scenes;
  const std::chrono::milliseconds m_grace;
  const Log m_log;
  const ThreadFactory m_makeThread;

  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<const void*> m_started;  // in the order of their starts
  std::atomic<const void*> m_feeder{nullptr};
  std::atomic<bool> m_lost{false};
  bool m_playing = false;
  bool m_startDue = false;
  bool m_stopPending = false;
  std::chrono::steady_clock::time_point m_stopAt;
  Running m_running = Running::None;
  bool m_quit = false;
  // Restage's changes, oldest first, due from m_changesAt.
  std::vector<std::function<void()>> m_changes;
  std::chrono::steady_clock::time_point m_changesAt;
  // Made with the first playback and kept: a later one reuses it.
  std::thread m_thread;
};
