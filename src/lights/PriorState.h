// The lights' state before Glowtide took them over, read from the bridge's
// light list at the first start, so that the stop can give it back; and what
// the same list tells about the lights the settings name.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "lights/LightCommand.h"
#include "lights/LightRequests.h"
#include "transport/Log.h"

struct PriorStateRead {
  // False for an unreadable or refused list: nothing is kept, and the next
  // start reads again.
  bool saved = false;
  // What restores each light of the list, in its order.
  std::vector<LightCommand> restore;
  // For each light that was off, is not one of `lit` and whose colour could be
  // read: what gives the colour back should something else colour it (the
  // bridge turns an entertainment area's lights to its stream's colour mode).
  // It switches the light on first, since an off light takes no colour.
  std::vector<LightCommand> offColours;
  // The lights the list named, and whether it named every light the bridge has.
  std::vector<BridgeLight> lights;
  bool lightsWhole = false;
};

// Reads the reply to GET /api/<user>/lights. Each light is restored in its own
// colour mode: a light that was on gets "on" and then its colour; a light that
// was off gets "off", and before it its colour when it is one of `lit` (the
// lights the scenes switch on, which is why its colour is lost) and its colour
// could be read. Each light is logged as it is saved or skipped; an unreadable
// or refused list is logged and gives nothing.
PriorStateRead ReadPriorState(const std::string& reply, const std::vector<std::string>& lit,
                              const Logger& log);

// What LightGroups::IdsNotOnTheBridge gives is logged like this, once the
// lock is let go.
std::string NotOnTheBridge(const std::string& id);

// The lights' saved prior state, once per session, and whether the stop
// gives it back ("priorState") instead of playing the stop scene.
class PriorState {
 public:
  void SetRestoreAtStop(bool restore) { m_restoreAtStop = restore; }
  bool RestoresAtStop() const { return m_restoreAtStop; }
  // A read list was kept: the start reads no more.
  bool Saved() const { return m_saved; }
  // Keeps what restores each light, after what was kept before.
  void Keep(std::vector<LightCommand> restore, std::vector<LightCommand> offColours = {});
  const std::vector<LightCommand>& States() const { return m_states; }
  // The next start reads the lights anew: another bridge, other lists.
  void Forget();
  // The lights of the entertainment area this playback streamed to (none
  // when it did not): the bridge changed their colour mode at activation.
  void SetStreamedArea(std::vector<std::string> ids) { m_streamedArea = std::move(ids); }
  const std::vector<std::string>& StreamedArea() const { return m_streamedArea; }
  // What gives back the lights in `touched` and no other: a light someone in
  // the house changed and the session never did is left as it is now. A
  // light of the streamed area that was off gets its colour back first.
  std::vector<LightCommand> StatesOf(const std::vector<std::string>& touched) const;

 private:
  bool m_restoreAtStop = false;
  bool m_saved = false;
  std::vector<LightCommand> m_states;
  std::vector<LightCommand> m_offColours;
  std::vector<std::string> m_streamedArea;
};

// Queues `states` on `requests` and returns the ids they addressed, in order.
std::vector<std::string> QueueRestore(const std::vector<LightCommand>& states,
                                      LightRequests& requests);
