// The bridge's identity as values: which scheme it calls for, the bridge id's
// form, and the verdict on a certificate, without any TLS.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "CaseName.h"
#include "transport/BridgeIdentity.h"

namespace {

const char* const kId = "0017880000c0ffee";
const char* const kPin = "sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
const char* const kOtherPin = "sha256//BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB=";

struct SchemeCase {
  const char* name;
  BridgeIdentity identity;
  const char* url;
};
void PrintTo(const SchemeCase& c, std::ostream* out) { *out << c.name; }

class Scheme : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(Scheme, IsHttpsWhenAskedForOrPinned) {
  const SchemeCase& c = GetParam();
  EXPECT_EQ(BridgeUrlFor(c.identity, "10.0.0.1", "/api/u/lights"), c.url);
  EXPECT_EQ(UsesHttps(c.identity), std::string(c.url).rfind("https:", 0) == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Scheme,
    ::testing::Values(
        SchemeCase{"NothingKnown", {}, "http://10.0.0.1/api/u/lights"},
        SchemeCase{"HttpsAskedFor", {"", "", true}, "https://10.0.0.1/api/u/lights"},
        SchemeCase{"IdOnlyStaysPlain", {kId, "", false}, "http://10.0.0.1/api/u/lights"},
        // No downgrade: a pinned bridge is never spoken to in the clear.
        SchemeCase{"PinnedButPlainAskedFor", {kId, kPin, false}, "https://10.0.0.1/api/u/lights"}),
    CaseName());

TEST(BridgeId, IsSixteenHexDigitsLowered) {
  EXPECT_EQ(CanonicalBridgeId("0017880000C0FFEE"), kId);
  EXPECT_EQ(CanonicalBridgeId(kId), kId);
  EXPECT_EQ(CanonicalBridgeId(""), "");
  EXPECT_EQ(CanonicalBridgeId("0017880000c0ffe"), "") << "fifteen digits";
  EXPECT_EQ(CanonicalBridgeId("0017880000c0ffee0"), "") << "seventeen digits";
  EXPECT_EQ(CanonicalBridgeId("0017880000c0ffeg"), "") << "not a hex digit";
  EXPECT_EQ(CanonicalBridgeId("localhost"), "");
}

struct JudgeCase {
  const char* name;
  BridgeIdentity expected;
  std::string commonName;
  std::string pin;
  PeerVerdict verdict;
};
void PrintTo(const JudgeCase& c, std::ostream* out) { *out << c.name; }

class Judge : public ::testing::TestWithParam<JudgeCase> {};

TEST_P(Judge, NamesTheVerdict) {
  const JudgeCase& c = GetParam();
  EXPECT_EQ(JudgePeer(c.expected, c.commonName, c.pin), c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Judge,
    ::testing::Values(
        JudgeCase{"Matched", {kId, kPin, true}, kId, kPin, PeerVerdict::Matched},
        JudgeCase{"ConfiguredInUpperCase",
                  {"0017880000C0FFEE", kPin, true},
                  kId,
                  kPin,
                  PeerVerdict::Matched},
        JudgeCase{"KeyChanged", {kId, kPin, true}, kId, kOtherPin, PeerVerdict::Changed},
        JudgeCase{"OtherIdAndKey",
                  {kId, kPin, true},
                  "0017880000beef00",
                  kOtherPin,
                  PeerVerdict::WrongBridge},
        JudgeCase{"FirstContact", {"", "", true}, kId, kPin, PeerVerdict::PinTaken},
        JudgeCase{"FirstContactIdKnown", {kId, "", true}, kId, kPin, PeerVerdict::PinTaken},
        JudgeCase{"NoBridgeId", {"", "", true}, "localhost", kPin, PeerVerdict::WrongBridge},
        JudgeCase{"NoKeyRead", {"", "", true}, kId, "", PeerVerdict::WrongBridge},
        // A setting that holds no bridge id matches nothing, not everything.
        JudgeCase{
            "ConfiguredIdMalformed", {"c0ffee", kPin, true}, kId, kPin, PeerVerdict::WrongBridge}),
    CaseName());

TEST(Refusal, SaysOneLineForEachRefusal) {
  EXPECT_EQ(RefusalLine(PeerVerdict::Changed), "the bridge's certificate changed: pair again");
  EXPECT_EQ(RefusalLine(PeerVerdict::WrongBridge),
            "the bridge's certificate names another bridge: pair again");
  for (PeerVerdict accepted : {PeerVerdict::None, PeerVerdict::Matched, PeerVerdict::PinTaken}) {
    EXPECT_TRUE(PeerAccepted(accepted));
    EXPECT_EQ(RefusalLine(accepted), "");
  }
  EXPECT_FALSE(PeerAccepted(PeerVerdict::Changed));
  EXPECT_FALSE(PeerAccepted(PeerVerdict::WrongBridge));
}

}  // namespace
