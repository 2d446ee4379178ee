// The bridge's SSDP vocabulary: the search a player multicasts to
// 239.255.255.250:1900, and what a bridge's answer to it says. An answer comes
// from anyone on the network, so it is read strictly and within a bound.
#pragma once

#include <optional>
#include <string>

constexpr const char* kSsdpGroup = "239.255.255.250";
constexpr int kSsdpPort = 1900;
// An answer longer than this is not a bridge's (they send some 300 bytes).
constexpr size_t kSsdpAnswerLimitBytes = 1500;

// The M-SEARCH datagram: responders answer within `answerWithinSeconds`.
std::string SsdpSearchRequest(int answerWithinSeconds);

// What a bridge's answer says: its id and where its description lies.
struct SsdpAnswer {
  std::string bridgeId;      // upper case
  std::string locationHost;  // dotted IPv4 address
  int locationPort = 80;
};

// The answer, or nothing unless it is a whole "HTTP/1.1 200 OK" answer within
// the bound, every line CRLF-ended "Name: value" of printable text, with one
// valid "hue-bridgeid" and one LOCATION "http://A.B.C.D[:PORT]/description.xml".
// Other headers are allowed and ignored; header names are in any case.
std::optional<SsdpAnswer> ReadSsdpAnswer(const std::string& datagram);
