// One playback's worth of Glowtide: the light model, the analysis objects, the
// worker, the waveform and the lock that guards them. Every front-end drives
// one of these; nothing in it is a process global, so a process may hold two.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analysis/AudioIntake.h"
#include "analysis/BeatFollower.h"
#include "analysis/FrameClock.h"
#include "display/WaveformRenderer.h"
#include "session/FaultNotices.h"
#include "session/Settings.h"
#include "transport/BridgeRequest.h"
#include "transport/FrameStreamer.h"
#include "transport/Log.h"
#include "transport/RestWorker.h"

class LightModel;
class LightStream;
class WaveformShader;

class Session {
 public:
  explicit Session(Logger log = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The default light lists: active 1, 2, 3; dimmed 4, 5; after 4. Appended,
  // not replaced: the counts of the model already match, and the host's saved
  // settings replace both right after this.
  void SeedDefaultLightLists();
  // A key and a value as the legacy host passes them (see ReadHostValue).
  // Logs an unknown key after releasing the lock.
  SettingStatus SetSetting(const char* key, const void* value);
  // A key and its value as a front-end read it from its host's typed
  // settings; a value of another type than the key's is refused.
  SettingStatus SetSetting(const char* key, const SettingValue& value);

  // Start, Stop and End are the host's calls that talk to the bridge: they
  // run one at a time, a call that comes while another runs waiting for it
  // (a refused Stop would leave the start scene on and the stream running).
  // Each ends within RestWorker::kHostCallLimit of the time it begins.
  //
  // GUI thread. Reads the prior state once per session, sends the start
  // scene on this thread and, with "useStreaming", opens the stream: all by
  // one deadline whatever the bridge and the name look-ups do. Leaves the
  // stopped state.
  void Start();
  // GUI thread. Enters the stopped state (no audio block restarts the worker
  // or queues effects), interrupts and joins the worker, ends the stream,
  // then sends the stop scene or the prior state on this thread, when a
  // Start ran since the last stop; otherwise it sends nothing.
  void Stop();
  // ADDON_Destroy: enters the stopped state, joins the worker and ends the
  // stream, its area let go, so that nothing of this session outlives it and
  // the next session's settings are the ones that apply. Sends no scene.
  void End();
  // Audio thread, one interleaved stereo block. Never waits for the network:
  // requests go to the worker. The transforms run outside the lock. Returns
  // false, doing nothing, for a block without a whole frame.
  bool AudioData(const float* samples, int length);
  // GUI thread, GL context current, once per frame: draws what the frame shows
  // when the waveform is on and `shader` is linked, then advances frame time.
  void Render(WaveformShader* shader);
  // Any thread: the host will never play the audio it has handed over (a
  // stop, a flush): every effect not yet due goes, over REST and the stream,
  // so that no light flashes for a beat nobody hears. Waits for no exchange.
  void DropUnheardEffects();
  // What a frame shows, copied under the lock.
  FrameSnapshot Snapshot();
  // Enters the stopped state and joins the worker: ADDON_Destroy, before the
  // host's helper goes. Only Start and AllowWorker leave it.
  void StopWorker() { m_worker.StopWorker(); }
  // ADDON_Create: audio may start the worker again.
  void AllowWorker() { m_worker.AllowWorker(); }
  // Any thread: a Start is due soon (a front-end that sends its scenes from a
  // thread of its own, while audio comes). From now until that Start has sent
  // its scene, the effects the audio makes wait for it rather than going with
  // the stopped state: the first beat of a song that begins at once is
  // flashed as soon as the scene is out. Start itself begins such a wait;
  // Stop and End end it, dropping what waited.
  void ExpectStart();

  // Reads the bridge's light list synchronously and keeps it. Returns whether
  // the bridge was found unreachable.
  bool GetPriorState(std::chrono::steady_clock::time_point deadline =
                         std::chrono::steady_clock::now() + RestWorker::kHostCallLimit);
  // Queues the saved prior state.
  void PutPriorState();
  // The next Start reads the prior state anew (the bridge or the lists
  // changed since it was read).
  void ForgetPriorState();
  // Sends the scene requests the model queued on the calling thread by
  // `deadline`; effects still waiting there (frames queue them while no audio
  // comes) are dropped, the scene replaces them.
  bool SendOutgoingNow(std::chrono::steady_clock::time_point deadline, bool bridgeDown);

  // Runs `look` on the light model under the lock: what a frame, a setting
  // or a stop left there, for a host tool or a test to read. `look` must not
  // call back into the session.
  void Inspect(const std::function<void(const LightModel&)>& look) const;
  // Frame time read through `read` from the next frame on: a host that plays
  // recorded frame times, and tests, set the frames' instants themselves.
  void ReadFrameTimeWith(FrameClockFn read);
  // The light model's own steps, run under the lock as the analysis and the
  // frames run them: for benchmarks and tests that make effects without
  // music. `step` must not call back into the session.
  void Step(const std::function<void(LightModel&)>& step);
  // Any thread: the exchange a Start or Stop is waiting on ends at once, and
  // so does every later one until ResumeHostCalls.
  void InterruptHostCalls() { m_worker.InterruptHostExchanges(); }
  // The exchanges of Start and Stop wait for the bridge again.
  void ResumeHostCalls() { m_worker.ResumeHostExchanges(); }
  // What the worker tells of its thread and its queue: whether its thread
  // exists, whether it is meant to run, and copies of the requests handed to
  // it that it has not taken yet, oldest first.
  bool HasWorkerThread() const { return m_worker.HasWorkerThread(); }
  bool WorkerRunning() const { return m_worker.Running(); }
  std::vector<BridgeRequest> WaitingRequests() const { return m_worker.Waiting(); }
  // The bridge's faults, each said once per playback (a Start begins one)
  // through `sink`, on the thread that found it.
  void NoticeFaultsWith(NoticeFn sink) { m_notices.SetSink(std::move(sink)); }
  // Whether the bridge said it does not know the user: from then on no
  // effect is handed on and Start sends nothing, until the user name or the
  // address changes.
  bool UserRefused() const { return m_userRefused.load(); }
  // The bridge address set, and whether a user name is: what pairing asks.
  std::string BridgeAddress() const;
  bool HasUser() const;
  // Whether the three light lists are still the seeded defaults: the user
  // has chosen none.
  bool LightListsAsSeeded() const;
  // Whether an entertainment area streams, and its frame figures.
  bool Streaming() const;
  FrameStreamerFigures StreamFigures() const;

 private:
  // Says the faults an exchange found, the host's or the worker's, on the
  // thread that made it.
  void ReportFaults(const HttpExchange& exchange);

  Logger m_log;
  // The host calls AudioData on its audio thread and everything else on its
  // GUI thread, so the two can overlap. This lock guards the model and the
  // waveform; it is held for short, bounded work only: never across a
  // transfer, a GL call or a log call.
  mutable std::mutex m_lock;
  // Held apart, so that what includes the session need not know the model.
  std::unique_ptr<LightModel> m_model;
  RestWorker m_worker;
  // The audio thread's alone: the transforms' input and output.
  AudioIntake m_intake;
  // The beat tracker ("beatAnalysis" 2): the audio thread's alone too, so its
  // windows run unlocked.
  BeatFollower m_follower;
  // The latest block's first frames, row 0 left, row 1 right.
  float m_waveform[2][AudioIntake::kWaveformLength] = {};
  // The entertainment stream, while "useStreaming" has one running.
  std::unique_ptr<LightStream> m_lightStream;
  // The audio thread's own: the queued requests on their way to the worker,
  // kept between hand-overs so that none builds a deque of its own.
  std::deque<BridgeRequest> m_handOver;
  // Held for the whole of Start, Stop and End: they share the worker's host
  // exchange, the stream and the flag below.
  std::mutex m_hostCalls;
  // A stop plays its scene only after a start.
  bool m_startedSinceStop = false;
  FaultNotices m_notices;
  std::atomic<bool> m_userRefused{false};
  // Under m_lock: whether effects wait for a start scene (ExpectStart), and
  // those waiting, the newest event only, each stamped with its block's
  // hand-over.
  bool m_holdingForStart = false;
  std::deque<BridgeRequest> m_heldForStart;
  // Under m_lock: moves the effects queued on the model to those held for the
  // start scene.
  void HoldEffectsLocked();
  // Hands the effects held for the start scene to the worker, each due when
  // it would have been, or now when that has passed.
  void ReleaseHeldEffects();
  // Stop and End: the effects held for a start that no longer comes go.
  void DropHeldEffects();
  // The lights last said to be in both the active and the dimmed list.
  std::vector<std::string> m_toldInBothLists;

  // Gives the exchanges the bridge the settings name, unless they name the
  // one already given: what first contact found of it then still holds. With
  // nothing pinned, and until the bridge has said, asks it by `deadline`
  // whether it speaks HTTPS at all.
  void TakeConfiguredIdentity(std::chrono::steady_clock::time_point deadline);
  // Once the host's exchanges have found what the bridge is (its pin taken at
  // first contact, or no HTTPS at all), the worker's and the stream's
  // exchanges hold it to the same, and the log says it once.
  void ShareFoundIdentity();
  // The refusal of the host's last exchange at the bridge's certificate: when
  // there is one, logs it and stops the worker, and this start sends nothing
  // more. Returns whether it did.
  bool RefusedTheBridge();
  // The identity and address the settings named when last taken, and what
  // the exchanges were last given.
  BridgeIdentity m_configuredIdentity;
  std::string m_identityAddress;
  bool m_identityTaken = false;
  // Whether what the bridge speaks is known: pinned, or it has said.
  bool m_schemeKnown = false;
  BridgeIdentity m_sharedIdentity;
};
