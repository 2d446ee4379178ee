// The entertainment stream's frame streamer: a thread of its own that, at a steady rate,
// asks for the colours of this instant, encodes them and sends one message. After
// Start nothing allocates until Stop.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "protocol/StreamMessage.h"

// The frame streamer's thread name (at most 15 characters).
constexpr char kStreamThreadName[] = "glowtide-frames";

struct FrameStreamerSettings {
  int formatVersion = 1;  // 1: light ids, 2: channels of `areaId`
  StreamColourSpace space = StreamColourSpace::kRgb;
  std::string areaId;  // the entertainment configuration's 36-character id, version 2
  std::chrono::microseconds framePeriod{20000};  // 50 frames per second
};

// What the frame streamer has sent, read at any time from any thread.
struct FrameStreamerFigures {
  uint64_t frames = 0;         // messages handed to the sink
  uint64_t sendFailures = 0;   // of which the sink refused
  uint64_t skippedFrames = 0;  // frame times given up after a stall, not sent late in a burst
  std::chrono::microseconds maxLateness{0};  // worst wake-up after a frame's time
};

class FrameStreamer {
 public:
  using Clock = std::chrono::steady_clock;
  // Writes up to `capacity` channels for the frame built at `frameTime` and
  // returns how many. Called on the frame thread; must not block for long.
  using FrameSource =
      std::function<size_t(Clock::time_point frameTime, StreamChannel* channels, size_t capacity)>;
  // Sends one encoded message; false if it could not.
  using FrameSink = std::function<bool(const uint8_t* message, size_t size)>;

  FrameStreamer() = default;
  ~FrameStreamer() { Stop(); }
  FrameStreamer(const FrameStreamer&) = delete;
  FrameStreamer& operator=(const FrameStreamer&) = delete;

  // False if already running or if the settings cannot make a message (a
  // version 2 area id that is not 36 characters long).
  bool Start(const FrameStreamerSettings& settings, FrameSource source, FrameSink sink);
  // Wakes the streamer and joins it: takes at most the frame being built.
  void Stop();
  bool Running() const { return m_thread.joinable(); }
  FrameStreamerFigures Figures() const;

 private:
  void Run();
  void SendFrame(Clock::time_point frameTime);

  FrameStreamerSettings m_settings;
  FrameSource m_source;
  FrameSink m_sink;
  std::thread m_thread;
  std::mutex m_stopMutex;
  std::condition_variable m_stopCondition;
  bool m_stopping = false;
  uint8_t m_sequence = 0;
  std::array<StreamChannel, kStreamMaxChannels> m_channels = {};
  std::array<uint8_t, kStreamMaxMessageSize> m_message = {};
  std::atomic<uint64_t> m_frames{0};
  std::atomic<uint64_t> m_sendFailures{0};
  std::atomic<uint64_t> m_skippedFrames{0};
  std::atomic<int64_t> m_maxLatenessUs{0};
};
