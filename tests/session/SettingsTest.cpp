// The settings the host passes, through Session::SetSetting: each key lands
// where its row says, with the value read as the host lays it out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lights/LightModel.h"
#include "session/Session.h"
#include "session/Settings.h"
#include "tests/session/LockProbe.h"

namespace {

using Ids = std::vector<std::string>;

// A value as the host lays it out for each type.
struct Value {
  std::vector<unsigned char> bytes;
  static Value Bool(unsigned char b) { return {{b}}; }
  static Value Int(int32_t i) {
    Value v;
    v.bytes.resize(sizeof i);
    std::memcpy(v.bytes.data(), &i, sizeof i);
    return v;
  }
  static Value Float(float f) {
    Value v;
    v.bytes.resize(sizeof f);
    std::memcpy(v.bytes.data(), &f, sizeof f);
    return v;
  }
  static Value Text(const std::string& s) {
    Value v;
    v.bytes.assign(s.begin(), s.end());
    v.bytes.push_back(0);
    return v;
  }
};

// A session whose log lines are kept. Nothing here sends, but the bridge is a
// loopback address all the same, should a change ever make a setting send.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(session.SetSetting("hueBridgeIP", kLoopback), SettingStatus::Ok);
  }

  SettingStatus Set(const char* key, const Value& value) {
    return session.SetSetting(key, value.bytes.data());
  }

  static constexpr const char* kLoopback = "127.0.0.1:9";
  std::vector<std::string> lines;
  Session session{[this](const std::string& text) { lines.push_back(text); }};
};

struct SettingCase {
  const char* name;
  const char* key;
  Value value;
  SettingStatus status;
  std::function<void(const LightModel&)> check;
};

class SettingDispatch : public Settings, public ::testing::WithParamInterface<SettingCase> {};

// "1,2,...,count".
std::string ManyIds(int count) {
  std::string list;
  for (int i = 1; i <= count; ++i) list += (i > 1 ? "," : "") + std::to_string(i);
  return list;
}

const LightModel& Defaults() {
  static LightModel model;
  return model;
}

}  // namespace

