// The host hands every setting over as a key and an untyped pointer, which the
// session's dispatch stores through the settings table. Any key,
// any value bytes of the size its type has, in any order: each lands where
// its row says or is refused, nothing reads past the value, and the requests
// built from the result still address one light of the configured bridge.
//
// Input: records of one selector byte followed by the value. Selectors pick a
// row of the settings table, an unknown key (a text from the input), the
// host's probe for saved settings, a null key or a null value.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "FuzzSupport.h"
#include "legacy/HostHelper.h"
#include "lights/LightModel.h"
#include "lights/Scenes.h"
#include "session/Session.h"
#include "session/Settings.h"

namespace {

// Past the host log's limit of 16383 characters.
constexpr size_t kLongestText = 20000;
constexpr size_t kLongestKey = 20000;
// The scenes copy the user name into one path per light and command: a list
// of thousands of ids with a name of thousands of bytes is hundreds of
// megabytes, which says nothing more than a smaller one.
constexpr size_t kLargestScene = 8u << 20;

// The value exactly as large as its type, on the heap, so that a read past it
// is caught; keys that are not read get a buffer of no bytes at all.
std::unique_ptr<unsigned char[]> ValueBuffer(const std::vector<uint8_t>& bytes) {
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[bytes.size()]);
  if (!bytes.empty()) std::memcpy(buffer.get(), bytes.data(), bytes.size());
  return buffer;
}

std::string TrimSpace(const std::string& id) {
  const char* const kSpace = " \t\n\r\f\v";
  const size_t first = id.find_first_not_of(kSpace);
  if (first == std::string::npos) return "";
  return id.substr(first, id.find_last_not_of(kSpace) - first + 1);
}

std::vector<std::string> SplitAtCommas(const std::string& text) {
  std::vector<std::string> ids;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    ids.push_back(TrimSpace(
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) return ids;
    start = comma + 1;
  }
}

// Whether the host's value must be refused, by the bounds the settings keep.
bool MustBeRefused(const SettingRow& row, const std::vector<uint8_t>& bytes) {
  const std::string key = row.key;
  if (key == "beatThreshold") {
    float value;
    std::memcpy(&value, bytes.data(), sizeof value);
    return !std::isfinite(value);
  }
  if (row.type != SettingType::Text) return false;
  const std::string text = reinterpret_cast<const char*>(bytes.data());
  if (key == "hueBridgeIP" || key == "hueBridgeUser" || key == "entertainmentArea" ||
      key == "bridgeClientKey") {
    return text.size() > 256;
  }
  if (key == "bridgeId") {
    const bool hex16 =
        text.size() == 16 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    return !text.empty() && !hex16;
  }
  if (key == "bridgeCertificate") {
    // "sha256//", 43 base64 digits and the "=" of 32 bytes.
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const bool pin = text.size() == 52 && text.compare(0, 8, "sha256//") == 0 &&
                     text.substr(8, 43).find_first_not_of(digits) == std::string::npos &&
                     text[51] == '=';
    return !text.empty() && !pin;
  }
  if (key == "activeLights" || key == "dimmedLights" || key == "afterLights") {
    const std::vector<std::string> ids = SplitAtCommas(text);
    bool longId = false;
    for (const std::string& id : ids) longId = longId || id.size() > 32;
    return ids.size() > 64 || longId;
  }
  return false;
}

void CheckLightList(const LightCommand& data, const std::string& text, bool offWhenFirstEmpty) {
  std::vector<std::string> ids = SplitAtCommas(text);
  FUZZ_CHECK(data.lights == ids, "the list split at every comma, each id trimmed");
  int expected = (offWhenFirstEmpty && ids.front().empty()) ? 0 : static_cast<int>(ids.size());
  FUZZ_CHECK(data.numLights == expected, "the count of the light-list rule");
}

