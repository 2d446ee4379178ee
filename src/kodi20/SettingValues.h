// The media centre of today hands every setting over as text; the session reads
// each key in the binary form the legacy host passed, as its settings table
// names it. One function turns the text into that form.
#pragma once

#include <cstdint>
#include <string>

#include "session/Settings.h"

// One value in the binary form the session reads; `Data()` stays valid as long
// as the object lives and is not changed.
class EncodedSetting {
 public:
  // False, leaving the object unchanged, when `text` is not a value of `type`
  // (a number that does not parse, a boolean that is neither 0/1 nor
  // false/true). A key that is not read (an action kept for old settings) is
  // passed on as text.
  bool Encode(SettingType type, const std::string& text);
  const void* Data() const;

 private:
  SettingType m_type = SettingType::Text;
  unsigned char m_bool = 0;
  std::int32_t m_int = 0;
  float m_float = 0.0f;
  std::string m_text;
};

// The analysis mode the front-end always asks for: every window of every block
// is analysed, whatever the block length the host chooses.
constexpr std::int32_t kEveryWindowBeatAnalysis = 1;
