// The light ids, the user name and the bridge address come from settings and
// from the bridge's own reply. Whatever they hold, a request that leaves
// addresses exactly one light's state resource on the configured bridge:
// the path keeps its shape, the address check is what decides whether
// anything is sent, and an address that passes it is read by libcurl as that
// host and port and nothing more.
//
// Input: the address, the user name and up to eight ids as texts, then the
// count of lights addressed and the command's flags.
#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "lights/LightRequests.h"
#include "protocol/BridgePaths.h"
#include "transport/BridgeAddress.h"
#include "transport/RestWorker.h"

namespace {

std::string UrlPart(CURLU* url, CURLUPart part, bool* present) {
  char* text = nullptr;
  CURLUcode result = curl_url_get(url, part, &text, 0);
  *present = result == CURLUE_OK && text != nullptr;
  std::string copy = *present ? text : "";
  curl_free(text);
  return copy;
}

// libcurl writes IPv6 literals in their shortest form ("[::0]" becomes
// "[::]"): those are compared as addresses, names byte for byte.
bool SameHost(const std::string& read, const std::string& configured) {
  if (read.size() < 2 || read.front() != '[' || configured.size() < 2 ||
      configured.front() != '[') {
    return read == configured;
  }
  in6_addr a{};
  in6_addr b{};
  return inet_pton(AF_INET6, read.substr(1, read.size() - 2).c_str(), &a) == 1 &&
         inet_pton(AF_INET6, configured.substr(1, configured.size() - 2).c_str(), &b) == 1 &&
         std::memcmp(&a, &b, sizeof a) == 0;
}

// libcurl's own reading of the URL the transfer builds: the host, the port
// and the path must be exactly ours, with no user, query or fragment.
void CheckUrlAsCurlReadsIt(const std::string& address, const std::string& path) {
  const std::string whole = "http://" + address + path;
  std::unique_ptr<CURLU, void (*)(CURLU*)> url(curl_url(), curl_url_cleanup);
  FUZZ_CHECK(url != nullptr, "a URL handle");
  FUZZ_CHECK(curl_url_set(url.get(), CURLUPART_URL, whole.c_str(), 0) == CURLUE_OK, whole.c_str());

  std::string host = address;
  std::string port;
  size_t close = address.find(']');
  size_t colon = address.find(':', close == std::string::npos ? 0 : close);
  if (colon != std::string::npos) {
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
  }
  bool present = false;
  const std::string readHost = UrlPart(url.get(), CURLUPART_HOST, &present);
  FUZZ_CHECK(present && SameHost(readHost, host), whole.c_str());
  std::string readPort = UrlPart(url.get(), CURLUPART_PORT, &present);
  FUZZ_CHECK(port.empty() ? !present : (present && std::stol(readPort) == std::stol(port)),
             whole.c_str());
  FUZZ_CHECK(UrlPart(url.get(), CURLUPART_PATH, &present) == path, whole.c_str());
  UrlPart(url.get(), CURLUPART_USER, &present);
  FUZZ_CHECK(!present, "no user part");
  UrlPart(url.get(), CURLUPART_QUERY, &present);
  FUZZ_CHECK(!present, "no query");
  UrlPart(url.get(), CURLUPART_FRAGMENT, &present);
  FUZZ_CHECK(!present, "no fragment");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzLog::Bind();
  FuzzInput in(data, size);
  // Every line goes through the host log's binding, as in the host.
  static const LogFn log = [](const std::string& text) { HostLog(text); };
  // Static: its constructor runs libcurl's global set-up once.
  static RestWorker* transport = new RestWorker(log);
  static const LightGroups* groups = new LightGroups();
  static LightRequests* lights = new LightRequests(*groups);
  LightRequests& model = *lights;
  model.Clear();

  model.SetBridge(in.Text(300));
  model.SetUser(in.Text(300));
  LightCommand command;
  const size_t idCount = in.Byte() % 9;
  for (size_t i = 0; i < idCount; ++i) command.lights.push_back(in.Text(300));
  command.numLights = static_cast<int8_t>(in.Byte());
  const uint8_t flags = in.Byte();
  command.on = flags & 1;
  command.off = flags & 2;
  command.bri = static_cast<int32_t>(in.U32());
  command.hue = static_cast<int32_t>(in.U32());
  command.sat = static_cast<int32_t>(in.U32());
  command.transitionTime = static_cast<int32_t>(in.U32());

  model.Put(command);
  const size_t expected = command.numLights > 0 ? std::min(static_cast<size_t>(command.numLights),
                                                           command.lights.size())
                                                : 0;
  FUZZ_CHECK(model.Size() == expected, "one request per addressed light, never past the list");

  const bool valid = IsValidBridgeAddress(model.Bridge());
  size_t i = 0;
  for (const BridgeRequest& request : model.Queued()) {
    std::string id;
    FUZZ_CHECK(request.path == LightStatePath(model.User(), command.lights[i]),
               "the builder's path");
    FUZZ_CHECK(fuzz::IsOneLightStatePath(request.path, model.User(), &id), request.path.c_str());
    FUZZ_CHECK(id == command.lights[i], "the id, unchanged");
    FUZZ_CHECK(request.host == model.Bridge(), "the configured bridge");
    if (valid) {
      CheckUrlAsCurlReadsIt(request.host, request.path);
    } else {
      // Only addresses that fail the check are handed to the transfer here:
      // it must refuse them before anything leaves.
      HttpExchange exchange = transport->ExchangeNow(request);
      FUZZ_CHECK(!exchange.sent, "an invalid address is never sent to");
    }
    ++i;
  }

  // The light-list read is built from the same two settings.
  std::string listPath = LightListPath(model.User());
  std::vector<std::string> parts = fuzz::SplitPath(listPath);
  std::string user;
  FUZZ_CHECK(parts.size() == 4 && parts[0].empty() && parts[1] == "api" && parts[3] == "lights" &&
                 fuzz::DecodeSafeSegment(parts[2], &user) && user == model.User(),
             listPath.c_str());
  if (valid) CheckUrlAsCurlReadsIt(model.Bridge(), listPath);
  model.Clear();
  return 0;
}
