/*
 * Table-driven tests of ParseRichText, which turns text with b, color and size tags into a list of
 * styled runs. Each table row gives an input and the exact runs expected, and one parameterised
 * test body compares them and checks that no run cuts a multibyte character. The tables cover
 * well-formed nesting, malformed markup that must stay visible as text, tags left open, and Korean
 * text. A separate test covers the mode that leaves tags alone.
 */
#include "platform/text/RichText.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/TestNames.h"

namespace platform {

// Readable failure output for run lists.
void PrintTo(const TextRun& run, std::ostream* out) {
    *out << "{\"" << run.text << "\"" << (run.bold ? " bold" : "");
    // Colour and size are optional and print nothing when unset, so an unstyled run appears as
    // just its quoted text.
    if (run.color) *out << " rgba(" << run.color->r << "," << run.color->g << "," << run.color->b << "," << run.color->a << ")";
    if (run.size) *out << " size " << *run.size;
    *out << "}";
}

namespace {

// These builders fill TextRun in member order: text, bold, colour, size. An empty optional means
// that no tag set the value, which differs from any explicit colour or size.
TextRun Plain(std::string text) { return TextRun{std::move(text), false, std::nullopt, std::nullopt}; }
TextRun Bold(std::string text) { return TextRun{std::move(text), true, std::nullopt, std::nullopt}; }
TextRun Colored(std::string text, Color color, bool bold = false) {
    return TextRun{std::move(text), bold, color, std::nullopt};
}
TextRun Sized(std::string text, int size, bool bold = false) { return TextRun{std::move(text), bold, std::nullopt, size}; }

constexpr Color kRed = Color::FromBytes(255, 0, 0);
constexpr Color kGreen = Color::FromBytes(0, 255, 0);
constexpr Color kBlue = Color::FromBytes(0, 0, 255);

// True when text is well-formed UTF-8 (so no multibyte sequence was cut).
bool IsValidUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the sequence length: 0xxxxxxx is 1, 110xxxxx is 2,
        // 1110xxxx is 3 and 11110xxx is 4. Anything else, such as a continuation byte in lead
        // position, gives 0. For example, 안 is EC 95 88: EC shifted right by 4 is E, so the length
        // is 3.
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        // Also catches a sequence cut off by the end of the text, and keeps the loop below within
        // bounds.
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            // Bytes after the lead must have the form 10xxxxxx.
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

// CaseName turns the name into part of the gtest case name, so names must be unique within a
// table.
struct ParseCase {
    const char* name;
    std::string input;
    std::vector<TextRun> expected;
};

// Without this, gtest would print the raw bytes of the struct as the parameter.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

class ParseRichTextTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseRichTextTest, ProducesExpectedRuns) {
    const ParseCase& c = GetParam();
    const std::vector<TextRun> runs = ParseRichText(c.input, RichTextMode::Rich);
    // Compares the whole list, so text split into two runs of the same style fails even if it
    // would look identical.
    EXPECT_EQ(runs, c.expected) << "input: " << c.input;
    for (const TextRun& run : runs) EXPECT_TRUE(IsValidUtf8(run.text)) << run.text;
}

// Each kind of tag nests on its own: a closing tag restores the previous value of its kind and
// leaves the others. In "<b>a<b>b</b>c</b>d" the first close still leaves the outer bold open, so
// a, b and c merge into one bold run. The alpha digits 80 are hexadecimal, hence 128.
INSTANTIATE_TEST_SUITE_P(
    WellFormed, ParseRichTextTest,
    ::testing::Values(
        ParseCase{"Empty", "", {}},
        ParseCase{"NoTags", "hello world", {Plain("hello world")}},
        ParseCase{"BoldMiddle", "a<b>b</b>c", {Plain("a"), Bold("b"), Plain("c")}},
        ParseCase{"NestedBoldStaysBoldUntilOuterClose", "<b>a<b>b</b>c</b>d", {Bold("abc"), Plain("d")}},
        ParseCase{"InnerColourWinsOuterRestored",
                  "<color=#ff0000>r<color=#00ff00>g</color>r</color>w",
                  {Colored("r", kRed), Colored("g", kGreen), Colored("r", kRed), Plain("w")}},
        ParseCase{"UpperCaseHexWithAlpha", "<color=#FF000080>x</color>", {Colored("x", Color::FromBytes(255, 0, 0, 128))}},
        ParseCase{"NestedSizes", "<size=10>a<size=20>b</size>c</size>", {Sized("a", 10), Sized("b", 20), Sized("c", 10)}},
        ParseCase{"KindsCombine",
                  "<b><color=#0000ff><size=40>x</size>y</color></b>",
                  {TextRun{"x", true, kBlue, 40}, Colored("y", kBlue, true)}},
        ParseCase{"ClosingOrderIndependentPerKind", "<b><color=#0000ff>x</b>y</color>",
                  {Colored("x", kBlue, true), Colored("y", kBlue)}},
        ParseCase{"AdjacentSameStyleMerged", "<b>a</b><b>b</b>", {Bold("ab")}},
        ParseCase{"EmptyTagPairLeavesOneRun", "a<b></b>b", {Plain("ab")}},
        ParseCase{"NewlinesKept", "a\n<b>b\nc</b>\n", {Plain("a\n"), Bold("b\nc"), Plain("\n")}},
        ParseCase{"LeadingZerosInSize", "<size=007>x", {Sized("x", 7)}}),
    quillet::test::CaseName{});

// A tag that is not accepted stays in the text, brackets included, and changes no style; its
// closing tag then matches nothing and is shown too. A closing tag needs an open tag of its own
// kind, so "</b>" inside a colour is red text. Sizes must be positive and fit: 99999999999 exceeds
// a 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    ShownAsText, ParseRichTextTest,
    ::testing::Values(
        ParseCase{"UnknownTag", "<i>x</i>", {Plain("<i>x</i>")}},
        ParseCase{"UnknownTagKeepsKnownInside", "<foo><b>x</b></foo>", {Plain("<foo>"), Bold("x"), Plain("</foo>")}},
        ParseCase{"TagsAreCaseSensitive", "<B>x</B>", {Plain("<B>x</B>")}},
        ParseCase{"ShortHex", "<color=#12>x</color>", {Plain("<color=#12>x</color>")}},
        ParseCase{"SevenHexDigits", "<color=#1234567>x", {Plain("<color=#1234567>x")}},
        ParseCase{"NamedColour", "<color=red>x</color>", {Plain("<color=red>x</color>")}},
        ParseCase{"NonHexDigit", "<color=#ff00gg>x", {Plain("<color=#ff00gg>x")}},
        ParseCase{"MissingHash", "<color=ff0000>x", {Plain("<color=ff0000>x")}},
        ParseCase{"SizeNotNumber", "<size=abc>x</size>", {Plain("<size=abc>x</size>")}},
        ParseCase{"SizeNegative", "<size=-3>x", {Plain("<size=-3>x")}},
        ParseCase{"SizeZero", "<size=0>x", {Plain("<size=0>x")}},
        ParseCase{"SizeEmpty", "<size=>x", {Plain("<size=>x")}},
        ParseCase{"SizeOverflow", "<size=99999999999>x", {Plain("<size=99999999999>x")}},
        ParseCase{"SizeWithSpace", "<size= 5>x", {Plain("<size= 5>x")}},
        ParseCase{"OpenWithoutGreater", "a<b", {Plain("a<b")}},
        ParseCase{"OpenWithoutGreaterBeforeRealTag", "<b <b>x", {Plain("<b "), Bold("x")}},
        ParseCase{"UnmatchedClose", "x</b></color></size>", {Plain("x</b></color></size>")}},
        ParseCase{"CloseOfOtherKind", "<color=#ff0000>a</b>", {Colored("a</b>", kRed)}},
        ParseCase{"LoneAngleBrackets", "1 < 2 > 0 <", {Plain("1 < 2 > 0 <")}},
        ParseCase{"DoubleOpen", "<<b>x", {Plain("<"), Bold("x")}},
        ParseCase{"EmptyTag", "<>x", {Plain("<>x")}}),
    quillet::test::CaseName{});

