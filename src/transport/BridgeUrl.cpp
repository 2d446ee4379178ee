// Light ids, the user name and the bridge address come from settings and from
// the bridge's own reply, so none of them may be pasted into a URL as it is.
#include "transport/BridgeUrl.h"

#include <arpa/inet.h>

#include <cstddef>

namespace {

const char* const kApiPrefix = "/api/";
// Letters would let an alphanumeric user name hide inside the mask itself.
const char* const kUserMask = "***";

bool IsAlpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool IsUnreserved(unsigned char c) {
  return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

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

int HexValue(unsigned char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "0x" and hex digits: libcurl and inet_aton read such a label as a number.
bool IsHexNumber(const std::string& text) {
  if (text.size() < 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  for (size_t i = 2; i < text.size(); ++i) {
    if (HexValue(static_cast<unsigned char>(text[i])) < 0) return false;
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
    if (!IsDigit(c) && !((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) && c != ':' &&
        c != '.') {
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

std::string DecodePathSegment(const std::string& segment) {
  std::string decoded;
  for (size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '%' && i + 2 < segment.size()) {
      int high = HexValue(static_cast<unsigned char>(segment[i + 1]));
      int low = HexValue(static_cast<unsigned char>(segment[i + 2]));
      if (high >= 0 && low >= 0) {
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    decoded += segment[i];
  }
  return decoded;
}

// The user segment of a path that begins with "/api/", as it stands in the path.
bool FindUserSegment(const std::string& path, size_t* begin, size_t* end) {
  if (path.compare(0, 5, kApiPrefix) != 0) return false;
  *begin = 5;
  size_t slash = path.find('/', *begin);
  *end = slash == std::string::npos ? path.size() : slash;
  return true;
}

void ReplaceAll(std::string* text, const std::string& needle, const std::string& with) {
  if (needle.empty()) return;
  size_t at = 0;
  while ((at = text->find(needle, at)) != std::string::npos) {
    text->replace(at, needle.size(), with);
    at += with.size();
  }
}

}  // namespace

std::string EncodePathSegment(const std::string& segment) {
  // "." and ".." would be removed as dot segments by the client before the
  // request leaves, addressing the parent resource instead.
  bool dotSegment = segment == "." || segment == "..";
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(segment.size());
  for (unsigned char c : segment) {
    if (IsUnreserved(c) && !(dotSegment && c == '.')) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0F];
    }
  }
  return encoded;
}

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

std::string BridgeApiPath(const std::string& user) { return kApiPrefix + EncodePathSegment(user); }

std::string LightStatePath(const std::string& user, const std::string& lightId) {
  return BridgeApiPath(user) + "/lights/" + EncodePathSegment(lightId) + "/state";
}

std::string LightListPath(const std::string& user) { return BridgeApiPath(user) + "/lights"; }

std::string MaskUserInPath(const std::string& path) {
  size_t begin = 0;
  size_t end = 0;
  if (!FindUserSegment(path, &begin, &end)) return path;
  return path.substr(0, begin) + kUserMask + path.substr(end);
}

std::string MaskUserInText(const std::string& text, const std::string& path) {
  size_t begin = 0;
  size_t end = 0;
  if (!FindUserSegment(path, &begin, &end)) return text;
  std::string encoded = path.substr(begin, end - begin);
  std::string masked = text;
  ReplaceAll(&masked, encoded, kUserMask);
  ReplaceAll(&masked, DecodePathSegment(encoded), kUserMask);
  return masked;
}
