// The one reader of a setting written as text: the media centre's settings
// files and the host tool's command line, each with the truth words it allows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "CaseName.h"
#include "session/SettingValue.h"

namespace {

struct TextCase {
  const char* name;
  SettingType type;
  TruthWords words;
  const char* text;
  bool accepted;
  SettingValue value;  // what it reads as when accepted
};

class SettingText : public testing::TestWithParam<TextCase> {};

TEST_P(SettingText, ReadsTheTypedValueOrRefuses) {
  const TextCase& c = GetParam();
  SettingValue value;
  ASSERT_EQ(ParseSettingText(c.type, c.text, c.words, &value), c.accepted);
  if (!c.accepted) return;
  EXPECT_EQ(value.type, c.type);
  EXPECT_EQ(value.boolValue, c.value.boolValue);
  EXPECT_EQ(value.intValue, c.value.intValue);
  EXPECT_EQ(value.floatValue, c.value.floatValue);
  EXPECT_EQ(value.text, c.text) << "the text as written stays with every value";
}

constexpr TruthWords kSaved = TruthWords::Saved;
constexpr TruthWords kSpoken = TruthWords::Spoken;

INSTANTIATE_TEST_SUITE_P(
    Forms, SettingText,
    testing::Values(
        TextCase{"BoolOneAsTheHostSendsIt", SettingType::Bool, kSaved, "1", true,
                 SettingValue::Bool(true)},
        TextCase{"BoolZero", SettingType::Bool, kSaved, "0", true, SettingValue::Bool(false)},
        TextCase{"BoolWordFromTheSettingsFile", SettingType::Bool, kSaved, "true", true,
                 SettingValue::Bool(true)},
        TextCase{"BoolOtherWordRefused", SettingType::Bool, kSaved, "yes", false, {}},
        TextCase{"BoolSpokenYes", SettingType::Bool, kSpoken, "yes", true,
                 SettingValue::Bool(true)},
        TextCase{"BoolSpokenAnyCase", SettingType::Bool, kSpoken, "Off", true,
                 SettingValue::Bool(false)},
        TextCase{"BoolSpokenNonsenseRefused", SettingType::Bool, kSpoken, "maybe", false, {}},
        TextCase{"IntNegative", SettingType::Int, kSaved, "-12", true, SettingValue::Int(-12)},
        TextCase{"IntFromFloatTextRounded", SettingType::Int, kSaved, "65279.6", true,
                 SettingValue::Int(65280)},
        TextCase{"IntWithTrailingTextRefused", SettingType::Int, kSaved, "12abc", false, {}},
        TextCase{"IntBeyond32BitsRefused", SettingType::Int, kSaved, "4294967296", false, {}},
        TextCase{"FloatAsToStringWritesIt", SettingType::Float, kSaved, "0.250000", true,
                 SettingValue::Float(0.25f)},
        TextCase{"FloatEmptyRefused", SettingType::Float, kSaved, "", false, {}},
        TextCase{"FloatNanRefused", SettingType::Float, kSaved, "nan", false, {}},
        TextCase{"TextWithPort", SettingType::Text, kSaved, "127.0.0.1:8080", true, {}},
        TextCase{"TextEmpty", SettingType::Text, kSaved, "", true, {}}),
    CaseName());

TEST(SettingText, RefusalKeepsThePreviousValue) {
  SettingValue value;
  ASSERT_TRUE(ParseSettingText(SettingType::Int, "7", TruthWords::Saved, &value));
  EXPECT_FALSE(ParseSettingText(SettingType::Int, "x", TruthWords::Saved, &value));
  EXPECT_EQ(value.intValue, 7);
}

}  // namespace
