#include "transport/BridgePairing.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "protocol/BridgeAnswer.h"
#include "protocol/BridgePaths.h"
#include "transport/BridgeScheme.h"

namespace {

constexpr int kLinkButtonNotPressed = 101;
// One question must leave time for the next: a bridge answers in milliseconds.
constexpr auto kQuestionLimit = std::chrono::seconds(3);

}  // namespace

BridgePairing::BridgePairing(Options options)
    : m_options(std::move(options)), m_exchange(m_options.identity) {}

void BridgePairing::Interrupt() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_interrupted = true;
  }
  m_woken.notify_all();
  m_exchange.Interrupt();
}

bool BridgePairing::Pause(Clock::time_point until) {
  std::unique_lock<std::mutex> lock(m_lock);
  m_woken.wait_until(lock, until, [this] { return m_interrupted; });
  return !m_interrupted;
}

void BridgePairing::SettleScheme() {
  const BridgeScheme scheme = AskBridgeScheme(
      m_exchange, m_options.address, m_options.identity.bridgeId, Clock::now() + kQuestionLimit);
  BridgeIdentity identity = m_exchange.Identity();
  identity.https = scheme != BridgeScheme::Plain;
  m_exchange.SetIdentity(identity);
}

PairingOutcome BridgePairing::Run(const std::function<void()>& buttonAsked) {
  const Clock::time_point deadline = Clock::now() + m_options.wait;
  bool asked = false;
  PairingOutcome outcome;
  for (;;) {
    if (!Ask(Clock::now() + kQuestionLimit, &outcome)) return outcome;
    if (!asked && buttonAsked) buttonAsked();
    asked = true;
    // The last question goes at the deadline itself, so the whole wait counts.
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return outcome;
    if (!Pause(std::min(deadline, now + m_options.retry))) {
      outcome.end = PairingOutcome::End::Interrupted;
      outcome.why.clear();
      return outcome;
    }
  }
}

bool BridgePairing::Ask(Clock::time_point deadline, PairingOutcome* outcome) {
  *outcome = PairingOutcome();
  BridgeRequest request;
  request.host = m_options.address;
  request.path = "/api";
  request.method = "POST";
  request.body = PairingRequest(m_options.deviceType);
  const ExchangeResult result = m_exchange.Perform(request, deadline);
  if (result.interrupted) {
    outcome->end = PairingOutcome::End::Interrupted;
    return false;
  }
  if (!PeerAccepted(result.peer)) {
    outcome->end = PairingOutcome::End::CertificateRefused;
    outcome->why = RefusalLine(result.peer);
    return false;
  }
  if (!result.completed) {
    outcome->end = PairingOutcome::End::Unreachable;
    outcome->why = result.failure;
    return false;
  }
  if (PairedUser(result.reply, &outcome->user, &outcome->clientKey)) {
    outcome->end = PairingOutcome::End::Paired;
    const BridgeIdentity& pinned = m_exchange.Identity();
    outcome->pin = pinned.pin;
    if (UsesHttps(pinned)) {
      outcome->bridgeId = NormalBridgeId(pinned.bridgeId);
    } else {
      const std::optional<BridgeConfig> config = Config(deadline);
      if (config) outcome->bridgeId = config->bridgeId;
    }
    return false;
  }
  const std::vector<BridgeError> errors = BridgeErrors(result.reply);
  if (errors.empty()) {
    outcome->end = PairingOutcome::End::NotABridge;
    outcome->why =
        "an answer that is not a Hue answer (HTTP " + std::to_string(result.status) + ")";
    return false;
  }
  outcome->why = errors.front().description;
  if (errors.front().type != kLinkButtonNotPressed) {
    outcome->end = PairingOutcome::End::Refused;
    outcome->why += " (error " + std::to_string(errors.front().type) + ")";
    return false;
  }
  outcome->end = PairingOutcome::End::ButtonNotPressed;
  return true;
}

std::optional<BridgeConfig> BridgePairing::Config(Clock::time_point deadline) {
  BridgeRequest request;
  request.host = m_options.address;
  request.path = "/api/config";
  request.method = "GET";
  const ExchangeResult result = m_exchange.Perform(request, deadline);
  if (!result.completed) return std::nullopt;
  return ReadBridgeConfig(result.reply);
}

std::string BridgePairing::GroupListOf(const std::string& user) {
  BridgeRequest request;
  request.host = m_options.address;
  request.path = BridgeApiPath(user) + "/groups";
  request.method = "GET";
  const ExchangeResult result =
      m_exchange.Perform(request, Clock::now() + kQuestionLimit, CurlExchange::kLightListReplyCap);
  return result.completed ? result.reply : std::string();
}

std::optional<BridgeConfig> BridgePairing::ReadConfig() {
  return Config(Clock::now() + kQuestionLimit);
}

std::string BridgePairing::BridgeName() {
  const std::optional<BridgeConfig> config = ReadConfig();
  return config ? config->name : std::string();
}

std::string DescribePairingEnd(PairingOutcome::End end) {
  switch (end) {
    case PairingOutcome::End::Paired: return "paired";
    case PairingOutcome::End::ButtonNotPressed: return "the link button was not pressed";
    case PairingOutcome::End::Refused: return "the bridge refused to pair";
    case PairingOutcome::End::Unreachable: return "the bridge did not answer";
    case PairingOutcome::End::CertificateRefused: return "the bridge's certificate was refused";
    case PairingOutcome::End::NotABridge: return "the answer was no bridge's";
    case PairingOutcome::End::Interrupted: return "pairing was stopped";
  }
  return "pairing ended";
}
