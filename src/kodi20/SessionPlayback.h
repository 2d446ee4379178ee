// The session played the Kodi 20 way: its Start and Stop, which wait for the
// bridge, run on the playback's own thread (PlaybackLights), so that no host
// call waits for the network; the host's threads only feed audio and draw.
//
// Audio keeps coming while the start scene is sent, and it is analysed: the
// session's AudioData takes only the model's lock, which Start holds for
// short, bounded steps and never across a transfer, so the first beats build
// the detection's history. Their effects wait rather than go ahead of the
// start scene: the session is held in its stopped state until its Start has
// sent the scene, and then hands them over, so a song whose first beat comes
// while the scene is still on its way still has it flashed.
#pragma once

#include <chrono>
#include <functional>
#include <utility>

#include "kodi20/PlaybackLights.h"
#include "session/Session.h"

class SessionPlayback {
 public:
  // `failures` takes the line of a playback lost to a failure.
  SessionPlayback(Session& session, std::chrono::milliseconds grace,
                  PlaybackLights::Log failures = {}, PlaybackLights::ThreadFactory makeThread = {});
  SessionPlayback(const SessionPlayback&) = delete;
  SessionPlayback& operator=(const SessionPlayback&) = delete;

  PlaybackLights& Lights() { return m_lights; }
  // Runs before each start scene, on the playback's thread, and again when
  // the bridge refused the user; false: this playback goes without lights.
  // Set before the first playback.
  void PrepareStartWith(std::function<bool()> prepare) { m_prepare = std::move(prepare); }

 private:
  PlaybackScenes Scenes();

  Session& m_session;
  std::function<bool()> m_prepare;
  // Last: its thread plays the scenes above, and its destructor plays the
  // last stop scene while they are still there.
  PlaybackLights m_lights;
};
