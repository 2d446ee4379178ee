// What every fuzz target shares: a reader over the input bytes, a check that
// stops the run with the failing input kept, a host log that takes every line,
// and an independent reading of the request paths that leave for the bridge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "legacy/HostHelper.h"

// A failed check ends the run as a crash would, so that libFuzzer keeps the
// input and the corpus replay fails.
#define FUZZ_CHECK(condition, what)                                                          \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: check failed: %s (%s)\n", __FILE__, __LINE__, #condition, \
                   what);                                                                    \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)

// Reads the input front to back; once it is used up, every read gives zeros.
class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  size_t Remaining() const { return m_size - m_at; }
  bool Empty() const { return m_at >= m_size; }

  uint8_t Byte() { return Empty() ? 0 : m_data[m_at++]; }
  uint16_t U16() {
    uint16_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }
  uint32_t U32() {
    uint32_t value = U16();
    return value | (static_cast<uint32_t>(U16()) << 16);
  }
  // Exactly `count` bytes, zero-filled past the end of the input.
  std::vector<uint8_t> Bytes(size_t count) {
    std::vector<uint8_t> bytes(count, 0);
    size_t take = count < Remaining() ? count : Remaining();
    if (take > 0) std::memcpy(bytes.data(), m_data + m_at, take);
    m_at += take;
    return bytes;
  }
  // A text of at most `limit` bytes, its length first; NUL bytes included.
  std::string Text(size_t limit) {
    size_t length = U16();
    if (length > limit) length = length % (limit + 1);
    if (length > Remaining()) length = Remaining();
    std::string text(reinterpret_cast<const char*>(m_data + m_at), length);
    m_at += length;
    return text;
  }
  // The rest of the input.
  std::string Rest() {
    std::string text(reinterpret_cast<const char*>(m_data + m_at), Remaining());
    m_at = m_size;
    return text;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

// A host log that checks what reaches it: one NUL-terminated text of at most
// the host's limit per call, at the debug level. Bound for the whole run so
// that every log line is built and passed as in the host.
class FuzzLog {
 public:
  static void Bind() {
    // On the heap, as ADDON_Create binds it: the module releases a binding
    // that is still there when it is unloaded, here at exit.
    static int registration = 0;
    if (!gHostHelper) gHostHelper = new HostHelper(&Log, &registration);
  }
  static size_t Lines() { return s_lines; }

 private:
  static void Log(void*, void*, int level, const char* text) {
    FUZZ_CHECK(level == HostHelper::kLogDebug, "every line goes to the debug level");
    FUZZ_CHECK(text != nullptr, "a text");
    FUZZ_CHECK(std::strlen(text) <= HostHelper::kMaxLogLength, "cut at the host's limit");
    ++s_lines;
  }
  static inline size_t s_lines = 0;
};

namespace fuzz {

inline int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower-case hex is not what the encoder writes
}

// One path segment as it may stand in a request: RFC 3986 unreserved bytes and
// "%XX" escapes only, never a dot segment. Decodes it into `decoded`.
inline bool DecodeSafeSegment(const std::string& segment, std::string* decoded) {
  if (segment == "." || segment == "..") return false;
  decoded->clear();
  for (size_t i = 0; i < segment.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(segment[i]);
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      *decoded += static_cast<char>(c);
      continue;
    }
    if (c != '%' || i + 2 >= segment.size()) return false;
    int high = Hex(segment[i + 1]);
    int low = Hex(segment[i + 2]);
    if (high < 0 || low < 0) return false;
    *decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

inline std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  parts.push_back(path.substr(start));
  return parts;
}

// True when `path` addresses exactly the state resource of one light of
// `user`: "/api/<user>/lights/<id>/state", both segments safely encoded. The
// decoded id is stored in `id`.
inline bool IsOneLightStatePath(const std::string& path, const std::string& user, std::string* id) {
  std::vector<std::string> parts = SplitPath(path);
  if (parts.size() != 6) return false;
  if (!parts[0].empty() || parts[1] != "api" || parts[3] != "lights" || parts[5] != "state")
    return false;
  std::string decodedUser;
  if (!DecodeSafeSegment(parts[2], &decodedUser) || decodedUser != user) return false;
  return DecodeSafeSegment(parts[4], id);
}

}  // namespace fuzz
