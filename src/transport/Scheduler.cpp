#include "transport/Scheduler.h"

#include <algorithm>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Kind = BridgeRequest::Kind;

}  // namespace

SendScheduler::SendScheduler(Rules rules) : m_rules(rules) {
  SetMaxCommandsPerSecond(rules.maxCommandsPerSecond);
}

void SendScheduler::SetMaxCommandsPerSecond(int maxCommandsPerSecond) {
  m_rules.maxCommandsPerSecond = std::max(0, maxCommandsPerSecond);
}

std::size_t SendScheduler::BudgetLimit() const {
  const auto windowSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(kBudgetWindow).count();
  return static_cast<std::size_t>(m_rules.maxCommandsPerSecond) *
         static_cast<std::size_t>(windowSeconds);
}

std::size_t SendScheduler::BurstLimit() const {
  // Half a second's share, rounded up, so that a budget of 1 still sends.
  return std::max<std::size_t>(1, (static_cast<std::size_t>(m_rules.maxCommandsPerSecond) + 1) / 2);
}

void SendScheduler::MakeRoom() {
  while (m_waiting.size() >= kWaitingBound) {
    const auto oldestEffect =
        std::find_if(m_waiting.begin(), m_waiting.end(),
                     [](const Entry& entry) { return entry.record.kind == Kind::Effect; });
    if (oldestEffect == m_waiting.end()) {
      // Only scenes wait: a bound that scenes could pass would be none.
      m_waiting.pop_front();
      ++m_counts.overflowed;
      continue;
    }
    const std::string light = oldestEffect->record.light;
    const std::uint64_t event = oldestEffect->record.event;
    const auto at = static_cast<std::size_t>(oldestEffect - m_waiting.begin());
    m_waiting.erase(oldestEffect);
    // Its fades would follow a flash that never went.
    m_counts.overflowed += 1 + EraseRestOfEvent(at, light, event);
  }
}

void SendScheduler::Add(PacedRecord record) {
  MakeRoom();
  Entry entry;
  entry.due = record.made + record.hold;
  entry.order = m_nextOrder++;
  if (record.kind == Kind::Effect && Budgeted()) {
    if (record.event > m_newestEvent) {
      m_newestEventGap = m_newestEvent == 0 ? Clock::duration::max() : entry.due - m_newestEventDue;
      m_newestEvent = record.event;
      m_newestEventDue = entry.due;
    }
    if (record.event == m_newestEvent) entry.sincePreviousEvent = m_newestEventGap;
    auto last = m_lastEventAdded.find(record.light);
    entry.followUp = last != m_lastEventAdded.end() && last->second == record.event;
    // Only older events go: a whole event per light at a time, so a fade is
    // never left without its flash.
    const auto before = m_waiting.size();
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                   [&](const Entry& waiting) {
                                     return waiting.record.kind == Kind::Effect &&
                                            waiting.record.light == record.light &&
                                            waiting.record.event < record.event;
                                   }),
                    m_waiting.end());
    m_counts.superseded += before - m_waiting.size();
    if (last == m_lastEventAdded.end() || last->second < record.event) {
      m_lastEventAdded[record.light] = record.event;
    }
  }
  entry.record = std::move(record);
  m_waiting.push_back(std::move(entry));
}

std::size_t SendScheduler::EraseRestOfEvent(std::size_t from, const std::string& light,
                                            std::uint64_t event) {
  std::size_t erased = 0;
  for (std::size_t i = from; i < m_waiting.size();) {
    const PacedRecord& waiting = m_waiting[i].record;
    if (waiting.kind == Kind::Effect && waiting.light == light && waiting.event == event) {
      m_waiting.erase(m_waiting.begin() + static_cast<std::ptrdiff_t>(i));
      ++erased;
    } else {
      ++i;
    }
  }
  return erased;
}

SendScheduler::Clock::duration SendScheduler::StaleAfter(const Entry& entry) const {
  // A flash has the shorter limit of the two: it never outlives a fade.
  return entry.followUp ? m_rules.staleAfter
                        : std::min(m_rules.staleAfter, m_rules.flashStaleAfter);
}

