// The bridge's light-list reply is the one text from outside that the plug-in
// parses. Any bytes there may cost a debug line, never the host process; and
// whatever ids the reply names, the restore addresses each light's own state
// resource and nothing else.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "lights/Glowtide.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzLog::Bind();
  auto model = std::make_unique<Glowtide>();
  model->hueBridgeIP = "127.0.0.1:9";
  model->hueBridgeUser = "fuzzUser01";

  const std::string reply(reinterpret_cast<const char*>(data), size);
  model->SaveState(reply);

  std::vector<Glowtide::HueData> saved;
  {
    std::lock_guard<std::mutex> guard(model->modelLock);
    if (!model->priorStateSaved) {
      FUZZ_CHECK(model->savedStates.empty(), "nothing kept from a reply that was not saved");
      return 0;
    }
    saved = model->savedStates;
  }
  for (const Glowtide::HueData& state : saved) {
    FUZZ_CHECK(state.lights.size() == 1 && state.numLights == 1, "one light per saved entry");
    FUZZ_CHECK(!(state.on && state.off), "a light is either switched on or off");
  }

  model->RestoreState();

  std::lock_guard<std::mutex> guard(model->modelLock);
  FUZZ_CHECK(model->mainQueue.size() == saved.size(), "one request per saved entry");
  size_t i = 0;
  for (const SocketData& request : model->mainQueue) {
    std::string id;
    FUZZ_CHECK(fuzz::IsOneLightStatePath(request.path, model->hueBridgeUser, &id),
               request.path.c_str());
    FUZZ_CHECK(id == saved[i].lights[0], "the saved id, unchanged");
    FUZZ_CHECK(request.host == model->hueBridgeIP, "only the configured bridge");
    FUZZ_CHECK(request.method == "PUT", "restores are state changes");
    ++i;
  }
  return 0;
}
