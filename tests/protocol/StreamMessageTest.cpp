// The entertainment stream's message bytes, both format versions and both
// colour spaces, and the decoder the stream double relies on.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "CaseName.h"
#include "protocol/StreamMessage.h"

namespace {

const char* const kAreaId = "1a8d99cc-967b-44f2-9202-43f976c0fa6b";

std::vector<uint8_t> FromHex(const std::string& text) {
  std::vector<uint8_t> bytes;
  std::string digits;
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// "HueStream", then the version, and the same 5 header bytes after it.
const std::string kProtocol = "48 75 65 53 74 72 65 61 6d";

struct EncodeCase {
  const char* name;
  int version;
  uint8_t sequence;
  StreamColourSpace space;
  std::vector<StreamChannel> channels;
  std::string expected;
};

std::vector<uint8_t> Encode(const EncodeCase& c, size_t capacity) {
  std::vector<uint8_t> out(capacity);
  const size_t size = c.version == 2
                          ? EncodeStreamMessageV2(c.sequence, c.space, kAreaId, c.channels.data(),
                                                  c.channels.size(), out.data(), out.size())
                          : EncodeStreamMessageV1(c.sequence, c.space, c.channels.data(),
                                                  c.channels.size(), out.data(), out.size());
  out.resize(size);
  return out;
}

std::string AreaIdHex() {
  std::string hex;
  const char* digits = "0123456789abcdef";
  for (const char* c = kAreaId; *c != '\0'; ++c) {
    hex += digits[static_cast<uint8_t>(*c) >> 4];
    hex += digits[static_cast<uint8_t>(*c) & 0xf];
  }
  return hex;
}

class StreamMessageEncoding : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(StreamMessageEncoding, WritesTheBridgesBytesAndReadsThemBack) {
  const EncodeCase& c = GetParam();
  const std::vector<uint8_t> expected = FromHex(c.expected);
  EXPECT_EQ(Encode(c, kStreamMaxMessageSize), expected);
  // Exactly the message's size is enough room; one byte less is not.
  EXPECT_EQ(Encode(c, expected.size()), expected);
  EXPECT_TRUE(Encode(c, expected.size() - 1).empty());

  DecodedStreamMessage decoded;
  ASSERT_TRUE(DecodeStreamMessage(expected.data(), expected.size(), &decoded));
  EXPECT_EQ(decoded.version, c.version);
  EXPECT_EQ(decoded.sequence, c.sequence);
  EXPECT_EQ(decoded.space, c.space);
  EXPECT_EQ(decoded.areaId, c.version == 2 ? kAreaId : "");
  ASSERT_EQ(decoded.channels.size(), c.channels.size());
  for (size_t i = 0; i < c.channels.size(); ++i) {
    EXPECT_EQ(decoded.channels[i].id, c.channels[i].id);
    for (int v = 0; v < 3; ++v) EXPECT_EQ(decoded.channels[i].values[v], c.channels[i].values[v]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamMessageEncoding,
    ::testing::Values(
        EncodeCase{"RgbTwoLights",
                   1,
                   7,
                   StreamColourSpace::kRgb,
                   {{1, {0xffff, 0x0000, 0x8000}}, {0x0102, {0x0001, 0x0203, 0x0405}}},
                   kProtocol + "01 00 07 00 00 00 00" + "00 0001 ffff 0000 8000" +
                       "00 0102 0001 0203 0405"},
        EncodeCase{"XyBrightnessOneLight",
                   1,
                   255,
                   StreamColourSpace::kXyBrightness,
                   {{10, {0xa3d7, 0x547a, 0x7fff}}},
                   kProtocol + "01 00 ff 00 00 01 00" + "00 000a a3d7 547a 7fff"},
        EncodeCase{"NoLightsIsAHeaderAlone",
                   1,
                   0,
                   StreamColourSpace::kRgb,
                   {},
                   kProtocol + "01 00 00 00 00 00 00"},
        EncodeCase{"Version2Channels",
                   2,
                   42,
                   StreamColourSpace::kRgb,
                   {{0, {0xffff, 0xffff, 0xffff}}, {255, {0x1234, 0x5678, 0x9abc}}},
                   kProtocol + "02 00 2a 00 00 00 00" + AreaIdHex() + "00 ffff ffff ffff" +
                       "ff 1234 5678 9abc"},
        EncodeCase{"Version2TwentyChannelsFit", 2, 9, StreamColourSpace::kRgb,
                   std::vector<StreamChannel>(20, StreamChannel{19, {0x0100, 0x0200, 0x0300}}),
                   kProtocol + "02 00 09 00 00 00 00" + AreaIdHex() +
                       [] {
                         std::string channels;
                         for (int i = 0; i < 20; ++i) channels += "13 0100 0200 0300";
                         return channels;
                       }()},
        EncodeCase{"Version2XyBrightness",
                   2,
                   1,
                   StreamColourSpace::kXyBrightness,
                   {{3, {0x0001, 0x0002, 0x0003}}},
                   kProtocol + "02 00 01 00 00 01 00" + AreaIdHex() + "03 0001 0002 0003"}),
    CaseName());

TEST(StreamMessageVersion2, RefusesWhatItCannotWrite) {
  uint8_t out[kStreamMaxMessageSize];
  const StreamChannel wide[] = {{256, {0, 0, 0}}};
  const StreamChannel narrow[] = {{255, {0, 0, 0}}};
  EXPECT_EQ(EncodeStreamMessageV2(0, StreamColourSpace::kRgb, kAreaId, wide, 1, out, sizeof(out)),
            0u);
  EXPECT_EQ(EncodeStreamMessageV2(0, StreamColourSpace::kRgb, std::string(kAreaId).substr(1),
                                  narrow, 1, out, sizeof(out)),
            0u);
  EXPECT_EQ(EncodeStreamMessageV2(0, StreamColourSpace::kRgb, kAreaId, narrow, 1, out, sizeof(out)),
            kStreamV2HeaderSize + kStreamV2ChannelSize);
}

struct MalformedCase {
  const char* name;
  std::string hex;
};

class StreamMessageDecoding : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(StreamMessageDecoding, RejectsWhatIsNotOneWholeMessage) {
  const std::vector<uint8_t> bytes = FromHex(GetParam().hex);
  DecodedStreamMessage decoded;
  EXPECT_FALSE(DecodeStreamMessage(bytes.data(), bytes.size(), &decoded));
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamMessageDecoding,
    ::testing::Values(
        MalformedCase{"Empty", ""},
        MalformedCase{"OtherProtocolName", "48 75 65 53 74 72 65 61 6e 01 00 00 00 00 00 00"},
        MalformedCase{"HeaderCutShort", kProtocol + "01 00 00 00 00 00"},
        MalformedCase{"LightCutShort", kProtocol + "01 00 00 00 00 00 00 00 0001 ffff 0000"},
        MalformedCase{"UnknownVersion", kProtocol + "03 00 00 00 00 00 00"},
        MalformedCase{"UnknownColourSpace", kProtocol + "01 00 00 00 00 02 00"},
        MalformedCase{"NotALight", kProtocol + "01 00 00 00 00 00 00 01 0001 ffff 0000 8000"},
        MalformedCase{"Version2WithoutAreaId", kProtocol + "02 00 00 00 00 00 00 31 32"}),
    CaseName());

}  // namespace
