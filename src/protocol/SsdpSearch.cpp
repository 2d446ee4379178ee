#include "protocol/SsdpSearch.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "protocol/BridgeConfig.h"

namespace {

constexpr size_t kHeaderCountLimit = 32;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsTokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
}

bool IsValueChar(char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); }

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Digits only, within [low, high]; no sign, no leading zeros past one digit.
bool ReadNumber(const std::string& text, long low, long high, long* out) {
  if (text.empty() || text.size() > 5) return false;
  if (text.size() > 1 && text[0] == '0') return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

bool IsDottedQuad(const std::string& text) {
  size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    size_t end = part < 3 ? text.find('.', start) : text.size();
    if (end == std::string::npos) return false;
    long value = 0;
    if (!ReadNumber(text.substr(start, end - start), 0, 255, &value)) return false;
    start = end + 1;
  }
  return true;
}

bool ReadLocation(const std::string& location, SsdpAnswer* answer) {
  const std::string scheme = "http://";
  const std::string path = "/description.xml";
  if (location.compare(0, scheme.size(), scheme) != 0) return false;
  size_t slash = location.find('/', scheme.size());
  if (slash == std::string::npos || location.substr(slash) != path) return false;
  std::string authority = location.substr(scheme.size(), slash - scheme.size());
  size_t colon = authority.find(':');
  long port = 80;
  if (colon != std::string::npos && !ReadNumber(authority.substr(colon + 1), 1, 65535, &port))
    return false;
  std::string host = authority.substr(0, colon);
  if (!IsDottedQuad(host)) return false;
  answer->locationHost = host;
  answer->locationPort = static_cast<int>(port);
  return true;
}

}  // namespace

std::string SsdpSearchRequest(int answerWithinSeconds) {
  return "M-SEARCH * HTTP/1.1\r\n"
         "HOST: 239.255.255.250:1900\r\n"
         "MAN: \"ssdp:discover\"\r\n"
         "MX: " +
         std::to_string(answerWithinSeconds) +
         "\r\n"
         "ST: upnp:rootdevice\r\n"
         "\r\n";
}

std::optional<SsdpAnswer> ReadSsdpAnswer(const std::string& datagram) {
  if (datagram.size() > kSsdpAnswerLimitBytes) return std::nullopt;
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t end = datagram.find("\r\n", start);
    if (end == std::string::npos) return std::nullopt;  // not CRLF-ended, or cut short
    std::string line = datagram.substr(start, end - start);
    start = end + 2;
    if (line.empty()) break;
    if (lines.size() > kHeaderCountLimit) return std::nullopt;
    lines.push_back(line);
  }
  if (start != datagram.size()) return std::nullopt;  // bytes past the blank line
  if (lines.empty() || lines[0] != "HTTP/1.1 200 OK") return std::nullopt;

  std::optional<std::string> bridgeId;
  std::optional<std::string> location;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    for (size_t k = 0; k < colon; ++k)
      if (!IsTokenChar(line[k])) return std::nullopt;
    for (size_t k = colon + 1; k < line.size(); ++k)
      if (!IsValueChar(line[k])) return std::nullopt;
    std::string name = Lower(line.substr(0, colon));
    std::string value = Trim(line.substr(colon + 1));
    std::optional<std::string>* slot = name == "hue-bridgeid" ? &bridgeId
                                       : name == "location"   ? &location
                                                              : nullptr;
    if (!slot) continue;
    if (*slot) return std::nullopt;  // twice: which one would be meant?
    *slot = value;
  }
  if (!bridgeId || !location || !IsBridgeId(*bridgeId)) return std::nullopt;
  SsdpAnswer answer;
  answer.bridgeId = NormalBridgeId(*bridgeId);
  if (!ReadLocation(*location, &answer)) return std::nullopt;
  return answer;
}