// A tag left open applies to the end of the text, and closing an inner one returns to the outer
// value: c is back at size 20 after the 30 closes.
INSTANTIATE_TEST_SUITE_P(
    Unclosed, ParseRichTextTest,
    ::testing::Values(ParseCase{"BoldToEnd", "a<b>bc", {Plain("a"), Bold("bc")}},
                      ParseCase{"ColourAndSizeToEnd", "<color=#00ff00>x<size=40>y",
                                {Colored("x", kGreen), TextRun{"y", false, kGreen, 40}}},
                      ParseCase{"InnerClosedOuterOpen", "<size=20>a<size=30>b</size>c", {Sized("a", 20), Sized("b", 30), Sized("c", 20)}}),
    quillet::test::CaseName{});

// Each Hangul syllable takes three bytes in UTF-8, so run boundaries next to tags must fall
// between whole sequences.
INSTANTIATE_TEST_SUITE_P(
    Korean, ParseRichTextTest,
    ::testing::Values(ParseCase{"BoldSyllables", "<b>안녕</b>하세요", {Bold("안녕"), Plain("하세요")}},
                      ParseCase{"ColourInsideWord", "가<color=#ff0000>나</color>다", {Plain("가"), Colored("나", kRed), Plain("다")}},
                      ParseCase{"UnknownTagWithKoreanName", "가<나>다", {Plain("가<나>다")}},
                      ParseCase{"BrokenTagBetweenSyllables", "한<size=큰>글", {Plain("한<size=큰>글")}},
                      ParseCase{"UnclosedAfterKorean", "문장 <b>굵게", {Plain("문장 "), Bold("굵게")}}),
    quillet::test::CaseName{});

// Plain mode returns the markup as ordinary text in a single run, yet empty input gives no runs at
// all, as in Rich mode.
TEST(ParseRichTextPlainTest, KeepsTagsAsOneUnstyledRun) {
    EXPECT_EQ(ParseRichText("<b>x</b> <color=#ff0000>y", RichTextMode::Plain), std::vector<TextRun>{Plain("<b>x</b> <color=#ff0000>y")});
    EXPECT_TRUE(ParseRichText("", RichTextMode::Plain).empty());
}

}  // namespace
}  // namespace platform
