// The types a setting's value comes in.
#pragma once

enum class SettingType {
  Bool,     // one byte from the legacy host, non-zero is true
  Int,      // signed 32-bit integer
  Float,    // 32-bit float
  Text,     // NUL-terminated text from the legacy host
  NotRead,  // accepted, value never looked at
};
