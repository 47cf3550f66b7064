/*
 * Checks layout, styling, pixel output and font loading of the text rasterizer against real fonts.
 * The layout and drawing tests share a fixture that loads one font set per suite and gives each
 * test a fresh rasterizer and a default style. A test edits that style between calls and compares
 * measurements or rendered pixels before and after. Expected values often come from a second
 * measurement or render instead of fixed numbers, so they follow the metrics of the loaded font.
 * The font tests at the end build their own font sets and do not use the fixture.
 */
#include "platform/text/TextRasterizer.h"

#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "tests/support/TestNames.h"

namespace platform {
namespace {

// Ink extent of an image: pixels with alpha above a threshold.
struct InkBounds {
    // The minimums start huge and the maximums at -1, so the first inked pixel replaces all four
    // and no separate "first" flag is needed.
    int minX = 1 << 30;
    int maxX = -1;
    int minY = 1 << 30;
    int maxY = -1;
    // maxX leaves -1 only when a pixel was found, so this must be asked before the bounds are used
    // as positions.
    bool Any() const { return maxX >= 0; }
};

// Four bytes per pixel, rows packed without padding, alpha last: in a 400 wide image pixel (10, 2)
// has its alpha at (2 * 400 + 10) * 4 + 3 = 3243. There is no range check, so callers keep x and y
// inside the image.
uint8_t AlphaAt(const Image& image, int x, int y) { return image.rgba[(static_cast<size_t>(y) * image.width + x) * 4 + 3]; }

// Scans columns firstColumn up to but not including lastColumn; a negative lastColumn means up to
// the right edge, and a larger one is cut to the width. The comparison is strict, so alpha 64 does
// not count by default and faint antialiased edges do not widen the bounds. An empty range or
// blank image returns bounds for which Any() is false.
InkBounds FindInk(const Image& image, int firstColumn = 0, int lastColumn = -1, uint8_t threshold = 64) {
    InkBounds bounds;
    const int last = lastColumn < 0 ? image.width : std::min(lastColumn, image.width);
    for (int y = 0; y < image.height; ++y) {
        for (int x = firstColumn; x < last; ++x) {
            if (AlphaAt(image, x, y) <= threshold) continue;
            bounds.minX = std::min(bounds.minX, x);
            bounds.maxX = std::max(bounds.maxX, x);
            bounds.minY = std::min(bounds.minY, y);
            bounds.maxY = std::max(bounds.maxY, y);
        }
    }
    return bounds;
}

// Adds up the alpha bytes alone, by starting at index 3 and stepping a whole pixel. The sum serves
// as a measure of how much ink was laid down, partly covered edge pixels included.
long AlphaSum(const Image& image) {
    long total = 0;
    for (size_t i = 3; i < image.rgba.size(); i += 4) total += image.rgba[i];
    return total;
}

class TextRasterizerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Created before the first ASSERT, because a failed ASSERT returns from this function at
        // once, while the fixture's rasterizer_ initialiser dereferences the pointer.
        fonts_ = new FontSet();
        ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
        std::string error;
        ASSERT_TRUE(fonts_->Load(FontSet::DefaultRegularPath(), FontSet::DefaultBoldPath(), &error)) << error;
    }
    static void TearDownTestSuite() {
        // SDL_ttf wants fonts closed before TTF_Quit, so the set goes first. The pointer is
        // cleared because the derived suites share this static and fill it again in their own
        // set-up.
        delete fonts_;
        fonts_ = nullptr;
        TTF_Quit();
    }
    // A fatal failure here makes GoogleTest skip the test body, so no test measures with fonts
    // that did not load.
    void SetUp() override { ASSERT_TRUE(fonts_ && fonts_->IsLoaded()); }

