// The bridge's light-list reply is the one text from outside that the plug-in
// parses. Any bytes there may cost a debug line, never the host process; and
// whatever ids the reply names, the restore addresses each light's own state
// resource and nothing else.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "lights/LightGroups.h"
#include "lights/LightRequests.h"
#include "lights/PriorState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzLog::Bind();
  // Every line goes through the host log's binding, as in the host.
  const LogFn log = [](const std::string& text) { HostLog(text); };
  auto groups = std::make_unique<LightGroups>();
  auto requests = std::make_unique<LightRequests>(*groups);
  requests->SetBridge("127.0.0.1:9");
  requests->SetUser("fuzzUser01");

  const std::string reply(reinterpret_cast<const char*>(data), size);
  // Whatever the reply, the lights the start switches on may be among its ids.
  const std::vector<std::string> lit = {"1", "2", "3"};
  PriorStateRead read = ReadPriorState(reply, lit, log);
  const std::vector<LightCommand>& states = read.restore;
  if (!read.saved) {
    FUZZ_CHECK(states.empty() && read.lights.empty() && !read.lightsWhole,
               "nothing kept from a reply that was not saved");
    return 0;
  }
  FUZZ_CHECK(read.lights.size() <= 64, "no more lights than a bridge holds");
  for (const LightCommand& state : states) {
    FUZZ_CHECK(state.lights.size() == 1 && state.numLights == 1, "one light per saved entry");
    FUZZ_CHECK(!(state.on && state.off), "a light is either switched on or off");
  }

  groups->KnowBridgeLights(read.lights, read.lightsWhole);
  const std::vector<std::string> ids = QueueRestore(states, *requests);
  FUZZ_CHECK(ids.size() == states.size(), "one id per saved entry");
  FUZZ_CHECK(requests->Size() == states.size(), "one request per saved entry");
  size_t i = 0;
  for (const BridgeRequest& request : requests->Queued()) {
    std::string id;
    FUZZ_CHECK(fuzz::IsOneLightStatePath(request.path, requests->User(), &id),
               request.path.c_str());
    FUZZ_CHECK(id == states[i].lights[0], "the saved id, unchanged");
    FUZZ_CHECK(ids[i] == id, "the id the restore reports is the one addressed");
    FUZZ_CHECK(request.host == requests->Bridge(), "only the configured bridge");
    FUZZ_CHECK(request.method == "PUT", "restores are state changes");
    // Every body is one JSON object the bridge can read: no text of the reply
    // gets into it, and no number that JSON cannot write.
    FUZZ_CHECK(!request.body.empty() && request.body.front() == '{' && request.body.back() == '}',
               request.body.c_str());
    FUZZ_CHECK(request.body.find_first_not_of("{}[]\":,.-+e0123456789abcdefghijklmnopqrstuvwxyz") ==
                   std::string::npos,
               request.body.c_str());
    FUZZ_CHECK(request.body.find("inf") == std::string::npos &&
                   request.body.find("nan") == std::string::npos,
               request.body.c_str());
    ++i;
  }
  return 0;
}
