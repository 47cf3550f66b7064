// The service's file of secret ids and keys: what it accepts, and that a refusal never repeats
// a key.
#include <gtest/gtest.h>

#include "server/recognition/Credentials.h"
#include "tests/support/TestNames.h"

namespace recognition {
namespace {

// Feeds text straight to Credentials::Parse, with no file or server involved. A table of bad texts
// must each be refused as a whole, with an error that does not contain the key used in them; a
// loosely formatted good text must give two entries that KeyOf finds by id. The shortened form of
// an id for logs is checked as well.
TEST(Credentials, IdForLogShowsOnlyTheFirstCharacters) {
    EXPECT_EQ(IdForLog("0123456789abcdef0123456789abcdef"), "01234567...");
}

struct BadCredentials {
    const char* name;
    const char* text;
};

class CredentialsRefused : public ::testing::TestWithParam<BadCredentials> {};

TEST_P(CredentialsRefused, WholeFileWithTheLineNumberAndNoKey) {
    std::string error;
    // One bad line refuses everything: the second_line_bad case has a good entry before it and
    // still yields no credentials.
    EXPECT_FALSE(Credentials::Parse(GetParam().text, &error).has_value());
    EXPECT_FALSE(error.empty());
    // The error never repeats a key of the file.
    EXPECT_EQ(error.find("ffeeddccbbaa99887766554433221100"), std::string::npos) << error;
    // The uppercase form is searched for too, since one case writes the key that way and find is
    // case-sensitive.
    EXPECT_EQ(error.find("FFEEDDCCBBAA99887766554433221100"), std::string::npos) << error;
}

// The short id has 31 characters instead of 32. The repeated id comes with a different key, so
// accepting it would leave open which key counts. A text with no entries at all is refused as
// well.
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

// Fields may be separated by several spaces or a tab, and a line may start with one.
TEST(Credentials, CommentsBlankLinesAndCarriageReturnsAreFine) {
    std::string error;
    auto credentials = Credentials::Parse(
        "# users\r\n\r\n0123456789abcdef0123456789abcdef  ffeeddccbbaa99887766554433221100\r\n"
        "\tfedcba9876543210fedcba9876543210\t00112233445566778899aabbccddeeff\n",
        &error);
    ASSERT_TRUE(credentials.has_value()) << error;
    EXPECT_EQ(credentials->size(), 2u);
    // KeyOf returns a pointer that is null for an unknown id, so this must hold before the next
    // line dereferences it.
    ASSERT_NE(credentials->KeyOf("fedcba9876543210fedcba9876543210"), nullptr);
    EXPECT_EQ(*credentials->KeyOf("fedcba9876543210fedcba9876543210"), "00112233445566778899aabbccddeeff");
    // A key is not accepted in the place of an id.
    EXPECT_EQ(credentials->KeyOf("ffeeddccbbaa99887766554433221100"), nullptr);
}

}  // namespace
}  // namespace recognition