    // Reads style_ at the moment of the call, so the same text can be measured under several
    // styles in one test. The default maxWidth of 0 stands for no limit.
    TextMetrics Measure(std::string_view text, float maxWidth = 0.f) { return rasterizer_.Measure(text, style_, maxWidth); }
    Image Render(std::string_view text, float width, float height) { return rasterizer_.Render(text, style_, width, height); }

    static FontSet* fonts_;
    // Bound to the suite's shared font set during construction, which is before SetUp runs; the
    // set must therefore exist by then, loaded or not.
    TextRasterizer rasterizer_{*fonts_};
    // GoogleTest builds a new fixture object per test, so style changes never leak into the next
    // one.
    TextStyle style_;
};

FontSet* TextRasterizerTest::fonts_ = nullptr;

// --- Wrapping ---------------------------------------------------------------

struct WrapCase {
    const char* name;
    const char* text;
    float maxWidth;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in failure messages
// instead of its raw bytes.
void PrintTo(const WrapCase& c, std::ostream* out) { *out << c.name; }

class TextWrapTest : public TextRasterizerTest, public ::testing::WithParamInterface<WrapCase> {};

TEST_P(TextWrapTest, LongLineBecomesSeveralLinesWithinWidth) {
    const WrapCase& c = GetParam();
    const TextMetrics single = Measure(c.text);
    // Shows that the text holds no break of its own, so the extra lines counted below can only
    // come from the width.
    ASSERT_EQ(single.lineCount, 1);
    ASSERT_GT(single.width, c.maxWidth * 2.f) << "test text must need at least three lines";

    const TextMetrics wrapped = Measure(c.text, c.maxWidth);
    // A lower bound from the unwrapped width: text 1000 wide in a 300 box needs at least
    // ceil(3.33) = 4 lines. Breaking between words may take more, hence no exact count.
    EXPECT_GE(wrapped.lineCount, static_cast<int>(std::ceil(single.width / c.maxWidth)));
    EXPECT_LE(wrapped.width, c.maxWidth);
    EXPECT_GT(wrapped.width, c.maxWidth * 0.5f) << "lines should be filled, not broken early";
    // Holds with the style's default line spacing, where the wrapped height is a plain multiple of
    // one line.
    EXPECT_FLOAT_EQ(wrapped.height, single.height * static_cast<float>(wrapped.lineCount));

    // Changed last, because the measurements above need the default wrapping.
    style_.wrap = WrapMode::NoWrap;
    EXPECT_EQ(Measure(c.text, c.maxWidth).lineCount, 1) << "NoWrap ignores the width";
}

// The last two texts contain no space, so they fit only if a line may also break between
// characters; the first two offer spaces to break at.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextWrapTest,
    ::testing::Values(WrapCase{"English", "The quick brown fox jumps over the lazy dog while the cat watches from afar", 300.f},
                      WrapCase{"KoreanWithSpaces", "다람쥐 헌 쳇바퀴에 타고파 그리고 키스의 고유조건은 입술끼리 만나야 하고", 260.f},
                      WrapCase{"KoreanWithoutSpaces", "가나다라마바사아자차카타파하가나다라마바사아자차카타파하", 200.f},
                      WrapCase{"OneLongEnglishWord", "Pneumonoultramicroscopicsilicovolcanoconiosis", 150.f}),
    quillet::test::CaseName{});