TEST_P(SettingDispatch, StoresAndAnswers) {
  const SettingCase& c = GetParam();
  EXPECT_EQ(Set(c.key, c.value), c.status);
  session.Inspect(c.check);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SettingDispatch,
    ::testing::Values(
        SettingCase{"useWaveFormOff", "useWaveForm", Value::Bool(0), SettingStatus::Ok,
                    [](const LightModel& m) { EXPECT_FALSE(m.Waveform().Shown()); }},
        SettingCase{"boolAnyNonZeroIsTrue", "priorState", Value::Bool(0x80), SettingStatus::Ok,
                    [](const LightModel& m) { EXPECT_TRUE(m.Prior().RestoresAtStop()); }},
        SettingCase{"bridgeAddress", "hueBridgeIP", Value::Text("127.0.0.1:8080"),
                    SettingStatus::Ok,
                    [](const LightModel& m) { EXPECT_EQ(m.Requests().Bridge(), "127.0.0.1:8080"); }},
        SettingCase{"bridgeUser", "hueBridgeUser", Value::Text("abc-123"), SettingStatus::Ok,
                    [](const LightModel& m) { EXPECT_EQ(m.Requests().User(), "abc-123"); }},
        SettingCase{"beatThreshold", "beatThreshold", Value::Float(0.125f), SettingStatus::Ok,
                    [](const LightModel& m) { EXPECT_EQ(m.Reaction().Threshold(), 0.125f); }},
        SettingCase{"maxBri", "maxBri", Value::Int(200), SettingStatus::Ok,
                    [](const LightModel& m) { EXPECT_EQ(m.Reaction().MaxBri(), 200); }},
        SettingCase{"upperSetsCurrentAndOther", "hueRangeUpper", Value::Int(40000),
                    SettingStatus::Ok,
                    [](const LightModel& m) {
                      EXPECT_EQ(m.Reaction().CurrentHue(), 40000);
                      EXPECT_EQ(m.Reaction().OtherHue(), 40000);
                      EXPECT_EQ(m.Reaction().TargetHue(), 0);
                    }},
        SettingCase{"lowerSetsTarget", "hueRangeLower", Value::Int(-3), SettingStatus::Ok,
                    [](const LightModel& m) {
                      EXPECT_EQ(m.Reaction().TargetHue(), -3);
                      EXPECT_EQ(m.Reaction().CurrentHue(), 0);
                    }},
        SettingCase{"dimmedColour", "dimmedSat", Value::Int(17), SettingStatus::Ok,
                    [](const LightModel& m) {
                      EXPECT_EQ(m.Groups().Of(LightGroup::Dimmed).sat, 17);
                      EXPECT_EQ(m.Groups().Of(LightGroup::Dimmed).bri, 10);
                    }},
        SettingCase{"dimmedBri", "dimmedBri", Value::Int(1), SettingStatus::Ok,
                    [](const LightModel& m) { EXPECT_EQ(m.Groups().Of(LightGroup::Dimmed).bri, 1); }},
        SettingCase{"dimmedHue", "dimmedHue", Value::Int(2), SettingStatus::Ok,
                    [](const LightModel& m) { EXPECT_EQ(m.Groups().Of(LightGroup::Dimmed).hue, 2); }},
        SettingCase{"afterBri", "afterBri", Value::Int(3), SettingStatus::Ok,
                    [](const LightModel& m) { EXPECT_EQ(m.Groups().Of(LightGroup::After).bri, 3); }},
        SettingCase{"afterSat", "afterSat", Value::Int(4), SettingStatus::Ok,
                    [](const LightModel& m) { EXPECT_EQ(m.Groups().Of(LightGroup::After).sat, 4); }},
        SettingCase{"afterHue", "afterHue", Value::Int(5), SettingStatus::Ok,
                    [](const LightModel& m) { EXPECT_EQ(m.Groups().Of(LightGroup::After).hue, 5); }},
        SettingCase{"cuboxFlagOnlyStored", "cuboxHDMIFix", Value::Bool(1), SettingStatus::Ok,
                    [](const LightModel& m) {
                      EXPECT_TRUE(m.Waveform().FewerPoints());
                      EXPECT_EQ(m.Waveform().Points(), 256);  // applied at Start
                    }},
        SettingCase{"everyWindowAnalysis", "beatAnalysis", Value::Int(1), SettingStatus::Ok,
                    [](const LightModel& m) { EXPECT_EQ(m.Reaction().Analysis(), 1); }},
        SettingCase{"beatTrackingAnalysis", "beatAnalysis", Value::Int(2), SettingStatus::Ok,
                    [](const LightModel& m) { EXPECT_EQ(m.Reaction().Analysis(), 2); }},
        SettingCase{"unknownAnalysisIsTheLegacyOne", "beatAnalysis", Value::Int(3),
                    SettingStatus::Ok, [](const LightModel& m) { EXPECT_EQ(m.Reaction().Analysis(), 0); }},
        SettingCase{"negativeAnalysisIsTheLegacyOne", "beatAnalysis", Value::Int(-1),
                    SettingStatus::Ok, [](const LightModel& m) { EXPECT_EQ(m.Reaction().Analysis(), 0); }},
        SettingCase{"debugOnlyStored", "debug", Value::Bool(1), SettingStatus::Ok,
                    [](const LightModel& m) { EXPECT_TRUE(m.Delivery().debug); }},
        SettingCase{"activeEmpty", "activeLights", Value::Text(""), SettingStatus::Ok,
                    [](const LightModel& m) {
                      EXPECT_EQ(m.Groups().Of(LightGroup::Active).lights, (Ids{""}));
                      EXPECT_EQ(m.Groups().Of(LightGroup::Active).numLights, 1);
                    }},
        SettingCase{"dimmedEmptyIsOff", "dimmedLights", Value::Text(""), SettingStatus::Ok,
                    [](const LightModel& m) {
                      EXPECT_EQ(m.Groups().Of(LightGroup::Dimmed).lights, (Ids{""}));
                      EXPECT_EQ(m.Groups().Of(LightGroup::Dimmed).numLights, 0);
                    }},
        SettingCase{"afterEmptyIsOff", "afterLights", Value::Text(""), SettingStatus::Ok,
                    [](const LightModel& m) { EXPECT_EQ(m.Groups().Of(LightGroup::After).numLights, 0); }},
        SettingCase{"dimmedLeadingCommaIsOff", "dimmedLights", Value::Text(",5"), SettingStatus::Ok,
                    [](const LightModel& m) {
                      EXPECT_EQ(m.Groups().Of(LightGroup::Dimmed).lights, (Ids{"", "5"}));
                      EXPECT_EQ(m.Groups().Of(LightGroup::Dimmed).numLights, 0);
                    }},
        SettingCase{
            "activeLeadingCommaCounts", "activeLights", Value::Text(",5"), SettingStatus::Ok,
            [](const LightModel& m) {
              EXPECT_EQ(m.Groups().Of(LightGroup::Active).lights, (Ids{"", "5"}));
              EXPECT_EQ(m.Groups().Of(LightGroup::Active).numLights, 2);
            }},
        SettingCase{"activeTrailingComma", "activeLights", Value::Text("1,2,"), SettingStatus::Ok,
                    [](const LightModel& m) {
                      EXPECT_EQ(m.Groups().Of(LightGroup::Active).lights, (Ids{"1", "2", ""}));
                      EXPECT_EQ(m.Groups().Of(LightGroup::Active).numLights, 3);
                    }},
        SettingCase{"spacesTrimmed", "activeLights", Value::Text(" 7, 8\t,9 "), SettingStatus::Ok,
                    [](const LightModel& m) {
                      EXPECT_EQ(m.Groups().Of(LightGroup::Active).lights, (Ids{"7", "8", "9"}));
                      EXPECT_EQ(m.Groups().Of(LightGroup::Active).numLights, 3);
                    }},
        SettingCase{"blankFirstIdStillSwitchesOff", "dimmedLights", Value::Text("  ,4"),
                    SettingStatus::Ok,
                    [](const LightModel& m) { EXPECT_EQ(m.Groups().Of(LightGroup::Dimmed).numLights, 0); }},
        SettingCase{"sixtyFourLightsKept", "activeLights", Value::Text(ManyIds(64)),
                    SettingStatus::Ok,
                    [](const LightModel& m) { EXPECT_EQ(m.Groups().Of(LightGroup::Active).numLights, 64); }},
        SettingCase{"sixtyFiveLightsRefused", "activeLights", Value::Text(ManyIds(65)),
                    SettingStatus::Refused,
                    [](const LightModel& m) { EXPECT_EQ(m.Groups().Of(LightGroup::Active).numLights, 3); }},
        SettingCase{
            "longIdRefused", "afterLights", Value::Text("4," + std::string(33, '7')),
            SettingStatus::Refused,
            [](const LightModel&
                   m) { EXPECT_EQ(m.Groups().Of(LightGroup::After).lights, Defaults().Groups().Of(LightGroup::After).lights); }},
        SettingCase{"hugeUserRefused", "hueBridgeUser", Value::Text(std::string(4 << 20, 'u')),
                    SettingStatus::Refused,
                    [](const LightModel& m) { EXPECT_EQ(m.Requests().User(), "glowtideUsr"); }},
        SettingCase{"longAddressRefused", "hueBridgeIP", Value::Text(std::string(257, 'a')),
                    SettingStatus::Refused,
                    [](const LightModel& m) { EXPECT_EQ(m.Requests().Bridge(), "127.0.0.1:9"); }},
        SettingCase{"thresholdNotANumberRefused", "beatThreshold", Value::Float(NAN),
                    SettingStatus::Refused,
                    [](const LightModel& m) { EXPECT_EQ(m.Reaction().Threshold(), 0.25f); }},
        SettingCase{"thresholdInfinityRefused", "beatThreshold", Value::Float(-INFINITY),
                    SettingStatus::Refused,
                    [](const LightModel& m) { EXPECT_EQ(m.Reaction().Threshold(), 0.25f); }},
        SettingCase{"thresholdAboveRangeHeld", "beatThreshold", Value::Float(7.0f),
                    SettingStatus::Ok, [](const LightModel& m) { EXPECT_EQ(m.Reaction().Threshold(), 1.0f); }},
        SettingCase{"thresholdBelowRangeHeld", "beatThreshold", Value::Float(-0.5f),
                    SettingStatus::Ok,
                    [](const LightModel& m) { EXPECT_EQ(m.Reaction().Threshold(), 0.05f); }},
        SettingCase{"afterList", "afterLights", Value::Text("9,10"), SettingStatus::Ok,
                    [](const LightModel& m) {
                      EXPECT_EQ(m.Groups().Of(LightGroup::After).lights, (Ids{"9", "10"}));
                      EXPECT_EQ(m.Groups().Of(LightGroup::After).numLights, 2);
                    }},
        SettingCase{"bridgeIdEitherCase", "bridgeId", Value::Text("001788FFFE4a3b2c"),
                    SettingStatus::Ok,
                    [](const LightModel& m) { EXPECT_EQ(m.Delivery().bridgeId, "001788FFFE4a3b2c"); }},
        SettingCase{"bridgeIdEmptyIsNotPaired", "bridgeId", Value::Text(""), SettingStatus::Ok,
                    [](const LightModel& m) { EXPECT_EQ(m.Delivery().bridgeId, ""); }},
        SettingCase{"bridgeIdShortRefused", "bridgeId", Value::Text("001788FFFE4A3B2"),
                    SettingStatus::Refused,
                    [](const LightModel& m) { EXPECT_EQ(m.Delivery().bridgeId, ""); }},
        SettingCase{"bridgeIdNotHexRefused", "bridgeId", Value::Text("001788FFFE4A3B2G"),
                    SettingStatus::Refused,
                    [](const LightModel& m) { EXPECT_EQ(m.Delivery().bridgeId, ""); }},
        SettingCase{"bridgeCertificatePin", "bridgeCertificate",
                    Value::Text("sha256//abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123+/Q="),
                    SettingStatus::Ok,
                    [](const LightModel& m) {
                      EXPECT_EQ(m.Delivery().bridgeCertificate,
                                "sha256//abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123+/Q=");
                    }},
        SettingCase{"bridgeCertificateWithoutPrefixRefused", "bridgeCertificate",
                    Value::Text("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123+/Q="),
                    SettingStatus::Refused,
                    [](const LightModel& m) { EXPECT_EQ(m.Delivery().bridgeCertificate, ""); }},
        SettingCase{"bridgeCertificateShortRefused", "bridgeCertificate",
                    Value::Text("sha256//abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123+Q="),
                    SettingStatus::Refused,
                    [](const LightModel& m) { EXPECT_EQ(m.Delivery().bridgeCertificate, ""); }},
        SettingCase{"actionsChangeNothing", "config", Value::Bool(1), SettingStatus::Ok,
                    [](const LightModel& m) {
                      EXPECT_EQ(m.Requests().User(), Defaults().Requests().User());
                      EXPECT_EQ(m.Waveform().Shown(), Defaults().Waveform().Shown());
                    }},
        SettingCase{"resetAction", "reset_settings", Value::Bool(1), SettingStatus::Ok,
                    [](const LightModel&) {}},
        SettingCase{"lightsAction", "config_lights", Value::Bool(1), SettingStatus::Ok,
                    [](const LightModel&) {}},
        SettingCase{"savedSettingsProbe", "###GetSavedSettings", Value::Bool(1),
                    SettingStatus::Unknown, [](const LightModel&) {}},
        SettingCase{"keysAreCaseSensitive", "UseWaveForm", Value::Bool(0), SettingStatus::Unknown,
                    [](const LightModel& m) { EXPECT_TRUE(m.Waveform().Shown()); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Settings, NullKeyOrValueChangesNothing) {
  unsigned char off = 0;
  EXPECT_EQ(session.SetSetting(nullptr, &off), SettingStatus::Unknown);
  EXPECT_EQ(session.SetSetting("useWaveForm", nullptr), SettingStatus::Unknown);
  session.Inspect([](const LightModel& model) { EXPECT_TRUE(model.Waveform().Shown()); });
  EXPECT_TRUE(lines.empty());
}

// Keys that are never read take no value at all: a non-null garbage pointer
// would crash if they looked.
TEST_F(Settings, ActionKeysNeverReadTheValue) {
  const void* unreadable = reinterpret_cast<const void*>(0x8);
  for (const char* key : {"config", "reset_settings", "config_lights"}) {
    EXPECT_EQ(session.SetSetting(key, unreadable), SettingStatus::Ok) << key;
  }
  EXPECT_EQ(session.SetSetting("###GetSavedSettings", unreadable), SettingStatus::Unknown);
}

TEST_F(Settings, ListSettingReplacesNeverAppends) {
  Set("activeLights", Value::Text("1,2,3"));
  Set("activeLights", Value::Text("8"));
  session.Inspect([](const LightModel& model) {
    EXPECT_EQ(model.Groups().Of(LightGroup::Active).lights, (Ids{"8"}));
    EXPECT_EQ(model.Groups().Of(LightGroup::Active).numLights, 1);
  });
}

// The host may pass a value at any address; the int and float reads must not
// assume alignment.
TEST_F(Settings, UnalignedNumbers) {
  alignas(8) unsigned char buffer[16] = {};
  const int32_t count = 123456;
  const float threshold = 0.375f;
  std::memcpy(buffer + 1, &count, sizeof count);
  std::memcpy(buffer + 7, &threshold, sizeof threshold);
  EXPECT_EQ(session.SetSetting("maxBri", buffer + 1), SettingStatus::Ok);
  EXPECT_EQ(session.SetSetting("beatThreshold", buffer + 7), SettingStatus::Ok);
  session.Inspect([](const LightModel& model) {
    EXPECT_EQ(model.Reaction().MaxBri(), 123456);
    EXPECT_EQ(model.Reaction().Threshold(), 0.375f);
  });
}

TEST_F(Settings, UnknownKeyIsLoggedProbeIsNot) {
  unsigned char on = 1;
  EXPECT_EQ(session.SetSetting("###GetSavedSettings", &on), SettingStatus::Unknown);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(session.SetSetting("UseWaveForm", &on), SettingStatus::Unknown);
  EXPECT_EQ(lines, (std::vector<std::string>{"Got unknown setting UseWaveForm"}));
  // An accepted key logs nothing.
  EXPECT_EQ(session.SetSetting("useWaveForm", &on), SettingStatus::Ok);
  EXPECT_EQ(lines.size(), 1u);
}

// A log that waits for the model lock (the host's log may call back into the
// add-on) must not deadlock: the unknown key is logged after the lock is let go.
TEST(SettingsLog, UnknownKeyIsLoggedOutsideTheModelLock) {
  Session* self = nullptr;
  bool heldWhileLogging = true;
  Session session(
      [&](const std::string&) { heldWhileLogging = !session_test::SessionLockFree(*self); });
  self = &session;
  unsigned char on = 1;
  EXPECT_EQ(session.SetSetting("noSuchKey", &on), SettingStatus::Unknown);
  EXPECT_FALSE(heldWhileLogging);
  session_test::WaitForProbes();
}

// The table answers every key the dispatch accepts, and nothing else.
TEST(SettingsTable, FindSettingFindsEveryRowByItsExactKey) {
  size_t count = 0;
  const SettingRow* rows = SettingsTable(&count);
  ASSERT_GT(count, 0u);
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(FindSetting(rows[i].key), &rows[i]) << rows[i].key;
    EXPECT_EQ(rows[i].store == nullptr, rows[i].type == SettingType::NotRead) << rows[i].key;
  }
  EXPECT_EQ(FindSetting(""), nullptr);
  EXPECT_EQ(FindSetting("maxBri "), nullptr);
  EXPECT_EQ(FindSetting("###GetSavedSettings"), nullptr);
  EXPECT_TRUE(IsSavedSettingsProbe("###GetSavedSettings"));
  EXPECT_FALSE(IsSavedSettingsProbe("###getsavedsettings"));
}

TEST_F(Settings, ARefusalLogsOneLineThatDoesNotEchoTheValue) {
  const std::string secret = "user" + std::string(300, 'x');
  lines.clear();
  EXPECT_EQ(Set("hueBridgeUser", Value::Text(secret)), SettingStatus::Refused);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].find("userxxx"), std::string::npos) << lines[0];
}

