#include "protocol/UserMask.h"

#include <cstddef>
#include <utility>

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

void AppendUtf8(unsigned code, std::string* out) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xc0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xe0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    *out += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    *out += static_cast<char>(0xf0 | (code >> 18));
    *out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    *out += static_cast<char>(0x80 | (code & 0x3f));
  }
}

// The four hexadecimal digits at `at`, or -1.
long Hex4(const std::string& text, size_t at) {
  if (at + 4 > text.size()) return -1;
  long value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const int digit = HexDigitValue(static_cast<unsigned char>(text[i]));
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// The bytes one character of JSON text at `at` stands for, an escape decoded
// (a surrogate pair as one character), and where the next one begins.
size_t DecodeJsonCharacter(const std::string& text, size_t at, std::string* bytes) {
  bytes->clear();
  if (text[at] != '\\' || at + 1 >= text.size()) {
    *bytes += text[at];
    return at + 1;
  }
  const char escape = text[at + 1];
  const char* const simple = "\"\\/bfnrt";
  const char* const meant = "\"\\/\b\f\n\r\t";
  for (size_t i = 0; simple[i] != '\0'; ++i) {
    if (escape == simple[i]) {
      *bytes += meant[i];
      return at + 2;
    }
  }
  const long code = escape == 'u' ? Hex4(text, at + 2) : -1;
  if (code < 0) {
    *bytes += text[at];
    return at + 1;
  }
  if (code >= 0xd800 && code < 0xdc00 && at + 8 <= text.size() &&
      text.compare(at + 6, 2, "\\u") == 0) {
    const long low = Hex4(text, at + 8);
    if (low >= 0xdc00 && low < 0xe000) {
      AppendUtf8(0x10000 + ((static_cast<unsigned>(code) - 0xd800) << 10) +
                     (static_cast<unsigned>(low) - 0xdc00),
                 bytes);
      return at + 12;
    }
  }
  AppendUtf8(static_cast<unsigned>(code), bytes);
  return at + 6;
}

// Every stretch of `text` that reads as `user` once its JSON escapes are
// decoded ("a\/b" for "a/b", "\u00e9" for "é"), replaced by the mask: a
// bridge's answer may carry the name escaped.
void ReplaceJsonEscaped(std::string* text, const std::string& user) {
  if (user.empty() || text->find('\\') == std::string::npos) return;
  std::string masked;
  std::string bytes;
  size_t at = 0;
  while (at < text->size()) {
    size_t end = at;
    size_t matched = 0;
    while (end < text->size() && matched < user.size()) {
      end = DecodeJsonCharacter(*text, end, &bytes);
      if (user.compare(matched, bytes.size(), bytes) != 0) break;
      matched += bytes.size();
    }
    if (matched == user.size()) {
      masked += kUserMask;
      at = end;
    } else {
      masked += (*text)[at];
      ++at;
    }
  }
  *text = std::move(masked);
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
  const std::string decoded = DecodePathSegment(encoded);
  ReplaceAll(&masked, decoded, kUserMask);
  ReplaceJsonEscaped(&masked, decoded);
  return masked;
}
