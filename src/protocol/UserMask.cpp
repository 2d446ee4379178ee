#include "protocol/UserMask.h"

#include <cstddef>

#include "protocol/HexDigits.h"

namespace {

const char* const kApiPrefix = "/api/";
constexpr size_t kApiPrefixSize = 5;
// Letters would let an alphanumeric user name hide inside the mask itself.
const char* const kUserMask = "***";

std::string DecodePathSegment(const std::string& segment) {
  std::string decoded;
  for (size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '%' && i + 2 < segment.size()) {
      int high = HexDigitValue(static_cast<unsigned char>(segment[i + 1]));
      int low = HexDigitValue(static_cast<unsigned char>(segment[i + 2]));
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
  if (path.compare(0, kApiPrefixSize, kApiPrefix) != 0) return false;
  *begin = kApiPrefixSize;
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
