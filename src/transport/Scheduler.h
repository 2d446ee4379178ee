// Which waiting light request goes to the bridge next, and when. A bridge
// takes light commands at a pace of its own (about ten a second in total);
// effects sent faster than that arrive late, and lights that flash on a beat
// heard seconds ago are worse than lights that skip a beat.
//
// A plain class: no threads, no I/O, no clock of its own. The caller passes
// the time in, so the rules can be checked on a simulated clock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "transport/BridgeRequest.h"

// The scheduler works on the request records themselves: their kind, event,
// light, hand-over time and hold say how they may be paced.
using PacedRecord = BridgeRequest;

class SendScheduler {
 public:
  using Clock = std::chrono::steady_clock;

  struct Rules {
    // Effect requests per second, averaged over any kBudgetWindow; 0 sends
    // every record as it comes due, in order, none superseded or expired.
    int maxCommandsPerSecond = 10;
    // No effect due longer ago than one beat interval is sent.
    Clock::duration staleAfter = std::chrono::milliseconds(500);
    // A flash (the first record of an event for its light) that waited this
    // long would land visibly off the beat: the light skips this beat
    // instead, and is first in line at the next one.
    Clock::duration flashStaleAfter = std::chrono::milliseconds(250);
    // A flash goes only with its fade, as one planned pair: both must fit the
    // budget when the flash goes. A pair the budget cannot carry within this
    // long of its beat goes not at all, and the light, served least recently
    // now, is first in line at the next beat: with more lights than a beat's
    // share of the budget, the lights take turns by beat.
    Clock::duration pairBudgetSlack = std::chrono::milliseconds(50);
  };

  struct Counts {
    std::size_t sent = 0;        // handed out by Next
    std::size_t superseded = 0;  // replaced by a newer event for the same light
    std::size_t expired = 0;     // too old to be worth sending
    std::size_t dropped = 0;     // taken away by DropEffects
    std::size_t overflowed = 0;  // the oldest, dropped to keep within kWaitingBound
  };

  // The budget holds over any window of this length...
  static constexpr Clock::duration kBudgetWindow = std::chrono::seconds(2);
  // ...and at most half a second's share leaves within any half second, so a
  // bridge that answers at once still receives no long bursts.
  static constexpr Clock::duration kBurstWindow = std::chrono::milliseconds(500);

  // At most this many records wait, in every mode: a bridge slower than the
  // music must not make the queue grow without end. Past it the oldest
  // effects go, a whole event at a time.
  static constexpr std::size_t kWaitingBound = 256;

  explicit SendScheduler(Rules rules);
  SendScheduler() : SendScheduler(Rules{}) {}

  // Takes a new record. An effect supersedes every waiting effect of an
  // older event for the same light.
  void Add(PacedRecord record);

  // The record to send at `now`, if any; the budget counts it as sent then.
  // Drops what has grown too old first. Nothing goes before it is due (its
  // hand-over time plus its hold).
  std::optional<PacedRecord> Next(Clock::time_point now);

  // The earliest time at which Next may hand out a record: `now` when one is
  // due, Clock::time_point::max() when nothing waits. Drops what has grown
  // too old, like Next.
  Clock::time_point NextDue(Clock::time_point now);

  // Drops every waiting effect (a stop: what the lights did before the stop
  // scene must not follow it); scene records stay. Returns how many went.
  std::size_t DropEffects();
  // Drops every waiting effect due after `time`: the audio they belong to was
  // handed over and will not be heard (the host stopped or flushed it).
  // Counted as dropped; scenes stay. Returns how many went.
  std::size_t DropEffectsDueAfter(Clock::time_point time);

  // A budget changed while the music plays holds from the next record on; the
  // sends it already made still count against it.
  void SetMaxCommandsPerSecond(int maxCommandsPerSecond);

