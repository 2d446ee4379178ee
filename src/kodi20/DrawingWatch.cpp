#include "kodi20/DrawingWatch.h"

#include <utility>

DrawingWatch::DrawingWatch(Clock::duration limit, Actions actions)
    : m_limit(limit), m_actions(std::move(actions)) {}

void DrawingWatch::Drew(Clock::time_point now) {
  // A tick of 0 would read as never drawn.
  m_lastDrawn.store(Ticks(now) != 0 ? Ticks(now) : 1);
  if (!m_paused.load()) return;
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_paused.load()) return;
  m_paused.store(false);
  if (m_actions.resume) m_actions.resume();
}

bool DrawingWatch::Overdue(Clock::time_point now) const {
  const Clock::rep last = m_lastDrawn.load();
  return last != 0 && now - Clock::time_point(Clock::duration(last)) > m_limit;
}

void DrawingWatch::Heard(Clock::time_point now) {
  if (m_paused.load() || !Overdue(now)) return;
  std::lock_guard<std::mutex> guard(m_lock);
  // A frame may have come meanwhile.
  if (m_paused.load() || !Overdue(now)) return;
  m_paused.store(true);
  if (m_actions.pause) m_actions.pause();
}

void DrawingWatch::Started(Clock::time_point now) {
  if (m_lastDrawn.load() != 0 && !m_paused.load())
    m_lastDrawn.store(Ticks(now) != 0 ? Ticks(now) : 1);
}
