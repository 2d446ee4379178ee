// Frame times are fixed in advance (start + n periods), so a late wake-up does
// not delay the frames after it; after a stall longer than a period the clock
// starts again from now instead of sending the missed frames back to back,
// since the bridge only ever shows the latest state.
#include "transport/StreamWorker.h"

#include <pthread.h>

#include <algorithm>
#include <utility>

bool StreamWorker::Start(const StreamWorkerSettings& wanted, FrameSource frameSource,
                         FrameSink frameSink) {
  if (thread.joinable()) return false;
  if (wanted.formatVersion == 2 && wanted.areaId.size() != kStreamAreaIdSize) return false;
  if (wanted.formatVersion != 1 && wanted.formatVersion != 2) return false;
  settings = wanted;
  source = std::move(frameSource);
  sink = std::move(frameSink);
  stopping = false;
  sequence = 0;
  thread = std::thread(&StreamWorker::Run, this);
  return true;
}

void StreamWorker::Stop() {
  if (!thread.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(stopMutex);
    stopping = true;
  }
  stopCondition.notify_all();
  thread.join();
}

StreamWorkerFigures StreamWorker::Figures() const {
  StreamWorkerFigures figures;
  figures.frames = frames.load();
  figures.sendFailures = sendFailures.load();
  figures.skippedFrames = skippedFrames.load();
  figures.maxLateness = std::chrono::microseconds(maxLatenessUs.load());
  return figures;
}

void StreamWorker::Run() {
  // Named, so that a look at the process's threads (top, a benchmark) tells
  // the frame clock apart.
  pthread_setname_np(pthread_self(), kStreamThreadName);
  const auto period = std::chrono::duration_cast<Clock::duration>(settings.framePeriod);
  Clock::time_point next = Clock::now();
  std::unique_lock<std::mutex> lock(stopMutex);
  for (;;) {
    if (stopCondition.wait_until(lock, next, [this] { return stopping; })) break;
    lock.unlock();
    const Clock::time_point now = Clock::now();
    const int64_t lateUs =
        std::chrono::duration_cast<std::chrono::microseconds>(now - next).count();
    if (lateUs > maxLatenessUs.load(std::memory_order_relaxed)) {
      maxLatenessUs.store(lateUs, std::memory_order_relaxed);
    }
    SendFrame(now);
    next += period;
    if (now - next > period) {
      skippedFrames.fetch_add(static_cast<uint64_t>((now - next) / period),
                              std::memory_order_relaxed);
      next = now + period;
    }
    lock.lock();
  }
}

void StreamWorker::SendFrame(Clock::time_point frameTime) {
  const size_t count =
      std::min(source(frameTime, channels.data(), channels.size()), channels.size());
  const size_t size =
      settings.formatVersion == 2
          ? EncodeStreamMessageV2(sequence, settings.space, settings.areaId, channels.data(), count,
                                  message.data(), message.size())
          : EncodeStreamMessageV1(sequence, settings.space, channels.data(), count, message.data(),
                                  message.size());
  ++sequence;
  frames.fetch_add(1, std::memory_order_relaxed);
  if (size == 0 || !sink(message.data(), size)) {
    sendFailures.fetch_add(1, std::memory_order_relaxed);
  }
}