  std::size_t Waiting() const { return m_waiting.size(); }
  // Effect sends the budget still remembers: those of the last kBudgetWindow.
  std::size_t SendHistorySize() const { return m_effectSends.size(); }
  const Counts& counts() const { return m_counts; }
  const Rules& rules() const { return m_rules; }

 private:
  struct Entry {
    PacedRecord record;
    // Not sent before this; its staleness counts from here.
    Clock::time_point due;
    std::uint64_t order = 0;
    // Not the first record of its event for its light: a fade.
    bool followUp = false;
    // A fade whose flash went: its send was found in the budget then.
    bool planned = false;
    // How long after the event before it its event is due.
    Clock::duration sincePreviousEvent = Clock::duration::max();
  };

  bool Budgeted() const { return m_rules.maxCommandsPerSecond > 0; }
  std::size_t BudgetLimit() const;
  std::size_t BurstLimit() const;
  // When the budget next allows `sends` effects at once (as many as it holds
  // at all, if fewer).
  Clock::time_point EffectAllowedAt(std::size_t sends = 1) const;
  // How many sends the budget must find for the waiting effect at `index`:
  // its own and, for a flash, its fade's.
  std::size_t SendsOf(std::size_t index) const;
  // The sends promised to the fades of flashes already sent.
  std::size_t ReservedSends() const;
  // When the waiting effect at `index` may go: once due, and for all but a
  // planned fade once the budget holds it beside the reserved sends. A beat
  // that comes so soon after the one before that the earlier beat's sends
  // would still fill the half-second window past this beat's slack gets one
  // pair only: a beat that took the half second's share would leave the next
  // no room.
  Clock::time_point ReadyAt(std::size_t index) const;
  // Drops the flashes that the budget cannot carry with their fades while
  // they are still on their beat.
  void DropPairsOffTheirBeat();
  // How long after it is due `entry` is still worth sending.
  Clock::duration StaleAfter(const Entry& entry) const;
  void DropStale(Clock::time_point now);
  // Drops the oldest waiting event (the oldest record when only scenes wait)
  // until there is room for one more.
  void MakeRoom();
  // Forgets the sends that no budget window reaching `now` or later holds.
  void ForgetOldSends(Clock::time_point now);
  // Hands out the first waiting record, counted as sent.
  PacedRecord TakeFirst();
  // The first effect handed out to each light goes with its first-send body.
  void MarkFirstSend(PacedRecord& record);
  // Removes the waiting effects of `light` and `event` behind index `from`.
  std::size_t EraseRestOfEvent(std::size_t from, const std::string& light, std::uint64_t event);
  // The oldest waiting effect of each light ahead of the first waiting scene,
  // in arrival order: those Next chooses from.
  std::vector<std::size_t> Candidates() const;
  // The effect to send next at `now` among the candidates; m_waiting.size()
  // when none of them is due yet.
  std::size_t ChooseEffect(Clock::time_point now) const;
  // When the first candidate may go.
  Clock::time_point FirstEffectReady() const;

  Rules m_rules;
  Counts m_counts;
  std::deque<Entry> m_waiting;                  // in arrival order
  std::deque<Clock::time_point> m_effectSends;  // within the last kBudgetWindow, oldest first
  // The newest event whose flash and fade went as a pair.
  std::uint64_t m_lastPairEvent = 0;
  // The newest effect event added, when it is due, and how long after the
  // one before it.
  std::uint64_t m_newestEvent = 0;
  Clock::time_point m_newestEventDue;
  Clock::duration m_newestEventGap = Clock::duration::max();
  std::uint64_t m_nextOrder = 0;
  // Per light: the last event added (to tell flashes from fades) and when the
  // light was last served, in effect sends, for round-robin fairness.
  std::map<std::string, std::uint64_t> m_lastEventAdded;
  std::map<std::string, std::uint64_t> m_lastServed;
  std::uint64_t m_servedCount = 0;
  std::set<std::string> m_effectSentTo;
};
