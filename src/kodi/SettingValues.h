// The media centre of today hands every setting over as text; the session reads
// each key in the binary form the legacy host passed. One table names each
// key's form, and one function turns the text into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class SettingForm {
  Bool,    // one byte, 1 or 0
  Int,     // 32-bit signed integer (also the enumerations)
  Float,   // 32-bit float
  Text,    // NUL-terminated text (also addresses)
  Button,  // an action kept for old settings: passed on as text, never read back
};

struct SettingKey {
  const char* key;
  SettingForm form;
};

// Every key the add-on declares, in the order of its settings file.
const SettingKey* SettingKeys(std::size_t* count);

// The form of `key`; false for a key the add-on does not declare.
bool FormOfSetting(const std::string& key, SettingForm* form);

// One value in the binary form the session reads; `Data()` stays valid as long
// as the object lives and is not changed.
class EncodedSetting {
 public:
  // False, leaving the object unchanged, when `text` is not a value of `form`
  // (a number that does not parse, a boolean that is neither 0/1 nor
  // false/true).
  bool Encode(SettingForm form, const std::string& text);
  const void* Data() const;

 private:
  SettingForm m_form = SettingForm::Text;
  unsigned char m_bool = 0;
  std::int32_t m_int = 0;
  float m_float = 0.0f;
  std::string m_text;
};

// The analysis mode the front-end always asks for: every window of every block
// is analysed, whatever the block length the host chooses.
constexpr std::int32_t kEveryWindowBeatAnalysis = 1;
