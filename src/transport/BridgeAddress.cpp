// The bridge address comes from settings, so it may not be pasted into a URL
// as it is.
#include "transport/BridgeAddress.h"

#include <arpa/inet.h>

#include <cstddef>

#include "protocol/HexDigits.h"

namespace {

bool IsAlpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// RFC 3986 dec-octet: 0 to 255 without leading zeros.
bool IsDecOctet(const std::string& text) {
  if (!AllDigits(text) || text.size() > 3) return false;
  if (text.size() > 1 && text[0] == '0') return false;
  return std::stoi(text) <= 255;
}

bool IsDottedIPv4(const std::string& text) {
  size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    size_t dot = text.find('.', start);
    bool last = part == 3;
    if (last != (dot == std::string::npos)) return false;
    std::string octet = text.substr(start, last ? std::string::npos : dot - start);
    if (!IsDecOctet(octet)) return false;
    start = dot + 1;
  }
  return true;
}

// "0x" and hex digits: libcurl and inet_aton read such a label as a number.
bool IsHexNumber(const std::string& text) {
  if (text.size() < 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  for (size_t i = 2; i < text.size(); ++i) {
    if (HexDigitValue(static_cast<unsigned char>(text[i])) < 0) return false;
  }
  return true;
}

// RFC 1123 names: labels of letters, digits and inner hyphens. A name whose
// last label is numeric, in decimal or in hex, is read as an IPv4 address by
// resolvers and by libcurl ("0x7f000001" is 127.0.0.1), so it has to be a
// proper dotted one.
bool IsHostNameOrIPv4(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  size_t start = 0;
  std::string label;
  while (true) {
    size_t dot = host.find('.', start);
    label = host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (label.empty() || label.size() > 63) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    for (unsigned char c : label) {
      if (!IsAlpha(c) && !IsDigit(c) && c != '-') return false;
    }
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (AllDigits(label) || IsHexNumber(label)) return IsDottedIPv4(host);
  return true;
}

bool IsIPv6Literal(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    // inet_pton alone would do; this also keeps zone ids ("%eth0") out.
    if (HexDigitValue(c) < 0 && c != ':' && c != '.') {
      return false;
    }
  }
  in6_addr address{};
  return inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

bool IsPort(const std::string& text) {
  if (!AllDigits(text) || text.size() > 5) return false;
  int port = std::stoi(text);
  return port >= 1 && port <= 65535;
}

}  // namespace

bool IsValidBridgeAddress(const std::string& address) {
  std::string host;
  std::string rest;
  if (!address.empty() && address.front() == '[') {
    size_t close = address.find(']');
    if (close == std::string::npos) return false;
    if (!IsIPv6Literal(address.substr(1, close - 1))) return false;
    rest = address.substr(close + 1);
  } else {
    size_t colon = address.find(':');
    host = address.substr(0, colon);
    if (!IsHostNameOrIPv4(host)) return false;
    rest = colon == std::string::npos ? std::string() : address.substr(colon);
  }
  if (rest.empty()) return true;
  return rest.front() == ':' && IsPort(rest.substr(1));
}

std::string BridgeUrl(const std::string& address, const std::string& path) {
  return "http://" + address + path;
}

std::string HostOfBridgeAddress(const std::string& address) {
  if (!address.empty() && address.front() == '[') {
    const size_t end = address.find(']');
    return end == std::string::npos ? address : address.substr(1, end - 1);
  }
  const size_t colon = address.find(':');
  // More than one colon: a bare IPv6 address, which has no port.
  if (colon == std::string::npos || address.find(':', colon + 1) != std::string::npos) {
    return address;
  }
  return address.substr(0, colon);
}