TEST_F(TextRasterizerTest, BreaksAtSpacesWhenWordsFit) {
    // One pixel less than the full width is the tightest box that still forces a break. The
    // reported width is that of the widest line, so a break inside "hi" would leave more than
    // "hello" on the first line and show up as a larger width.
    const float full = Measure("hello hi").width;
    const TextMetrics wrapped = Measure("hello hi", full - 1.f);
    EXPECT_EQ(wrapped.lineCount, 2);
    EXPECT_FLOAT_EQ(wrapped.width, Measure("hello").width) << "the break must fall at the space, not inside a word";

    // The space at the break is dropped, so the second line starts with the word.
    const TextMetrics second = Measure("aaaa  bbb", Measure("aaaa").width + 1.f);
    EXPECT_EQ(second.lineCount, 2);
    EXPECT_FLOAT_EQ(second.width, Measure("aaaa").width);
    // Compares the soft break with a hard newline in the same box: if the two spaces still took
    // part in the layout, the right-aligned ink would span other columns.
    style_.horizontal = HorizontalAlign::Right;
    const InkBounds spaced = FindInk(Render("aaaa  bbb", Measure("aaaa").width + 1.f, 100.f));
    const InkBounds alone = FindInk(Render("aaaa\nbbb", Measure("aaaa").width + 1.f, 100.f));
    EXPECT_EQ(spaced.minX, alone.minX);
    EXPECT_EQ(spaced.maxX, alone.maxX);
}

TEST_F(TextRasterizerTest, NewlinesForceBreaks) {
    // With wrapping off, only the newline characters can add lines.
    style_.wrap = WrapMode::NoWrap;
    const float lineHeight = Measure("a").height;
    EXPECT_EQ(Measure("a\nb").lineCount, 2);
    // An empty line between two newlines counts and, as the height check below shows, takes a full
    // line's height.
    EXPECT_EQ(Measure("a\n\nb").lineCount, 3);
    // A newline at the very end opens one more, empty line.
    EXPECT_EQ(Measure("a\n").lineCount, 2);
    EXPECT_FLOAT_EQ(Measure("a\n\nb").height, 3.f * lineHeight);
    EXPECT_FLOAT_EQ(Measure("short\nmuch longer line").width, Measure("much longer line").width);
}

// Covers spaces at the end of the text and spaces before a newline; in both places the width stops
// at the last visible glyph.
TEST_F(TextRasterizerTest, TrailingSpacesDoNotCount) {
    EXPECT_FLOAT_EQ(Measure("Hi   ").width, Measure("Hi").width);
    EXPECT_FLOAT_EQ(Measure("Hi   \nA").width, Measure("Hi").width);
}

// The factor stretches the step from one line to the next, and the last line adds its plain
// height. Two lines at factor 2 give 2 + 1 = 3 line heights, and a single line is unaffected.
TEST_F(TextRasterizerTest, LineSpacingMultipliesAllButLastLine) {
    const float lineHeight = Measure("a").height;
    style_.lineSpacing = 2.f;
    EXPECT_FLOAT_EQ(Measure("a\nb").height, 3.f * lineHeight);
    EXPECT_FLOAT_EQ(Measure("a").height, lineHeight);
}

// Empty text has no line at all, unlike "a\n", whose empty last line is counted.
TEST_F(TextRasterizerTest, EmptyTextMeasuresZero) {
    const TextMetrics metrics = Measure("");
    EXPECT_EQ(metrics.lineCount, 0);
    EXPECT_EQ(metrics.width, 0.f);
    EXPECT_EQ(metrics.height, 0.f);
}

// --- Alignment --------------------------------------------------------------

struct AlignCase {
    HorizontalAlign horizontal;
    VerticalAlign vertical;
};

// Builds names such as "Center_Top", used both for the generated tests and in failure messages.
// GoogleTest accepts only letters, digits and underscores in such names and needs them unique.
std::string AlignName(const AlignCase& c) {
    const char* horizontal = c.horizontal == HorizontalAlign::Left ? "Left" : c.horizontal == HorizontalAlign::Center ? "Center" : "Right";
    const char* vertical = c.vertical == VerticalAlign::Top ? "Top" : c.vertical == VerticalAlign::Middle ? "Middle" : "Bottom";
    return std::string(horizontal) + "_" + vertical;
}

void PrintTo(const AlignCase& c, std::ostream* out) { *out << AlignName(c); }

class TextAlignTest : public TextRasterizerTest, public ::testing::WithParamInterface<AlignCase> {};

