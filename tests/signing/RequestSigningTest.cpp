// The signing rules that the app and the recognition service share, checked against fixed
// vectors made with an independent HMAC implementation (openssl dgst -hmac): the two that
// PROTOCOL.md gives, and one more with a body of text.
#include <gtest/gtest.h>

#include "platform/signing/RequestSigning.h"

namespace platform {
namespace {

// Thirty-two lowercase hex characters, the form IsCloudSecret accepts; changing it invalidates the
// fixed signatures below.
constexpr const char* kKey = "00112233445566778899aabbccddeeff";

TEST(RequestSigning, StringToSignAndSignatureMatchTheProtocolVectors) {
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Four parts joined by newlines, with none at the end: method, path, timestamp and the SHA-256
    // of the body in hex. An empty body still contributes its digest, the value checked just
    // above, rather than an empty last line.
    EXPECT_EQ(StringToSign("POST", kCloudQueryPath, "1700000000", ""),
              "POST\n/v1/query\n1700000000\ne3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(SignRequest(kKey, "POST", kCloudQueryPath, "1700000000", ""),
              "c2636206b3a64dc37080c48e9e297765ad658e26f46e8b41ab06329b76447d0d");
    EXPECT_EQ(SignRequest(kKey, "POST", kCloudQueryPath, "1700000000", "abc"),
              "0a050fb439a2fc47b03125702b23fe7577f9b99d84d41c81d8447664423f00ff");
    EXPECT_EQ(SignRequest(kKey, "POST", kCloudQueryPath, "1700000000", "quillet"),
              "5e15a40be86f55adffabc62a93b331dbbd6b4cf537b70873a148a649f06ee037");
    // Ties the two layers together: SignRequest must equal the keyed hash of exactly what
    // StringToSign returns.
    EXPECT_EQ(HmacSha256Hex(kKey, StringToSign("POST", kCloudQueryPath, "1700000000", "abc")),
              SignRequest(kKey, "POST", kCloudQueryPath, "1700000000", "abc"));
}

TEST(RequestSigning, EveryPartOfTheRequestChangesTheSignature) {
    // Each check below changes one argument of this call and keeps the other four, so a part left
    // out of the signed text shows up as an equal signature.
    const std::string base = SignRequest(kKey, "POST", "/v1/query", "1700000000", "abc");
    EXPECT_NE(SignRequest(kKey, "GET", "/v1/query", "1700000000", "abc"), base);
    EXPECT_NE(SignRequest(kKey, "POST", "/v1/other", "1700000000", "abc"), base);
    EXPECT_NE(SignRequest(kKey, "POST", "/v1/query", "1700000001", "abc"), base);
    EXPECT_NE(SignRequest(kKey, "POST", "/v1/query", "1700000000", "abd"), base);
    // Only the last character of the key differs, f against e.
    EXPECT_NE(SignRequest("00112233445566778899aabbccddeefe", "POST", "/v1/query", "1700000000", "abc"), base);
}

TEST(RequestSigning, SecretsAreExactly32LowercaseHexCharacters) {
    EXPECT_TRUE(IsCloudSecret("0123456789abcdef0123456789abcdef"));
    // In order: empty, 31 characters, 33 characters, upper case, a 'g' and a space. The last three
    // have the right length, so only the character check can refuse them.
    for (const std::string bad : {"", "0123456789abcdef0123456789abcde", "0123456789abcdef0123456789abcdef0",
                                  "0123456789ABCDEF0123456789abcdef", "0123456789abcdeg0123456789abcdef",
                                  "0123456789abcdef 123456789abcdef"})
        EXPECT_FALSE(IsCloudSecret(bad)) << bad;
    EXPECT_TRUE(IsLowerHex("0123456789abcdef", 16));
    EXPECT_FALSE(IsLowerHex("0123456789ABCDEF", 16));
    EXPECT_FALSE(IsLowerHex("0123456789abcdeg", 16));
    EXPECT_FALSE(IsLowerHex("0123456789abcde", 16));
    EXPECT_FALSE(IsLowerHex("", 16));
}

TEST(RequestSigning, ConstantTimeComparison) {
    EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
    EXPECT_FALSE(ConstantTimeEquals("abc", "abd"));
    // One text is a prefix of the other, so comparing just the shared length would wrongly report
    // them equal.
    EXPECT_FALSE(ConstantTimeEquals("abc", "abcd"));
    EXPECT_TRUE(ConstantTimeEquals("", ""));
}

}  // namespace
}  // namespace platform
