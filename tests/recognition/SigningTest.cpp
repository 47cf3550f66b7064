// The signing rules both sides of the wire share, checked against fixed vectors (the same ones
// the protocol's description gives, made with an independent HMAC implementation).
#include <gtest/gtest.h>

#include "server/recognition/Credentials.h"
#include "server/recognition/Signing.h"
#include "tests/support/TestNames.h"

namespace recognition {
namespace {

constexpr const char* kKey = "00112233445566778899aabbccddeeff";

TEST(Signing, StringToSignAndSignatureMatchTheProtocolVectors) {
    // Four fields joined by newlines, with none at the end. The last is the SHA-256 of the body in
    // lowercase hex, here that of an empty body, so the body itself never appears in the signed
    // text.
    EXPECT_EQ(StringToSign("POST", "/v1/query", "1700000000", ""),
              "POST\n/v1/query\n1700000000\ne3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // A signature is 64 lowercase hex characters. If these values change, clients that sign by the
    // old rules are refused.
    EXPECT_EQ(Sign(kKey, "POST", "/v1/query", "1700000000", ""),
              "c2636206b3a64dc37080c48e9e297765ad658e26f46e8b41ab06329b76447d0d");
    EXPECT_EQ(Sign(kKey, "POST", "/v1/query", "1700000000", "abc"),
              "0a050fb439a2fc47b03125702b23fe7577f9b99d84d41c81d8447664423f00ff");
}

TEST(Signing, EveryPartOfTheRequestChangesTheSignature) {
    // Each line below changes one argument and keeps the rest, so a part left out of the signed
    // text shows up as an equal signature. The last one alters only the key's final digit, f to e.
    const std::string base = Sign(kKey, "POST", "/v1/query", "1700000000", "abc");
    EXPECT_NE(Sign(kKey, "GET", "/v1/query", "1700000000", "abc"), base);
    EXPECT_NE(Sign(kKey, "POST", "/v1/other", "1700000000", "abc"), base);
    EXPECT_NE(Sign(kKey, "POST", "/v1/query", "1700000001", "abc"), base);
    EXPECT_NE(Sign(kKey, "POST", "/v1/query", "1700000000", "abd"), base);
    EXPECT_NE(Sign("00112233445566778899aabbccddeefe", "POST", "/v1/query", "1700000000", "abc"), base);
}

TEST(Signing, LowerHexAndConstantTimeComparison) {
    // The length must match exactly: 15 good digits fail for 16, as does the empty string.
    // Capitals count as wrong characters.
    EXPECT_TRUE(IsLowerHex("0123456789abcdef", 16));
    EXPECT_FALSE(IsLowerHex("0123456789ABCDEF", 16));
    EXPECT_FALSE(IsLowerHex("0123456789abcdeg", 16));
    EXPECT_FALSE(IsLowerHex("0123456789abcde", 16));
    EXPECT_FALSE(IsLowerHex("", 16));
    EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
    EXPECT_FALSE(ConstantTimeEquals("abc", "abd"));
    // Different lengths are unequal even when one text begins with the other.
    EXPECT_FALSE(ConstantTimeEquals("abc", "abcd"));
    // The first eight characters and three dots: enough to tell users apart in a log without
    // writing the whole id.
    EXPECT_EQ(IdForLog("0123456789abcdef0123456789abcdef"), "01234567...");
}

struct BadCredentials {
    const char* name;
    const char* text;
};

class CredentialsRefused : public ::testing::TestWithParam<BadCredentials> {};

TEST_P(CredentialsRefused, WholeFileWithTheLineNumberAndNoKey) {
    std::string error;
    // One bad line refuses the whole file, so no partial list of users comes back.
    EXPECT_FALSE(Credentials::Parse(GetParam().text, &error).has_value());
    EXPECT_FALSE(error.empty());
    // The error never repeats a key of the file.
    EXPECT_EQ(error.find("ffeeddccbbaa99887766554433221100"), std::string::npos) << error;
    // The search is case-sensitive, and the uppercase_key row holds the key in capitals, so both
    // spellings are looked for.
    EXPECT_EQ(error.find("FFEEDDCCBBAA99887766554433221100"), std::string::npos) << error;
}

// In repeated_id both lines are well formed and only the second use of the id is wrong. In
// second_line_bad a good user comes before the bad line and must not save the file. A file with no
// users at all is refused too.
INSTANTIATE_TEST_SUITE_P(
    Table, CredentialsRefused,
    ::testing::Values(
        BadCredentials{"uppercase_key", "0123456789abcdef0123456789abcdef FFEEDDCCBBAA99887766554433221100\n"},
        BadCredentials{"short_id", "0123456789abcdef0123456789abcde ffeeddccbbaa99887766554433221100\n"},
        BadCredentials{"key_missing", "0123456789abcdef0123456789abcdef\n"},
        BadCredentials{"third_field", "0123456789abcdef0123456789abcdef ffeeddccbbaa99887766554433221100 x\n"},
        BadCredentials{"repeated_id",
                       "0123456789abcdef0123456789abcdef ffeeddccbbaa99887766554433221100\n"
                       "0123456789abcdef0123456789abcdef 00112233445566778899aabbccddeeff\n"},
        BadCredentials{"second_line_bad",
                       "# users\n0123456789abcdef0123456789abcdef ffeeddccbbaa99887766554433221100\nnot a line\n"},
        BadCredentials{"only_comments", "# nothing\n\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Fields may be parted by several spaces or a tab, and a line may begin with a tab.
TEST(Credentials, CommentsBlankLinesAndCarriageReturnsAreFine) {
    std::string error;
    auto credentials = Credentials::Parse(
        "# users\r\n\r\n0123456789abcdef0123456789abcdef  ffeeddccbbaa99887766554433221100\r\n"
        "\tfedcba9876543210fedcba9876543210\t00112233445566778899aabbccddeeff\n",
        &error);
    ASSERT_TRUE(credentials.has_value()) << error;
    EXPECT_EQ(credentials->size(), 2u);
    // KeyOf returns a null pointer for an unknown id, so this has to stop the test before the
    // pointer is read.
    ASSERT_NE(credentials->KeyOf("fedcba9876543210fedcba9876543210"), nullptr);
    EXPECT_EQ(*credentials->KeyOf("fedcba9876543210fedcba9876543210"), "00112233445566778899aabbccddeeff");
    // This is the first user's key, not an id, so looking it up must find nothing.
    EXPECT_EQ(credentials->KeyOf("ffeeddccbbaa99887766554433221100"), nullptr);
}

}  // namespace
}  // namespace recognition