TEST_P(TextAlignTest, InkMovesByTheFreeSpace) {
    constexpr float kWidth = 400.f;
    constexpr float kHeight = 200.f;
    const TextMetrics size = Measure("Hi");
    // Drawn with the untouched style. The asserts below make sure that this style puts the ink
    // near the top left corner, since the shifts are counted from there.
    const InkBounds reference = FindInk(Render("Hi", kWidth, kHeight));
    ASSERT_TRUE(reference.Any());
    ASSERT_LT(reference.minX, 10);
    ASSERT_LT(reference.minY, 15);

    const AlignCase& c = GetParam();
    style_.horizontal = c.horizontal;
    style_.vertical = c.vertical;
    const InkBounds aligned = FindInk(Render("Hi", kWidth, kHeight));
    const float freeX = kWidth - size.width;
    const float freeY = kHeight - size.height;
    // The shift is the free space, or half of it, rounded down to whole pixels. With a text 31.5
    // wide, 368.5 is free: centring moves the ink by 184 and right alignment by 368.
    const int dx = c.horizontal == HorizontalAlign::Left ? 0 : static_cast<int>(std::floor(c.horizontal == HorizontalAlign::Center ? freeX / 2 : freeX));
    const int dy = c.vertical == VerticalAlign::Top ? 0 : static_cast<int>(std::floor(c.vertical == VerticalAlign::Middle ? freeY / 2 : freeY));
    // Comparing both ends of the ink, not just one, also shows that its size stayed the same.
    EXPECT_EQ(aligned.minX, reference.minX + dx);
    EXPECT_EQ(aligned.maxX, reference.maxX + dx);
    EXPECT_EQ(aligned.minY, reference.minY + dy);
    EXPECT_EQ(aligned.maxY, reference.maxY + dy);
    if (c.horizontal == HorizontalAlign::Right) {
        // An absolute check beside the relative ones, so that a wrong measured width cannot cancel
        // itself out: the ink must end at column 394 or later.
        EXPECT_GE(aligned.maxX, static_cast<int>(kWidth) - 6);
    }
    if (c.horizontal == HorizontalAlign::Center) {
        EXPECT_NEAR((aligned.minX + aligned.maxX) / 2.f, kWidth / 2, 4.f);
    }
    if (c.vertical == VerticalAlign::Bottom) {
        EXPECT_GE(aligned.maxY, static_cast<int>(kHeight - size.height * 0.4f));
    }
}

// Left with Top is the reference render itself, so it is not among the cases.
INSTANTIATE_TEST_SUITE_P(
    Anchors, TextAlignTest,
    ::testing::Values(AlignCase{HorizontalAlign::Center, VerticalAlign::Top}, AlignCase{HorizontalAlign::Right, VerticalAlign::Top},
                      AlignCase{HorizontalAlign::Left, VerticalAlign::Middle}, AlignCase{HorizontalAlign::Left, VerticalAlign::Bottom},
                      AlignCase{HorizontalAlign::Center, VerticalAlign::Middle},
                      AlignCase{HorizontalAlign::Right, VerticalAlign::Bottom}),
    [](const auto& info) { return AlignName(info.param); });

// If the four spaces counted towards the line's width, the visible ink would sit further left.
TEST_F(TextRasterizerTest, RightAlignIgnoresTrailingSpaces) {
    style_.horizontal = HorizontalAlign::Right;
    const InkBounds plain = FindInk(Render("Hi", 300.f, 60.f));
    const InkBounds spaced = FindInk(Render("Hi    ", 300.f, 60.f));
    EXPECT_EQ(spaced.maxX, plain.maxX);
    EXPECT_EQ(spaced.minX, plain.minX);
}