int32_t AsInt(const std::vector<uint8_t>& bytes) {
  int32_t value;
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

// What the row of `key` must have stored from `bytes`.
void CheckStored(const LightModel& m, const SettingRow& row, const std::vector<uint8_t>& bytes) {
  const std::string key = row.key;
  // A text ends at its first NUL; only text values have one.
  const std::string text =
      row.type == SettingType::Text ? reinterpret_cast<const char*>(bytes.data()) : "";
  if (key == "useWaveForm") FUZZ_CHECK(m.Waveform().Shown() == (bytes[0] != 0), key.c_str());
  if (key == "priorState") FUZZ_CHECK(m.Prior().RestoresAtStop() == (bytes[0] != 0), key.c_str());
  if (key == "cuboxHDMIFix") FUZZ_CHECK(m.Waveform().FewerPoints() == (bytes[0] != 0), key.c_str());
  if (key == "debug") FUZZ_CHECK(m.Delivery().debug == (bytes[0] != 0), key.c_str());
  if (key == "hueBridgeIP") FUZZ_CHECK(m.Requests().Bridge() == text, key.c_str());
  if (key == "hueBridgeUser") FUZZ_CHECK(m.Requests().User() == text, key.c_str());
  if (key == "bridgeId") FUZZ_CHECK(m.Delivery().bridgeId == text, key.c_str());
  if (key == "bridgeCertificate") FUZZ_CHECK(m.Delivery().bridgeCertificate == text, key.c_str());
  if (key == "activeLights") CheckLightList(m.Groups().Of(LightGroup::Active), text, false);
  if (key == "dimmedLights") CheckLightList(m.Groups().Of(LightGroup::Dimmed), text, true);
  if (key == "afterLights") CheckLightList(m.Groups().Of(LightGroup::After), text, true);
  if (key == "beatThreshold") {
    float value;
    std::memcpy(&value, bytes.data(), sizeof value);
    const float held = value < 0.05f ? 0.05f : (value > 1.0f ? 1.0f : value);
    FUZZ_CHECK(
        [&] {
          const float stored = m.Reaction().Threshold();
          return std::memcmp(&stored, &held, 4) == 0;
        }(),
        "held to 0.05 .. 1, bit for bit");
  }
  if (key == "maxBri") FUZZ_CHECK(m.Reaction().MaxBri() == AsInt(bytes), key.c_str());
  if (key == "hueRangeUpper") {
    FUZZ_CHECK(m.Reaction().CurrentHue() == AsInt(bytes) && m.Reaction().OtherHue() == AsInt(bytes),
               key.c_str());
  }
  if (key == "beatAnalysis") {
    const int asked = AsInt(bytes);
    FUZZ_CHECK(m.Reaction().Analysis() == (asked == 1 || asked == 2 ? asked : 0),
               "1, 2 or the legacy analysis");
  }
  if (key == "hueRangeLower") FUZZ_CHECK(m.Reaction().TargetHue() == AsInt(bytes), key.c_str());
  if (key == "dimmedBri")
    FUZZ_CHECK(m.Groups().Of(LightGroup::Dimmed).bri == AsInt(bytes), key.c_str());
  if (key == "dimmedSat")
    FUZZ_CHECK(m.Groups().Of(LightGroup::Dimmed).sat == AsInt(bytes), key.c_str());
  if (key == "dimmedHue")
    FUZZ_CHECK(m.Groups().Of(LightGroup::Dimmed).hue == AsInt(bytes), key.c_str());
  if (key == "afterBri")
    FUZZ_CHECK(m.Groups().Of(LightGroup::After).bri == AsInt(bytes), key.c_str());
  if (key == "afterSat")
    FUZZ_CHECK(m.Groups().Of(LightGroup::After).sat == AsInt(bytes), key.c_str());
  if (key == "afterHue")
    FUZZ_CHECK(m.Groups().Of(LightGroup::After).hue == AsInt(bytes), key.c_str());
}

size_t Addressed(const LightCommand& data) {
  if (data.numLights <= 0) return 0;
  return std::min(static_cast<size_t>(data.numLights), data.lights.size());
}

void AddAddressed(const LightCommand& data, std::unordered_set<std::string>* ids) {
  for (size_t i = 0; i < Addressed(data); ++i) ids->insert(data.lights[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzLog::Bind();
  FuzzInput in(data, size);
  // Logged as the legacy front-end logs, so that the host log's checks see
  // every line. Nothing here sends: the scenes below are only queued.
  auto session = std::make_unique<Session>([](const std::string& text) { HostLog(text); });
  size_t rowCount = 0;
  const SettingRow* rows = SettingsTable(&rowCount);

  while (!in.Empty()) {
    const size_t selector = in.Byte() % (rowCount + 4);
    if (selector < rowCount) {
      const SettingRow& row = rows[selector];
      std::vector<uint8_t> bytes;
      switch (row.type) {
        case SettingType::Bool: bytes = in.Bytes(1); break;
        case SettingType::Int:
        case SettingType::Float: bytes = in.Bytes(4); break;
        case SettingType::Text: {
          std::string text = in.Text(kLongestText);
          bytes.assign(text.begin(), text.end());
          bytes.push_back(0);
          break;
        }
        case SettingType::NotRead: break;
      }
      auto value = ValueBuffer(bytes);
      const bool refused = MustBeRefused(row, bytes);
      FUZZ_CHECK(session->SetSetting(row.key, value.get()) ==
                     (refused ? SettingStatus::Refused : SettingStatus::Ok),
                 row.key);
      if (row.type != SettingType::NotRead && !refused) {
        session->Inspect([&](const LightModel& model) { CheckStored(model, row, bytes); });
      }
    } else if (selector == rowCount) {
      // Control characters, separators and texts far past the log's limit.
      std::string key = in.Text(kLongestKey);
      key = key.c_str();
      auto value = ValueBuffer({});
      SettingStatus expected = SettingStatus::Unknown;
      for (size_t r = 0; r < rowCount; ++r) {
        if (key == rows[r].key && rows[r].type == SettingType::NotRead)
          expected = SettingStatus::Ok;
      }
      bool known = false;
      for (size_t r = 0; r < rowCount; ++r) known = known || key == rows[r].key;
      // A known key would read its value: only unknown and unread keys get none.
      if (!known || expected == SettingStatus::Ok) {
        FUZZ_CHECK(session->SetSetting(key.c_str(), value.get()) == expected,
                   "unknown keys are refused");
      }
    } else if (selector == rowCount + 1) {
      auto value = ValueBuffer({});
      FUZZ_CHECK(session->SetSetting("###GetSavedSettings", value.get()) == SettingStatus::Unknown,
                 "the saved-settings probe is refused");
    } else if (selector == rowCount + 2) {
      auto value = ValueBuffer({});
      FUZZ_CHECK(session->SetSetting(nullptr, value.get()) == SettingStatus::Unknown, "null key");
    } else {
      FUZZ_CHECK(
          session->SetSetting(rows[in.Byte() % rowCount].key, nullptr) == SettingStatus::Unknown,
          "null value");
    }
  }

  // Whatever the settings hold now, the scenes address only listed lights of
  // the configured bridge, one light's state resource per request.
  session->Step([](LightModel& model) {
    const LightGroups& groups = model.Groups();
    LightRequests& requests = model.Requests();
    const size_t active = Addressed(groups.Of(LightGroup::Active));
    const size_t dimmed = Addressed(groups.Of(LightGroup::Dimmed));
    const size_t after = Addressed(groups.Of(LightGroup::After));
    if ((3 * active + 3 * dimmed + 2 * after) * (3 * requests.User().size() + 64) > kLargestScene)
      return;
    PlayStartScene(model.Groups(), model.Reaction(), requests);
    PlayStopScene(model.Groups(), requests);
    FUZZ_CHECK(requests.Size() == 3 * active + 3 * dimmed + 2 * after,
               "one request per light and command");
    std::unordered_set<std::string> configured;
    AddAddressed(groups.Of(LightGroup::Active), &configured);
    AddAddressed(groups.Of(LightGroup::Dimmed), &configured);
    AddAddressed(groups.Of(LightGroup::After), &configured);
    for (const BridgeRequest& request : requests.Queued()) {
      std::string id;
      FUZZ_CHECK(fuzz::IsOneLightStatePath(request.path, requests.User(), &id),
                 "one light's state");
      FUZZ_CHECK(configured.count(id) == 1, "a configured light");
      FUZZ_CHECK(request.host == requests.Bridge(), "the configured bridge");
    }
  });
  return 0;
}
