// What HTTPS costs per exchange against plain HTTP, on a kept connection (the
// worker's case: the handshake once, the certificate check before every
// request) and on a new connection each time (a bridge that closes after
// each answer: a handshake per exchange).
//   bench_https [--requests N]
// Every bridge here is the emulated one on 127.0.0.1.
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BridgeCertificate.h"
#include "HueEmulator.h"
#include "Percentile.h"
#include "transport/CurlExchange.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* const kBridgeId = "0017880000c0ffee";

struct Figures {
  double median_ms = 0.0;
  double p99_ms = 0.0;
  size_t connections = 0;
  size_t failures = 0;
};

// `requests` light commands through one exchange, each timed from the call to
// its return.
Figures Measure(const std::shared_ptr<const hue::BridgeCertificate>& certificate,
                size_t requestsPerConnection, int requests) {
  hue::HueEmulator::Options options;
  options.certificate = certificate;
  options.requestsPerConnection = requestsPerConnection;
  hue::HueEmulator bridge(options);
  std::string error;
  if (!bridge.Start(&error)) {
    std::fprintf(stderr, "bench_https: %s\n", error.c_str());
    std::exit(1);
  }
  Figures figures;
  std::vector<double> durations;
  {
    BridgeIdentity identity;
    if (certificate) identity = {kBridgeId, certificate->Pin(), true};
    CurlExchange exchange(identity);
    BridgeRequest request;
    request.host = bridge.Address();
    request.path = "/api/" + bridge.User() + "/lights/1/state";
    request.body = "{\"on\":true,\"bri\":200,\"transitiontime\":0}";
    // The first exchange opens the connection in either case; it is not one
    // of the figures.
    exchange.Perform(request, Clock::now() + 5s);
    for (int i = 0; i < requests; ++i) {
      const Clock::time_point start = Clock::now();
      const ExchangeResult result = exchange.Perform(request, start + 5s);
      durations.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (!result.completed) ++figures.failures;
    }
    figures.connections = exchange.ConnectionsOpened();
  }
  figures.median_ms = Percentile(durations, 50);
  figures.p99_ms = Percentile(durations, 99);
  return figures;
}

void Print(const char* what, const Figures& plain, const Figures& https, int requests) {
  std::printf("%s, %d exchanges each:\n", what, requests);
  std::printf("  plain HTTP: median %.3f ms, p99 %.3f ms (%zu connections, %zu failed)\n",
              plain.median_ms, plain.p99_ms, plain.connections, plain.failures);
  std::printf("  HTTPS:      median %.3f ms, p99 %.3f ms (%zu connections, %zu failed)\n",
              https.median_ms, https.p99_ms, https.connections, https.failures);
  std::printf("  HTTPS costs: median %+.3f ms, p99 %+.3f ms per exchange\n",
              https.median_ms - plain.median_ms, https.p99_ms - plain.p99_ms);
}

}  // namespace

int main(int argc, char** argv) {
  int requests = 2000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--requests") == 0 && i + 1 < argc) {
      requests = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: bench_https [--requests N]\n");
      return 2;
    }
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const auto certificate = hue::BridgeCertificate::Make(kBridgeId);
  if (!certificate) {
    std::fprintf(stderr, "bench_https: no certificate could be made\n");
    return 1;
  }
  Print("kept connection", Measure(nullptr, 1000000, requests),
        Measure(certificate, 1000000, requests), requests);
  Print("a new connection per exchange", Measure(nullptr, 1, requests),
        Measure(certificate, 1, requests), requests);
  curl_global_cleanup();
  return 0;
}