TEST_F(TextRasterizerTest, EachLineIsCentredOnItsOwn) {
    style_.horizontal = HorizontalAlign::Center;
    style_.wrap = WrapMode::NoWrap;
    const Image image = Render("i\nmmmmmmmm", 400.f, 100.f);
    const float lineHeight = Measure("i").height;
    // Rounding down keeps the second line's rows out of the scan. FindInk can limit columns but
    // not rows, so the loop below does its work by hand.
    const int split = static_cast<int>(lineHeight);
    // Only the short first line's rows.
    InkBounds first;
    for (int y = 0; y < split; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (AlphaAt(image, x, y) > 64) {
                first.minX = std::min(first.minX, x);
                first.maxX = std::max(first.maxX, x);
            }
        }
    }
    ASSERT_TRUE(first.Any());
    // If the lines were centred as one block, the narrow "i" would stand at the left end of the
    // wide line and far from column 200.
    EXPECT_NEAR((first.minX + first.maxX) / 2.f, 200.f, 4.f);
}

// --- Styles -----------------------------------------------------------------

TEST_F(TextRasterizerTest, BoldIsHeavierThanRegularAndTagMatchesStyle) {
    const Image regular = Render("Bold text", 300.f, 50.f);
    style_.bold = true;
    const Image bold = Render("Bold text", 300.f, 50.f);
    // At least a tenth more ink is asked for, so small differences in antialiasing cannot pass for
    // bold.
    EXPECT_GT(AlphaSum(bold), AlphaSum(regular) * 11 / 10);
    EXPECT_GT(Measure("Bold text").width, 0.f);

    style_.bold = false;
    const Image tagged = Render("<b>Bold text</b>", 300.f, 50.f);
    EXPECT_EQ(tagged.rgba, bold.rgba) << "<b> uses the same bold font as a bold label";
}

TEST_F(TextRasterizerTest, ColourTagPaintsRedRestStaysWhite) {
    // The tag covers only the first word; the rest takes the style's default colour, which the
    // test expects to be white.
    const Image image = Render("<color=#ff0000>RED</color> WHITE", 400.f, 50.f);
    int redCount = 0;
    int whiteCount = 0;
    int otherCount = 0;
    int redMaxX = -1;
    int whiteMinX = image.width;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* pixel = &image.rgba[(static_cast<size_t>(y) * image.width + x) * 4];
            // Fully transparent pixels show no colour, so their red, green and blue bytes are left
            // out of the count.
            if (pixel[3] == 0) continue;
            // Matches exact values on purpose: soft glyph edges may differ in alpha only, and a
            // blended pink pixel would land in otherCount.
            if (pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 0) {
                ++redCount;
                redMaxX = std::max(redMaxX, x);
            } else if (pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 255) {
                ++whiteCount;
                whiteMinX = std::min(whiteMinX, x);
            } else {
                ++otherCount;
            }
        }
    }
    EXPECT_GT(redCount, 50);
    EXPECT_GT(whiteCount, 50);
    EXPECT_EQ(otherCount, 0) << "glyph colours are the run colours, untouched";
    EXPECT_LT(redMaxX, whiteMinX);
}

TEST_F(TextRasterizerTest, ColourAlphaScalesCoverage) {
    const long opaque = AlphaSum(Render("Half", 200.f, 50.f));
    style_.color = Color{1.f, 1.f, 1.f, 0.5f};
    const Image image = Render("Half", 200.f, 50.f);
    uint8_t highest = 0;
    for (size_t i = 3; i < image.rgba.size(); i += 4) highest = std::max(highest, image.rgba[i]);
    // Half of 255 is 127.5, so a fully covered pixel should come out at 127 or 128, give or take
    // rounding.
    EXPECT_NEAR(highest, 128, 2);
    EXPECT_NEAR(static_cast<double>(AlphaSum(image)), opaque * 0.5, opaque * 0.02);
}