void SendScheduler::DropStale(Clock::time_point now) {
  for (std::size_t i = 0; i < m_waiting.size();) {
    const Entry& entry = m_waiting[i];
    // From when it is due: a held flash has all of its time left at its beat.
    if (entry.record.kind != Kind::Effect || now - entry.due <= StaleAfter(entry)) {
      ++i;
      continue;
    }
    const std::string light = entry.record.light;
    const std::uint64_t event = entry.record.event;
    m_waiting.erase(m_waiting.begin() + static_cast<std::ptrdiff_t>(i));
    // A fade whose flash is not sent is not sent either.
    m_counts.expired += 1 + EraseRestOfEvent(i, light, event);
  }
  DropPairsOffTheirBeat();
}

void SendScheduler::ForgetOldSends(Clock::time_point now) {
  // A send at s holds back nothing from s + kBudgetWindow on; the burst
  // window is the shorter of the two.
  while (!m_effectSends.empty() && m_effectSends.front() + kBudgetWindow <= now) {
    m_effectSends.pop_front();
  }
}

SendScheduler::Clock::time_point SendScheduler::EffectAllowedAt(std::size_t sends) const {
  Clock::time_point allowed = Clock::time_point::min();
  const std::size_t sent = m_effectSends.size();
  // A send at s occupies the windows that end before s + window: `wanted`
  // more fit once no more than limit - wanted of the window's remain.
  auto hold = [&](std::size_t limit, Clock::duration window) {
    const std::size_t wanted = std::min(std::max<std::size_t>(sends, 1), limit);
    if (sent + wanted > limit) {
      allowed = std::max(allowed, m_effectSends[sent + wanted - limit - 1] + window);
    }
  };
  hold(BudgetLimit(), kBudgetWindow);
  hold(BurstLimit(), kBurstWindow);
  return allowed;
}

std::size_t SendScheduler::SendsOf(std::size_t index) const {
  const Entry& entry = m_waiting[index];
  if (entry.followUp || entry.planned) return 1;
  std::size_t sends = 1;
  for (std::size_t i = index + 1; i < m_waiting.size(); ++i) {
    const PacedRecord& waiting = m_waiting[i].record;
    if (waiting.kind == Kind::Effect && waiting.light == entry.record.light &&
        waiting.event == entry.record.event) {
      ++sends;
    }
  }
  return sends;
}

std::size_t SendScheduler::ReservedSends() const {
  return static_cast<std::size_t>(std::count_if(m_waiting.begin(), m_waiting.end(),
                                                [](const Entry& entry) { return entry.planned; }));
}

SendScheduler::Clock::time_point SendScheduler::ReadyAt(std::size_t index) const {
  const Entry& entry = m_waiting[index];
  if (entry.planned) return entry.due;
  const std::size_t sends = SendsOf(index);
  Clock::time_point ready = std::max(entry.due, EffectAllowedAt(sends + ReservedSends()));
  if (sends > 1 && entry.record.event == m_lastPairEvent &&
      entry.sincePreviousEvent < kBurstWindow - m_rules.pairBudgetSlack) {
    ready = Clock::time_point::max();
  }
  return ready;
}

void SendScheduler::DropPairsOffTheirBeat() {
  // The budget only fills as time goes on, so a pair that does not fit its
  // beat now never will.
  for (bool dropped = true; dropped;) {
    dropped = false;
    for (std::size_t i : Candidates()) {
      const Entry& entry = m_waiting[i];
      if (SendsOf(i) < 2 || ReadyAt(i) <= entry.due + m_rules.pairBudgetSlack) continue;
      const std::string light = entry.record.light;
      const std::uint64_t event = entry.record.event;
      m_waiting.erase(m_waiting.begin() + static_cast<std::ptrdiff_t>(i));
      m_counts.expired += 1 + EraseRestOfEvent(i, light, event);
      dropped = true;
      break;
    }
  }
}

std::vector<std::size_t> SendScheduler::Candidates() const {
  // Older events of a light are superseded on arrival, so a light's effects
  // behind its first are the rest of the same event: its fades.
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < m_waiting.size(); ++i) {
    const Entry& entry = m_waiting[i];
    if (entry.record.kind == Kind::Scene) break;
    const std::string& light = entry.record.light;
    if (std::none_of(candidates.begin(), candidates.end(),
                     [&](std::size_t c) { return m_waiting[c].record.light == light; })) {
      candidates.push_back(i);
    }
  }
  return candidates;
}

SendScheduler::Clock::time_point SendScheduler::FirstEffectReady() const {
  Clock::time_point first = Clock::time_point::max();
  for (std::size_t i : Candidates()) first = std::min(first, ReadyAt(i));
  return first;
}