// A front-end with typed settings hands the value over as it read it; the
// range checks and refusals are the ones the legacy host's bytes meet.
TEST_F(Settings, TypedValuesMeetTheSameRowsAndAWrongTypeIsRefused) {
  EXPECT_EQ(session.SetSetting("maxBri", SettingValue::Int(77)), SettingStatus::Ok);
  EXPECT_EQ(session.SetSetting("beatThreshold", SettingValue::Float(7.0f)), SettingStatus::Ok);
  EXPECT_EQ(session.SetSetting("activeLights", SettingValue::Text(" 3 ,4")), SettingStatus::Ok);
  session.Inspect([](const LightModel& model) {
    EXPECT_EQ(model.Reaction().MaxBri(), 77);
    EXPECT_EQ(model.Reaction().Threshold(), 1.0f) << "held to the range";
    EXPECT_EQ(model.Groups().Of(LightGroup::Active).lights, (Ids{"3", "4"}));
  });
  lines.clear();
  EXPECT_EQ(session.SetSetting("maxBri", SettingValue::Text("88")), SettingStatus::Refused);
  EXPECT_EQ(session.SetSetting("hueBridgeUser", SettingValue::Text(std::string(300, 'u'))),
            SettingStatus::Refused);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].find("uuu"), std::string::npos) << "the refusal does not echo the value";
  session.Inspect([](const LightModel& model) {
    EXPECT_EQ(model.Reaction().MaxBri(), 77) << "the previous value stays";
    EXPECT_EQ(model.Requests().User(), "glowtideUsr");
  });
}