TEST_F(TextRasterizerTest, LargerRunMakesTheLineTallerAndSharesBaseline) {
    const TextMetrics small = Measure("xx");
    const TextMetrics mixed = Measure("x<size=60>x</size>");
    EXPECT_GT(mixed.height, small.height * 1.5f);
    EXPECT_FLOAT_EQ(mixed.height, Measure("<size=60>xx</size>").height) << "line height is the largest run's";

    // Nanum's Latin glyphs dip below the baseline in proportion to their size, so compare each glyph
    // with its own solo rendering: the small one must move down by exactly the difference in ascent.
    const InkBounds smallSolo = FindInk(Render("x", 200.f, 100.f));
    const InkBounds largeSolo = FindInk(Render("<size=60>x</size>", 200.f, 100.f));
    const Image image = Render("x<size=60>x</size>", 200.f, 100.f);
    // The advance of the first glyph is where the second run begins, so this column separates the
    // two glyphs in the shared image.
    const int split = static_cast<int>(Measure("x").width);
    const InkBounds smallInk = FindInk(image, 0, split);
    const InkBounds largeInk = FindInk(image, split);
    ASSERT_TRUE(smallInk.Any() && largeInk.Any());
    // The line's baseline follows the larger font, so the small glyph drops by the difference of
    // the ascents. The 30 here must match the default font size, which the untagged "x" is drawn
    // in.
    const int ascentGap = fonts_->Get(FontStyle::Regular, 60)->ascent - fonts_->Get(FontStyle::Regular, 30)->ascent;
    EXPECT_GT(ascentGap, 20);
    EXPECT_EQ(smallInk.maxY, smallSolo.maxY + ascentGap) << "both glyphs sit on one baseline";
    EXPECT_EQ(largeInk.maxY, largeSolo.maxY);
    EXPECT_NEAR(smallInk.maxY, largeInk.maxY, 3);
}

TEST_F(TextRasterizerTest, ScaleMultipliesEverySize) {
    style_.scale = 2.f;
    // The scale applies to the style's size and to the size tag alike: 30 becomes 60 and 20
    // becomes 40, the sizes written out in the direct version below.
    const TextMetrics scaled = Measure("Scale <size=20>small</size>");
    style_.scale = 1.f;
    style_.fontSize = 60;
    const TextMetrics direct = Measure("Scale <size=40>small</size>");
    EXPECT_FLOAT_EQ(scaled.width, direct.width);
    EXPECT_FLOAT_EQ(scaled.height, direct.height);
}

TEST_F(TextRasterizerTest, PlainModeShowsTags) {
    // As markup the text is a single bold glyph; in plain mode all eight characters are drawn, so
    // more than three times the width is a modest demand.
    const float rich = Measure("<b>x</b>").width;
    style_.richText = RichTextMode::Plain;
    EXPECT_GT(Measure("<b>x</b>").width, rich * 3.f);
}

// --- Image size and clipping -----------------------------------------------------

TEST_F(TextRasterizerTest, ImageIsTheBoxClippedFromTheFullPicture) {
    style_.wrap = WrapMode::NoWrap;
    const char* text = "WWWWWWWWWW\nWWWWWWWWWW";
    const Image full = Render(text, 600.f, 200.f);
    // Fractional box sizes round up to whole pixels: 50.5 gives 51 and 20.2 gives 21.
    const Image clipped = Render(text, 50.5f, 20.2f);
    ASSERT_EQ(clipped.width, 51);
    ASSERT_EQ(clipped.height, 21);
    ASSERT_EQ(clipped.rgba.size(), 51u * 21u * 4u);
    for (int y = 0; y < clipped.height; ++y) {
        for (int x = 0; x < clipped.width; ++x) {
            for (int channel = 0; channel < 4; ++channel) {
                // The same x and y are read with different row lengths, 51 and full.width. ASSERT
                // ends the test at the first mismatch instead of reporting thousands of pixels.
                ASSERT_EQ(clipped.rgba[(static_cast<size_t>(y) * 51 + x) * 4 + channel],
                          full.rgba[(static_cast<size_t>(y) * full.width + x) * 4 + channel])
                    << "at " << x << "," << y;
            }
        }
    }
    // Looks at columns 45 to 50 only; without ink there maxY would be -1.
    EXPECT_GT(FindInk(clipped, 45).maxY, 0) << "text runs on up to the right edge";
}