std::size_t SendScheduler::ChooseEffect(Clock::time_point now) const {
  // Among the candidates that are due, flashes go before fades, and among
  // equals the light that was served least recently, so that when the budget
  // cannot carry every flash the lights take turns; arrival order breaks
  // ties. While the budget keeps up this is exactly the arrival order. A
  // held effect lets the other lights' effects go ahead of it meanwhile, and
  // so does a flash whose pair the budget cannot carry yet.
  std::size_t best = m_waiting.size();
  std::tuple<bool, std::uint64_t, std::uint64_t> bestKey{};
  for (std::size_t i : Candidates()) {
    const Entry& entry = m_waiting[i];
    if (ReadyAt(i) > now) continue;
    auto served = m_lastServed.find(entry.record.light);
    const std::uint64_t lastServed = served == m_lastServed.end() ? 0 : served->second;
    const auto key = std::make_tuple(entry.followUp, lastServed, entry.order);
    if (best == m_waiting.size() || key < bestKey) {
      best = i;
      bestKey = key;
    }
  }
  return best;
}

PacedRecord SendScheduler::TakeFirst() {
  PacedRecord record = std::move(m_waiting.front().record);
  m_waiting.pop_front();
  ++m_counts.sent;
  MarkFirstSend(record);
  return record;
}

void SendScheduler::MarkFirstSend(PacedRecord& record) {
  if (record.kind != Kind::Effect || !m_effectSentTo.insert(record.light).second) return;
  if (!record.firstSendBody.empty()) record.body = std::move(record.firstSendBody);
}

std::optional<PacedRecord> SendScheduler::Next(Clock::time_point now) {
  if (!Budgeted()) {
    // In order: a held record holds back those behind it.
    if (m_waiting.empty() || m_waiting.front().due > now) return std::nullopt;
    return TakeFirst();
  }

  DropStale(now);
  ForgetOldSends(now);
  if (m_waiting.empty()) return std::nullopt;
  if (m_waiting.front().record.kind == Kind::Scene) return TakeFirst();

  const std::size_t chosen = ChooseEffect(now);
  if (chosen == m_waiting.size()) return std::nullopt;
  const bool pairHead = SendsOf(chosen) > 1;
  PacedRecord record = std::move(m_waiting[chosen].record);
  m_waiting.erase(m_waiting.begin() + static_cast<std::ptrdiff_t>(chosen));
  if (pairHead) {
    // The fade's send was found with the flash's: it is promised.
    for (Entry& entry : m_waiting) {
      if (entry.record.kind == Kind::Effect && entry.record.light == record.light &&
          entry.record.event == record.event) {
        entry.planned = true;
      }
    }
  }
  m_effectSends.push_back(now);
  while (m_effectSends.size() > BudgetLimit()) {
    m_effectSends.pop_front();
  }
  if (pairHead) m_lastPairEvent = std::max(m_lastPairEvent, record.event);
  m_lastServed[record.light] = ++m_servedCount;
  ++m_counts.sent;
  MarkFirstSend(record);
  return record;
}

SendScheduler::Clock::time_point SendScheduler::NextDue(Clock::time_point now) {
  if (!Budgeted()) {
    return m_waiting.empty() ? Clock::time_point::max() : std::max(now, m_waiting.front().due);
  }
  DropStale(now);
  ForgetOldSends(now);
  if (m_waiting.empty()) return Clock::time_point::max();
  if (m_waiting.front().record.kind == Kind::Scene) return now;

  Clock::time_point due = std::max(now, FirstEffectReady());
  // A scene behind effects the budget holds back goes once they have gone or
  // grown too old, whichever comes first.
  bool sceneWaits = false;
  Clock::time_point firstStale = Clock::time_point::max();
  for (const Entry& entry : m_waiting) {
    if (entry.record.kind == Kind::Scene) {
      sceneWaits = true;
      break;
    }
    // Stale once strictly past the limit.
    firstStale = std::min(firstStale, entry.due + StaleAfter(entry) + Clock::duration(1));
  }
  if (sceneWaits) due = std::min(due, std::max(now, firstStale));
  return due;
}

std::size_t SendScheduler::DropEffects() { return DropEffectsDueAfter(Clock::time_point::min()); }

std::size_t SendScheduler::DropEffectsDueAfter(Clock::time_point time) {
  const auto before = m_waiting.size();
  m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                 [time](const Entry& entry) {
                                   return entry.record.kind == Kind::Effect && entry.due > time;
                                 }),
                  m_waiting.end());
  const std::size_t dropped = before - m_waiting.size();
  m_counts.dropped += dropped;
  return dropped;
}
