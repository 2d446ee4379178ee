// ADDON_SetSetting's dispatch on a fresh light model per case.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BoundHostLog.h"
#include "addon/HostHelper.h"
#include "addon/Settings.h"

namespace {

using Ids = std::vector<std::string>;

// A value as the host lays it out for each type.
struct Value {
  // The raw memory image handed to SetSetting as a bare pointer. The pointer comes from data(), so
  // the Value has to outlive the call that reads it.
  std::vector<unsigned char> bytes;
  // Takes a byte, not a C++ bool, so that a case can pass 0x80 and show that a non-zero value
  // other than 1 also reads as true.
  static Value Bool(unsigned char b) { return {{b}}; }
  // Copies the four bytes in the machine's own order, which is what a reader copying them back
  // into an int32_t expects. A vector of bytes promises no int alignment, hence memcpy and no
  // cast.
  static Value Int(int32_t i) {
    Value v;
    v.bytes.resize(sizeof i);
    std::memcpy(v.bytes.data(), &i, sizeof i);
    return v;
  }
  // Keeps the exact bit pattern, so NAN and the infinities reach the setting unchanged.
  static Value Float(float f) {
    Value v;
    v.bytes.resize(sizeof f);
    std::memcpy(v.bytes.data(), &f, sizeof f);
    return v;
  }
  // The terminating zero is part of the value, because SetSetting is given no length. It also
  // means that an empty string is one byte long and data() still points at something readable,
  // unlike a null value.
  static Value Text(const std::string& s) {
    Value v;
    v.bytes.assign(s.begin(), s.end());
    v.bytes.push_back(0);
    return v;
  }
};

struct SettingCase {
  const char* name;
  const char* key;
  Value value;
  ADDON_STATUS status;
  // Gets the whole model, not one field, so that a case can also check that neighbouring fields
  // kept their values, or that a refused value left the old one in place.
  std::function<void(const Glowtide&)> check;
};

class SettingDispatch : public ::testing::TestWithParam<SettingCase> {};

// An untouched model to compare with, which spares a case from repeating default values. It is
// built on first use and shared by later calls, so it is handed out as const.
const Glowtide& Defaults() {
  static Glowtide model;
  return model;
}

}  // namespace

