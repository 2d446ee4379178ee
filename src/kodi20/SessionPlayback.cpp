#include "kodi20/SessionPlayback.h"

#include <utility>

SessionPlayback::SessionPlayback(Session& session, std::chrono::milliseconds grace,
                                 PlaybackLights::Log failures,
                                 PlaybackLights::ThreadFactory makeThread)
    : m_session(session), m_lights(Scenes(), grace, std::move(failures), std::move(makeThread)) {
  // Audio is fed from the moment an instance starts, before the start scene
  // has gone out: in the stopped state it is analysed, but starts no worker
  // that could send an effect ahead of the scene. The session's Start leaves
  // the stopped state once the scene is sent, each Stop enters it again.
  m_session.StopWorker();
}

PlaybackScenes SessionPlayback::Scenes() {
  PlaybackScenes scenes;
  scenes.start = [this] {
    // A stop scene cut short for this start left its exchange interrupted.
    m_session.ResumeHostCalls();
    if (m_prepare && !m_prepare()) return;
    // The music ended while pairing waited for the button: lights switched
    // on now would only be switched off again.
    if (m_prepare && m_lights.StopPending()) return;
    m_session.Start();
    // Paired again in the same playback: its lights start at once.
    if (m_prepare && m_session.UserRefused() && m_prepare()) m_session.Start();
  };
  scenes.stop = [this] { m_session.Stop(); };
  // The stop scene's exchanges end at once; the start scene sets every light
  // of the session anew.
  scenes.interruptStop = [this] { m_session.InterruptHostCalls(); };
  // The effects of the first beats wait for the start scene.
  scenes.startDue = [this] { m_session.ExpectStart(); };
  return scenes;
}
