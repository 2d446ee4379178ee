// Whether the host still draws the visualisation. When the user turns it off
// ("None") during playback the host keeps the instance and goes on handing it
// audio; only the frames stop. The lights follow the frames: once none has
// been drawn for longer than the limit they stop as at a stop, and they start
// again with the next frame. An instance the host has never drawn is not
// watched, so the lights of a playback shown nowhere yet follow the
// instance's Start and Stop alone.
//
// The frames come on the host's GUI thread and the audio on its audio thread:
// each side reads two atomics, and only a pause or its end takes the lock, so
// that the two actions never cross.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

class DrawingWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // Longer than any frame the host skips while it is busy, short beside the
  // music the lights would go on flashing to unseen.
  static constexpr std::chrono::milliseconds kPauseLimit{2000};

  struct Actions {
    // Audio thread: the frames stopped; the lights are to stop.
    std::function<void()> pause;
    // GUI thread: the first frame after a pause; the lights are to start.
    std::function<void()> resume;
  };

  DrawingWatch(Clock::duration limit, Actions actions);
  DrawingWatch(const DrawingWatch&) = delete;
  DrawingWatch& operator=(const DrawingWatch&) = delete;

  // A frame drawn at `now`: watched from now on; ends a pause.
  void Drew(Clock::time_point now);
  // A block of audio heard at `now`: begins a pause when the instance is
  // watched and its last frame is older than the limit.
  void Heard(Clock::time_point now);
  // The instance's Start: the limit counts anew from `now`, so that a host
  // slow to draw the first frame of a new song does not stop the lights.
  void Started(Clock::time_point now);
  // Whether a pause has begun and not ended.
  bool Paused() const { return m_paused.load(); }

 private:
  static Clock::rep Ticks(Clock::time_point at) { return at.time_since_epoch().count(); }
  bool Overdue(Clock::time_point now) const;

  const Clock::duration m_limit;
  const Actions m_actions;
  // The clock's ticks of the last frame; 0: never drawn, not watched.
  std::atomic<Clock::rep> m_lastDrawn{0};
  std::atomic<bool> m_paused{false};
  // Held while a pause begins or ends, across its action.
  std::mutex m_lock;
};