TEST_P(SettingDispatch, StoresAndAnswers) {
  const SettingCase& c = GetParam();
  auto model = std::make_unique<Glowtide>();
  EXPECT_EQ(SetSetting(*model, c.key, c.value.bytes.data()), c.status);
  c.check(*model);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SettingDispatch,
    ::testing::Values(
        SettingCase{"useWaveFormOff", "useWaveForm", Value::Bool(0), ADDON_STATUS_OK,
                    [](const Glowtide& m) { EXPECT_FALSE(m.useWaveForm); }},
        SettingCase{"boolAnyNonZeroIsTrue", "priorState", Value::Bool(0x80), ADDON_STATUS_OK,
                    [](const Glowtide& m) { EXPECT_TRUE(m.priorState); }},
        SettingCase{"bridgeAddress", "hueBridgeIP", Value::Text("127.0.0.1:8080"), ADDON_STATUS_OK,
                    [](const Glowtide& m) { EXPECT_EQ(m.hueBridgeIP, "127.0.0.1:8080"); }},
        SettingCase{"bridgeUser", "hueBridgeUser", Value::Text("abc-123"), ADDON_STATUS_OK,
                    [](const Glowtide& m) { EXPECT_EQ(m.hueBridgeUser, "abc-123"); }},
        SettingCase{"beatThreshold", "beatThreshold", Value::Float(0.125f), ADDON_STATUS_OK,
                    [](const Glowtide& m) { EXPECT_EQ(m.beatThreshold, 0.125f); }},
        SettingCase{"maxBri", "maxBri", Value::Int(200), ADDON_STATUS_OK,
                    [](const Glowtide& m) { EXPECT_EQ(m.maxBri, 200); }},
        SettingCase{"upperSetsCurrentAndOther", "hueRangeUpper", Value::Int(40000), ADDON_STATUS_OK,
                    [](const Glowtide& m) {
                      EXPECT_EQ(m.currentHue, 40000);
                      EXPECT_EQ(m.otherHue, 40000);
                      EXPECT_EQ(m.targetHue, 0);
                    }},
        SettingCase{"lowerSetsTarget", "hueRangeLower", Value::Int(-3), ADDON_STATUS_OK,
                    [](const Glowtide& m) {
                      EXPECT_EQ(m.targetHue, -3);
                      EXPECT_EQ(m.currentHue, 0);
                    }},
        SettingCase{"dimmedColour", "dimmedSat", Value::Int(17), ADDON_STATUS_OK,
                    [](const Glowtide& m) {
                      EXPECT_EQ(m.dimmedHueData.sat, 17);
                      EXPECT_EQ(m.dimmedHueData.bri, 10);
                    }},
        SettingCase{"dimmedBri", "dimmedBri", Value::Int(1), ADDON_STATUS_OK,
                    [](const Glowtide& m) { EXPECT_EQ(m.dimmedHueData.bri, 1); }},
        SettingCase{"dimmedHue", "dimmedHue", Value::Int(2), ADDON_STATUS_OK,
                    [](const Glowtide& m) { EXPECT_EQ(m.dimmedHueData.hue, 2); }},
        SettingCase{"afterBri", "afterBri", Value::Int(3), ADDON_STATUS_OK,
                    [](const Glowtide& m) { EXPECT_EQ(m.afterHueData.bri, 3); }},
        SettingCase{"afterSat", "afterSat", Value::Int(4), ADDON_STATUS_OK,
                    [](const Glowtide& m) { EXPECT_EQ(m.afterHueData.sat, 4); }},
        SettingCase{"afterHue", "afterHue", Value::Int(5), ADDON_STATUS_OK,
                    [](const Glowtide& m) { EXPECT_EQ(m.afterHueData.hue, 5); }},
        SettingCase{"cuboxFlagOnlyStored", "cuboxHDMIFix", Value::Bool(1), ADDON_STATUS_OK,
                    [](const Glowtide& m) {
                      EXPECT_TRUE(m.cuboxHDMIFix);
                      EXPECT_EQ(m.waveformPoints, 256);  // applied at Start
                    }},
        SettingCase{"debugOnlyStored", "debug", Value::Bool(1), ADDON_STATUS_OK,
                    [](const Glowtide& m) { EXPECT_TRUE(m.debug); }},
        SettingCase{"activeEmpty", "activeLights", Value::Text(""), ADDON_STATUS_OK,
                    [](const Glowtide& m) {
                      EXPECT_EQ(m.activeHueData.lights, (Ids{""}));
                      EXPECT_EQ(m.activeHueData.numLights, 1);
                    }},
        SettingCase{"dimmedEmptyIsOff", "dimmedLights", Value::Text(""), ADDON_STATUS_OK,
                    [](const Glowtide& m) {
                      EXPECT_EQ(m.dimmedHueData.lights, (Ids{""}));
                      EXPECT_EQ(m.dimmedHueData.numLights, 0);
                    }},
        SettingCase{"afterEmptyIsOff", "afterLights", Value::Text(""), ADDON_STATUS_OK,
                    [](const Glowtide& m) { EXPECT_EQ(m.afterHueData.numLights, 0); }},
        SettingCase{"dimmedLeadingCommaIsOff", "dimmedLights", Value::Text(",5"), ADDON_STATUS_OK,
                    [](const Glowtide& m) {
                      EXPECT_EQ(m.dimmedHueData.lights, (Ids{"", "5"}));
                      EXPECT_EQ(m.dimmedHueData.numLights, 0);
                    }},
        SettingCase{"activeLeadingCommaCounts", "activeLights", Value::Text(",5"), ADDON_STATUS_OK,
                    [](const Glowtide& m) {
                      EXPECT_EQ(m.activeHueData.lights, (Ids{"", "5"}));
                      EXPECT_EQ(m.activeHueData.numLights, 2);
                    }},
        SettingCase{"activeTrailingComma", "activeLights", Value::Text("1,2,"), ADDON_STATUS_OK,
                    [](const Glowtide& m) {
                      EXPECT_EQ(m.activeHueData.lights, (Ids{"1", "2", ""}));
                      EXPECT_EQ(m.activeHueData.numLights, 3);
                    }},
        SettingCase{"spacesKept", "activeLights", Value::Text("7, 8"), ADDON_STATUS_OK,
                    [](const Glowtide& m) {
                      EXPECT_EQ(m.activeHueData.lights, (Ids{"7", " 8"}));
                    }},
        SettingCase{"afterList", "afterLights", Value::Text("9,10"), ADDON_STATUS_OK,
                    [](const Glowtide& m) {
                      EXPECT_EQ(m.afterHueData.lights, (Ids{"9", "10"}));
                      EXPECT_EQ(m.afterHueData.numLights, 2);
                    }},
        SettingCase{"actionsChangeNothing", "config", Value::Bool(1), ADDON_STATUS_OK,
                    [](const Glowtide& m) { EXPECT_EQ(m.hueBridgeIP, Defaults().hueBridgeIP); }},
        SettingCase{"resetAction", "reset_settings", Value::Bool(1), ADDON_STATUS_OK,
                    [](const Glowtide&) {}},
        SettingCase{"lightsAction", "config_lights", Value::Bool(1), ADDON_STATUS_OK,
                    [](const Glowtide&) {}},
        SettingCase{"savedSettingsProbe", "###GetSavedSettings", Value::Bool(1),
                    ADDON_STATUS_UNKNOWN, [](const Glowtide&) {}},
        SettingCase{"keysAreCaseSensitive", "UseWaveForm", Value::Bool(0), ADDON_STATUS_UNKNOWN,
                    [](const Glowtide& m) { EXPECT_TRUE(m.useWaveForm); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingDispatchEdges, NullKeyOrValueChangesNothing) {
  auto model = std::make_unique<Glowtide>();
  unsigned char off = 0;
  EXPECT_EQ(SetSetting(*model, nullptr, &off), ADDON_STATUS_UNKNOWN);
  EXPECT_EQ(SetSetting(*model, "useWaveForm", nullptr), ADDON_STATUS_UNKNOWN);
  EXPECT_TRUE(model->useWaveForm);
}

// Keys that are never read take no value at all: a null-free garbage pointer
// would crash if they looked.
TEST(SettingDispatchEdges, ActionKeysNeverReadTheValue) {
  auto model = std::make_unique<Glowtide>();
  const void* unreadable = reinterpret_cast<const void*>(0x8);
  for (const char* key : {"config", "reset_settings", "config_lights"}) {
    EXPECT_EQ(SetSetting(*model, key, unreadable), ADDON_STATUS_OK) << key;
  }
  EXPECT_EQ(SetSetting(*model, "###GetSavedSettings", unreadable), ADDON_STATUS_UNKNOWN);
}

TEST(SettingDispatchEdges, ListSettingReplacesNeverAppends) {
  auto model = std::make_unique<Glowtide>();
  SetSetting(*model, "activeLights", "1,2,3");
  SetSetting(*model, "activeLights", "8");
  EXPECT_EQ(model->activeHueData.lights, (Ids{"8"}));
  EXPECT_EQ(model->activeHueData.numLights, 1);
}

// The host may pass a value at any address; the int and float reads must not
// assume alignment.
TEST(SettingDispatchEdges, UnalignedNumbers) {
  auto model = std::make_unique<Glowtide>();
  alignas(8) unsigned char buffer[8] = {};
  int32_t value = 123456;
  std::memcpy(buffer + 1, &value, sizeof value);
  EXPECT_EQ(SetSetting(*model, "maxBri", buffer + 1), ADDON_STATUS_OK);
  EXPECT_EQ(model->maxBri, 123456);
}

TEST(SettingDispatchLog, UnknownKeyIsLoggedProbeIsNot) {
  BoundHostLog log;
  ASSERT_TRUE(log.Bound());
  HelperStub& helper = log.stub;

  auto model = std::make_unique<Glowtide>();
  unsigned char on = 1;
  EXPECT_EQ(SetSetting(*model, "###GetSavedSettings", &on), ADDON_STATUS_UNKNOWN);
  EXPECT_EQ(helper.LogCount(), 0);
  EXPECT_EQ(SetSetting(*model, "UseWaveForm", &on), ADDON_STATUS_UNKNOWN);
  ASSERT_EQ(helper.LogCount(), 1);
  EXPECT_EQ(helper.LogText(0), "Got unknown setting UseWaveForm");
  EXPECT_EQ(helper.LogLevel(0), 0);
  // An accepted key logs nothing.
  EXPECT_EQ(SetSetting(*model, "useWaveForm", &on), ADDON_STATUS_OK);
  EXPECT_EQ(helper.LogCount(), 1);
}
