#include "analysis/BeatFollower.h"

namespace {

std::int64_t FramesOf(std::chrono::nanoseconds span) {
  return span.count() * BeatFollower::kSampleRate / 1000000000;
}

std::chrono::nanoseconds DurationOf(std::int64_t frames) {
  return std::chrono::nanoseconds(frames * 1000000000 / BeatFollower::kSampleRate);
}

}  // namespace

void BeatFollower::BeginBlock(int frames) {
  m_blockFirst = m_blockEnd;
  m_blockEnd = m_blockFirst + (frames > 0 ? frames : 0);
}

bool BeatFollower::NextBeat(int lightDelayMs, std::chrono::nanoseconds latency,
                            PredictedBeat* beat) {
  const std::int64_t shift = FramesOf(std::chrono::milliseconds(lightDelayMs)) - FramesOf(latency);
  // The flash of a beat at frame f is due at f + shift; due before the next
  // hand-over (m_blockEnd) means f < m_blockEnd - shift.
  std::int64_t frame;
  if (!m_tracker.TakeBeat(m_blockEnd - shift, &frame)) return false;
  const std::int64_t due = frame + shift - m_blockFirst;
  beat->frame = frame;
  beat->flashHold = DurationOf(due > 0 ? due : 0);
  return true;
}

void BeatFollower::Reset() {
  m_tracker.Reset();
  m_blockFirst = 0;
  m_blockEnd = 0;
}
