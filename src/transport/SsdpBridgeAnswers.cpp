#include "transport/SsdpBridgeAnswers.h"

#include <optional>
#include <string>

#include "protocol/SsdpSearch.h"

namespace {

// Bridges answer within this; it also spreads the answers of a crowd.
constexpr int kSsdpAnswerWithinSeconds = 1;

std::optional<DiscoveryAnswer> ReadAnswer(const std::string& datagram) {
  const std::optional<SsdpAnswer> ssdp = ReadSsdpAnswer(datagram);
  if (!ssdp) return std::nullopt;
  DiscoveryAnswer answer;
  answer.host = ssdp->locationHost;
  answer.port = ssdp->locationPort;
  answer.bridgeId = ssdp->bridgeId;
  return answer;
}

}  // namespace

void AskBridgesBySsdp(DiscoveryOptions* options) {
  options->ssdpSearch = SsdpSearchRequest(kSsdpAnswerWithinSeconds);
  options->readSsdpAnswer = &ReadAnswer;
  options->ssdpGroup = kSsdpGroup;
  options->ssdpPort = kSsdpPort;
}