TEST_F(TextRasterizerTest, EmptyTextAndEmptyBox) {
    // No text still yields an image of the box's size, fully transparent, whereas a box with a
    // zero or negative side yields an empty image.
    const Image blank = Render("", 10.5f, 4.f);
    EXPECT_EQ(blank.width, 11);
    EXPECT_EQ(blank.height, 4);
    ASSERT_EQ(blank.rgba.size(), 11u * 4u * 4u);
    EXPECT_EQ(AlphaSum(blank), 0);
    EXPECT_TRUE(Render("x", 0.f, 10.f).Empty());
    EXPECT_TRUE(Render("x", 10.f, 0.f).Empty());
    EXPECT_TRUE(Render("x", -5.f, 10.f).Empty());
}

// --- Fonts ------------------------------------------------------------------

struct FontFileCase {
    const char* name;
    bool regularMissing;
    bool boldMissing;
};

void PrintTo(const FontFileCase& c, std::ostream* out) { *out << c.name; }

class FontSetLoadTest : public ::testing::TestWithParam<FontFileCase> {};

// One of the two paths is valid in each case, so a half successful load is tested as well: the set
// must stay unloaded and hand out null even for the style whose file exists.
TEST_P(FontSetLoadTest, MissingFileFailsNamingIt) {
    const FontFileCase& c = GetParam();
    const std::string missing = ::testing::TempDir() + "no-such-font.ttf";
    const std::string regular = c.regularMissing ? missing : FontSet::DefaultRegularPath();
    const std::string bold = c.boldMissing ? missing : FontSet::DefaultBoldPath();
    FontSet fonts;
    std::string error;
    EXPECT_FALSE(fonts.Load(regular, bold, &error));
    EXPECT_NE(error.find(missing), std::string::npos) << error;
    EXPECT_FALSE(fonts.IsLoaded());
    EXPECT_EQ(fonts.Get(FontStyle::Regular, 30), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Files, FontSetLoadTest,
                         ::testing::Values(FontFileCase{"Regular", true, false}, FontFileCase{"Bold", false, true}),
                         quillet::test::CaseName{});

TEST(FontSetTest, FileThatIsNotAFontFails) {
    const std::string path = ::testing::TempDir() + "not-a-font.ttf";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // Load opens the file.
    std::ofstream(path) << "this is plain text, not a font";
    FontSet fonts;
    std::string error;
    EXPECT_FALSE(fonts.Load(path, FontSet::DefaultBoldPath(), &error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    std::remove(path.c_str());
}

TEST(FontSetTest, CachesFontsPerStyleAndSize) {
    FontSet fonts;
    std::string error;
    ASSERT_TRUE(fonts.Load(FontSet::DefaultRegularPath(), FontSet::DefaultBoldPath(), &error)) << error;
    const SizedFont* regular = fonts.Get(FontStyle::Regular, 24);
    ASSERT_NE(regular, nullptr);
    // The same pointer means the same cached entry. The entry must also stay in place while other
    // sizes are added, because regular is read again after they are.
    EXPECT_EQ(fonts.Get(FontStyle::Regular, 24), regular);
    EXPECT_NE(fonts.Get(FontStyle::Bold, 24)->font, regular->font);
    EXPECT_GT(fonts.Get(FontStyle::Regular, 48)->height, regular->height);
    // Sizes below the minimum share the minimum's entry, so 0 gives a usable font rather than
    // null.
    EXPECT_EQ(fonts.Get(FontStyle::Regular, 0), fonts.Get(FontStyle::Regular, FontSet::kMinPixelSize));
}

}  // namespace
}  // namespace platform
