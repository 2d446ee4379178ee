// Frame times are fixed in advance (start + n periods), so a late wake-up does
// not delay the frames after it; after a stall longer than a period the clock
// starts again from now instead of sending the missed frames back to back,
// since the bridge only ever shows the latest state.
#include "transport/FrameStreamer.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

bool FrameStreamer::Start(const FrameStreamerSettings& wanted, FrameSource frameSource,
                          FrameSink frameSink) {
  if (m_thread.joinable()) return false;
  if (wanted.formatVersion == 2 && wanted.areaId.size() != kStreamAreaIdSize) return false;
  if (wanted.formatVersion != 1 && wanted.formatVersion != 2) return false;
  m_settings = wanted;
  m_source = std::move(frameSource);
  m_sink = std::move(frameSink);
  m_stopping = false;
  m_sequence = 0;
  m_thread = std::thread(&FrameStreamer::Run, this);
  return true;
}

void FrameStreamer::Stop() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(m_stopMutex);
    m_stopping = true;
  }
  m_stopCondition.notify_all();
  m_thread.join();
}

FrameStreamerFigures FrameStreamer::Figures() const {
  FrameStreamerFigures figures;
  figures.frames = m_frames.load();
  figures.sendFailures = m_sendFailures.load();
  figures.skippedFrames = m_skippedFrames.load();
  figures.maxLateness = std::chrono::microseconds(m_maxLatenessUs.load());
  return figures;
}

void FrameStreamer::Run() {
  // Named, so that a look at the process's threads (top, a benchmark) tells
  // the frame streamer apart.
  pthread_setname_np(pthread_self(), kStreamThreadName);
  const auto period = std::chrono::duration_cast<Clock::duration>(m_settings.framePeriod);
  Clock::time_point next = Clock::now();
  std::unique_lock<std::mutex> lock(m_stopMutex);
  for (;;) {
    if (m_stopCondition.wait_until(lock, next, [this] { return m_stopping; })) break;
    lock.unlock();
    const Clock::time_point now = Clock::now();
    const int64_t lateUs =
        std::chrono::duration_cast<std::chrono::microseconds>(now - next).count();
    if (lateUs > m_maxLatenessUs.load(std::memory_order_relaxed)) {
      m_maxLatenessUs.store(lateUs, std::memory_order_relaxed);
    }
    SendFrame(now);
    next += period;
    if (now - next > period) {
      m_skippedFrames.fetch_add(static_cast<uint64_t>((now - next) / period),
                                std::memory_order_relaxed);
      next = now + period;
    }
    lock.lock();
  }
}

void FrameStreamer::SendFrame(Clock::time_point frameTime) {
  const size_t count =
      std::min(m_source(frameTime, m_channels.data(), m_channels.size()), m_channels.size());
  const size_t size =
      m_settings.formatVersion == 2
          ? EncodeStreamMessageV2(m_sequence, m_settings.space, m_settings.areaId,
                                  m_channels.data(), count, m_message.data(), m_message.size())
          : EncodeStreamMessageV1(m_sequence, m_settings.space, m_channels.data(), count,
                                  m_message.data(), m_message.size());
  ++m_sequence;
  m_frames.fetch_add(1, std::memory_order_relaxed);
  if (size == 0 || !m_sink(m_message.data(), size)) {
    m_sendFailures.fetch_add(1, std::memory_order_relaxed);
  }
}
