// Drawing checked pixel by pixel, on both back ends: the headless CPU rasteriser and the SDL renderer
// behind a window (SDL's software renderer on the dummy video driver).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <tuple>

#include "platform/render/Renderer.h"
#include "tests/render/RenderTestUtil.h"

namespace {

using namespace render_test;
using platform::RectF;
using platform::TextureId;

// Draws small frames through a real renderer and compares chosen pixels of the finished image with
// values worked out by hand. SetUp opens a renderer for the mode in the test parameter, then the
// body creates textures, passes its draw calls as a lambda to Frame, and checks the returned image
// with PixelAt. Frame brackets the lambda with BeginFrame and EndFrame, so clips and quads take
// effect inside it, while textures are created and updated outside. Opaque results are mostly
// compared exactly, and blended ones through Close, which allows for rounding. Suites take either
// a mode alone or a mode combined with a table of cases, so both back ends must meet the same
// expectations.
constexpr int kSize = RendererFixture::kSize;
// One list for every suite in this file, so a mode added here reaches all of them, including the
// combined ones.
const auto kModes = ::testing::Values(Mode::Headless, Mode::Window);

class DrawingTest : public RendererFixture, public ::testing::TestWithParam<Mode> {
protected:
    // Open reports failure with a fatal assertion, and GoogleTest skips the test body after a
    // fatal failure in SetUp. That is why the tests use renderer without checking it for null.
    void SetUp() override { Open(GetParam()); }
};

std::string ModeParamName(const ::testing::TestParamInfo<Mode>& info) { return ModeName(info.param); }

// --- Solid quads ---

struct SolidCase {
    // Becomes the end of the test's name, so it must be unique in its table and hold only letters,
    // digits and underscores.
    const char* name;
    RectF rect;                    // as passed to DrawQuad
    int left, top, right, bottom;  // pixels expected to be covered: [left, right) x [top, bottom)
};

class SolidQuadTest : public RendererFixture, public ::testing::TestWithParam<std::tuple<Mode, SolidCase>> {
protected:
    void SetUp() override { Open(std::get<0>(GetParam())); }
};

// A pixel counts as covered when its centre, at x + 0.5 and y + 0.5, lies inside the rectangle.
// The whole screen is scanned, so a stray pixel far from the quad fails as surely as a missing
// one.
TEST_P(SolidQuadTest, CoversExactlyThePixelsWhoseCentresAreInside) {
    const SolidCase& c = std::get<1>(GetParam());
    const Image image = Frame([&] {
        renderer->DrawQuad(RectCorners(c.rect.x, c.rect.y, c.rect.w, c.rect.h), Color{1.f, 0.f, 0.f, 1.f});
    });
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
            // ASSERT stops at the first wrong pixel; with EXPECT one shifted quad could print
            // thousands of messages.
            ASSERT_EQ(PixelAt(image, x, y), inside ? kRed : kBlack) << "pixel " << x << "," << y;
        }
    }
}

// Worked example for fractional_edges: x runs from 10.6 to 21.2, so centre 10.5 is out, 11.5 is
// the first in and 20.5 the last, giving [11, 21). In y, 3.2 to 7.8 takes in centres 3.5 to 7.5,
// giving [3, 8). The thin quad spans 5 to 5.4 and reaches no centre, so its expected range is
// empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, SolidQuadTest,
    ::testing::Combine(kModes, ::testing::Values(SolidCase{"whole_pixels", {10, 20, 15, 5}, 10, 20, 25, 25},
                                                 SolidCase{"fractional_edges", {10.6f, 3.2f, 10.6f, 4.6f}, 11, 3, 21, 8},
                                                 SolidCase{"partly_off_screen", {-8, 60, 16, 20}, 0, 60, 8, 64},
                                                 SolidCase{"thinner_than_half_a_pixel", {5, 5, 0.4f, 10}, 0, 0, 0, 0})),
    [](const auto& info) {
        return std::string(ModeName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
    });

// --- Textures ---

TEST_P(DrawingTest, TextureKeepsItsColoursAndChannelOrder) {
    // Three different channel values, so swapping red and blue would show; pure green or white
    // could not reveal that.
    const Rgba odd{10, 20, 30, 255};
    const TextureId texture = renderer->CreateTexture(BlockImage(8, kRed, kGreen, kBlue, odd));
    ASSERT_NE(texture, 0u);
    // The extra parentheses are needed because the preprocessor would otherwise split the macro
    // argument at the comma inside the braces.
    EXPECT_EQ(renderer->TextureSize(texture), (Vec2{16.f, 16.f}));

    const Image image = Frame([&] {
        renderer->DrawQuad(RectCorners(0, 0, 16, 16), Color::White(), texture);    // as is
        renderer->DrawQuad(RectCorners(20, 20, 32, 32), Color::White(), texture);  // stretched twice
    });
    // In the stretched copy each block is 16 pixels wide, with the boundary at 36. Pixel 26
    // samples texel position (26.5 - 20) / 2 = 3.25 and pixel 45 samples 12.75, both well inside a
    // block, so filtering cannot mix colours. Pixel 18 lies in the gap between the two quads.
    for (const auto& [x, y, expected] : {std::tuple{0, 0, kRed}, std::tuple{15, 0, kGreen}, std::tuple{0, 15, kBlue},
                                         std::tuple{15, 15, odd}, std::tuple{26, 26, kRed}, std::tuple{45, 26, kGreen},
                                         std::tuple{26, 45, kBlue}, std::tuple{45, 45, odd}, std::tuple{18, 18, kBlack}}) {
        EXPECT_EQ(PixelAt(image, x, y), expected) << x << "," << y;
    }
}

TEST_P(DrawingTest, StretchedTextureCutByTheScreenEdgeKeepsItsPlace) {
    // Each texel spans 10 pixels, so red covers x from -10 to 0, entirely off screen, and green
    // covers 0 to 10. Cutting the quad at the edge must also move the start of the sampled part,
    // or red would come back into view.
    const TextureId texture = renderer->CreateTexture(MakeImage(2, 1, {kRed, kGreen}));
    const Image image =
        Frame([&] { renderer->DrawQuad(RectCorners(-10, 0, 20, 10), Color::White(), texture); });  // left half off
    EXPECT_EQ(PixelAt(image, 5, 5), kGreen);
    EXPECT_EQ(PixelAt(image, 9, 5), kGreen);
    EXPECT_EQ(PixelAt(image, 10, 5), kBlack);
}

TEST_P(DrawingTest, TintMultipliesTextureColour) {
    const TextureId texture = renderer->CreateTexture(SolidImage(4, 4, Rgba{200, 100, 255, 255}));
    const Image image =
        Frame([&] { renderer->DrawQuad(RectCorners(0, 0, 8, 8), Color{0.5f, 1.f, 0.f, 1.f}, texture); });
    // Per channel: 200 * 0.5 = 100, 100 * 1 = 100 and 255 * 0 = 0.
    EXPECT_TRUE(Close(PixelAt(image, 3, 3), Rgba{100, 100, 0, 255})) << PixelAt(image, 3, 3);
}

TEST_P(DrawingTest, UvSelectsPartOfTheTexture) {
    const TextureId texture = renderer->CreateTexture(BlockImage(8, kRed, kGreen, kBlue, kWhite));
    const Image image = Frame([&] {
        // The last rectangle is in fractions of the texture: x from 0.5 to 1 and y from 0 to 0.5
        // is the top-right block, stretched from 8 to 16 pixels.
        renderer->DrawQuad(RectCorners(0, 0, 16, 16), Color::White(), texture, RectF{0.5f, 0.f, 0.5f, 0.5f});
    });
    // The outermost pixels may pick up a neighbouring block under linear filtering; the inside may not.
    EXPECT_EQ(PixelAt(image, 2, 2), kGreen);
    EXPECT_EQ(PixelAt(image, 13, 13), kGreen);
    EXPECT_EQ(PixelAt(image, 16, 8), kBlack);
}

TEST_P(DrawingTest, MirroredUvFlipsTheTexture) {
    const TextureId texture = renderer->CreateTexture(BlockImage(8, kRed, kGreen, kRed, kGreen));
    const Image image = Frame([&] {
        // A negative width makes the horizontal coordinate run from 1 down to 0. Pixel 4 samples 1
        // - 4.5 / 32, about 0.86, in the green right half; pixel 27 samples about 0.14, in the red
        // left half.
        renderer->DrawQuad(RectCorners(0, 0, 32, 16), Color::White(), texture, RectF{1.f, 0.f, -1.f, 1.f});
    });
    EXPECT_EQ(PixelAt(image, 4, 8), kGreen);
    EXPECT_EQ(PixelAt(image, 27, 8), kRed);
}

TEST_P(DrawingTest, UpdateTextureWithANewSize) {
    const TextureId texture = renderer->CreateTexture(SolidImage(2, 2, kRed));
    // The id stays valid although the size changes from 2x2 to 4x1; callers need not create a new
    // texture.
    renderer->UpdateTexture(texture, MakeImage(4, 1, {kGreen, kGreen, kBlue, kBlue}));
    EXPECT_EQ(renderer->TextureSize(texture), (Vec2{4.f, 1.f}));

    // Four texels over 40 pixels give 10 pixels each, so x = 5 is in the first texel and x = 35 in
    // the last.
    const Image image = Frame([&] { renderer->DrawQuad(RectCorners(0, 0, 40, 10), Color::White(), texture); });
    EXPECT_EQ(PixelAt(image, 5, 5), kGreen);
    EXPECT_EQ(PixelAt(image, 35, 5), kBlue);

    // Same size again: contents replaced in place, here by fully transparent pixels.
    renderer->UpdateTexture(texture, SolidImage(4, 1, Rgba{255, 255, 255, 0}));
    const Image cleared = Frame([&] { renderer->DrawQuad(RectCorners(0, 0, 40, 10), Color::White(), texture); });
    // The texels are white with zero alpha, so white here would mean that the update did not bring
    // blending with it.
    EXPECT_EQ(PixelAt(cleared, 5, 5), kBlack);
}

TEST_P(DrawingTest, BadTextureInputIsRefused) {
    EXPECT_EQ(renderer->CreateTexture(Image{}), 0u);
    Image truncated = SolidImage(4, 4, kRed);
    // A 4x4 image needs 64 bytes. With 8 left, the size fields promise more than the buffer holds,
    // and copying by them would read past its end.
    truncated.rgba.resize(8);
    EXPECT_EQ(renderer->CreateTexture(truncated), 0u);

    const TextureId texture = renderer->CreateTexture(SolidImage(2, 2, kRed));
    renderer->UpdateTexture(texture, Image{});  // ignored, keeps the old pixels
    EXPECT_EQ(renderer->TextureSize(texture), (Vec2{2.f, 2.f}));
}

TEST_P(DrawingTest, DestroyedTextureIsGoneAndItsIdNotReused) {
    const TextureId first = renderer->CreateTexture(SolidImage(2, 2, kRed));
    renderer->DestroyTexture(first);
    EXPECT_EQ(renderer->TextureSize(first), (Vec2{0.f, 0.f}));
    // Created straight after the destroy, when handing out the freed id again would be most
    // tempting. A stale id must not come to mean another texture.
    const TextureId second = renderer->CreateTexture(SolidImage(2, 2, kGreen));
    EXPECT_NE(second, first);

    const Image image = Frame([&] { renderer->DrawQuad(RectCorners(0, 0, 10, 10), Color::White(), first); });
    // Black rules out two fallbacks: green would mean the second texture was drawn, and white
    // would mean the dead id was treated as an untextured quad.
    EXPECT_EQ(PixelAt(image, 5, 5), kBlack);
}

// --- Blending ---

enum class QuadKind { Plain, Textured, RotatedPlain, RotatedTextured };

// Over opaque black the result is 255 times the texel alpha times the tint alpha, while the
// frame's own alpha stays 255.
struct BlendCase {
    const char* name;
    QuadKind kind;
    Rgba texel;  // texture colour where textured
    float tintAlpha;
    Rgba expected;  // drawn white over black
};

class BlendTest : public RendererFixture, public ::testing::TestWithParam<std::tuple<Mode, BlendCase>> {
protected:
    void SetUp() override { Open(std::get<0>(GetParam())); }
};

TEST_P(BlendTest, StraightAlphaBlendsOverTheClearColour) {
    const BlendCase& c = std::get<1>(GetParam());
    const bool textured = c.kind == QuadKind::Textured || c.kind == QuadKind::RotatedTextured;
    const bool rotated = c.kind == QuadKind::RotatedPlain || c.kind == QuadKind::RotatedTextured;
    // Id 0 stands for no texture, so the quad is filled with the tint alone.
    const TextureId texture = textured ? renderer->CreateTexture(SolidImage(4, 4, c.texel)) : 0;
    // 30 pixels wide, so rows also end in pixels that do not fill a whole group of four.
    const auto corners = rotated ? RotatedSquare(32, 32, 30, 0.3f) : RectCorners(17, 17, 30, 30);
    const Image image = Frame([&] { renderer->DrawQuad(corners, Color{1.f, 1.f, 1.f, c.tintAlpha}, texture); });
    EXPECT_TRUE(Close(PixelAt(image, 32, 32), c.expected)) << PixelAt(image, 32, 32);
    // Turned by 0.3 radians, the square no longer covers the corner pixel (17, 46), so these
    // checks hold for the upright quad only.
    if (!rotated) {
        // The quad covers 17 to 46, and 30 = 7 * 4 + 2, so column 46 belongs to the leftover pair.
        // It must match the centre exactly, without tolerance.
        EXPECT_EQ(PixelAt(image, 46, 32), PixelAt(image, 32, 32));
        EXPECT_EQ(PixelAt(image, 17, 46), PixelAt(image, 32, 32));
    }
}

// textured_both_halves shows that the two alphas multiply: 128 / 255 * 0.5 is about 0.25, and 255
// times that is 64. Using only one of them would give 128.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlendTest,
    ::testing::Combine(
        kModes,
        ::testing::Values(
            BlendCase{"plain_half", QuadKind::Plain, {}, 0.5f, {128, 128, 128, 255}},
            BlendCase{"textured_half_tint", QuadKind::Textured, kWhite, 0.5f, {128, 128, 128, 255}},
            BlendCase{"textured_half_texel", QuadKind::Textured, {255, 255, 255, 128}, 1.f, {128, 128, 128, 255}},
            BlendCase{"textured_both_halves", QuadKind::Textured, {255, 255, 255, 128}, 0.5f, {64, 64, 64, 255}},
            BlendCase{"rotated_plain_half", QuadKind::RotatedPlain, {}, 0.5f, {128, 128, 128, 255}},
            BlendCase{"rotated_textured_half", QuadKind::RotatedTextured, kWhite, 0.5f, {128, 128, 128, 255}},
            BlendCase{"invisible", QuadKind::Plain, {}, 0.f, kBlack})),
    [](const auto& info) {
        return std::string(ModeName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
    });

TEST_P(DrawingTest, TranslucentBlendOverTranslucentClearKeepsStraightAlpha) {
    // Half-transparent red over transparent black: the colour stays half red, the alpha becomes a half.
    const Image image =
        Frame([&] { renderer->DrawQuad(RectCorners(0, 0, 8, 8), Color{1.f, 0.f, 0.f, 0.5f}); }, Color::Clear());
    // Red is 255 * 0.5 + 0 * 0.5, about 128, and alpha is 0.5 + 0 * 0.5, also about 128.
    // Multiplying the source alpha by itself would leave only 64.
    EXPECT_TRUE(Close(PixelAt(image, 4, 4), Rgba{128, 0, 0, 128})) << PixelAt(image, 4, 4);
}

// --- Rotation ---

class RotatedQuadTest : public RendererFixture, public ::testing::TestWithParam<std::tuple<Mode, QuadKind>> {
protected:
    void SetUp() override { Open(std::get<0>(GetParam())); }
};

// The textured variant multiplies a red texel by a red tint, which is still red, so both kinds
// share the same expectations.
TEST_P(RotatedQuadTest, DiamondCoversCentreButNotBoundingBoxCorners) {
    const TextureId texture =
        std::get<1>(GetParam()) == QuadKind::RotatedTextured ? renderer->CreateTexture(SolidImage(8, 8, kRed)) : 0;
    const float side = 40.f;
    const auto corners = RotatedSquare(32, 32, side, std::numbers::pi_v<float> / 4.f);
    const Image image = Frame([&] { renderer->DrawQuad(corners, Color{1.f, 0.f, 0.f, 1.f}, texture); });

    // 40 / sqrt(2) is 28.28, cut to 28. A point is inside the diamond when its horizontal and
    // vertical distances from the centre add up to less than 28.28. Pixel (57, 32) gives 25.5 +
    // 0.5 = 26, inside; the corner probe (6, 6) gives 25.5 + 25.5 = 51, far outside.
    const int reach = static_cast<int>(side / std::sqrt(2.f));  // half the diagonal: the box's half side
    EXPECT_EQ(PixelAt(image, 32, 32), kRed);
    // Along the axes the diamond reaches almost to the bounding box edge...
    EXPECT_EQ(PixelAt(image, 32 + reach - 3, 32), kRed);
    EXPECT_EQ(PixelAt(image, 32, 32 - reach + 3), kRed);
    // ...while the box's corners stay empty.
    for (const auto& [x, y] : {std::pair{32 - reach + 2, 32 - reach + 2}, std::pair{32 + reach - 2, 32 - reach + 2},
                               std::pair{32 + reach - 2, 32 + reach - 2}, std::pair{32 - reach + 2, 32 + reach - 2}}) {
        EXPECT_EQ(PixelAt(image, x, y), kBlack) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RotatedQuadTest,
                         ::testing::Combine(kModes, ::testing::Values(QuadKind::RotatedPlain, QuadKind::RotatedTextured)),
                         [](const auto& info) {
                             // Only two kinds are instantiated, so everything but RotatedPlain is
                             // named textured. A third kind would need its own suffix, since
                             // duplicate test names are rejected.
                             return std::string(ModeName(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) == QuadKind::RotatedPlain ? "_plain" : "_textured");
                         });

TEST_P(DrawingTest, TranslucentQuadOnTheTrianglePathBlendsEachPixelOnce) {
    // Turned a quarter (corners start at the top right), so it takes the two-triangle path; pixel
    // centres lie exactly on the shared diagonal and must be neither skipped nor blended twice.
    const std::array<Vec2, 4> corners = {Vec2{30, 10}, Vec2{30, 30}, Vec2{10, 30}, Vec2{10, 10}};
    const Image image = Frame([&] { renderer->DrawQuad(corners, Color{1.f, 1.f, 1.f, 0.5f}); });
    const Rgba inside = PixelAt(image, 15, 15);
    // Checked against the absolute value first, because the loop below only compares pixels with
    // this one. One blend gives about 128, two would give about 191, and a skipped pixel stays 0.
    EXPECT_TRUE(Close(inside, Rgba{128, 128, 128, 255})) << inside;
    for (int y = 10; y < 30; ++y) {
        for (int x = 10; x < 30; ++x) ASSERT_EQ(PixelAt(image, x, y), inside) << "pixel " << x << "," << y;
    }
    // Columns 9 and 30 are the first ones outside: the triangle path keeps the same half-open
    // edges as upright quads.
    EXPECT_EQ(PixelAt(image, 9, 20), kBlack);
    EXPECT_EQ(PixelAt(image, 30, 20), kBlack);
}

// --- Clipping ---

TEST_P(DrawingTest, ClipStopsDrawingOutsideIt) {
    const Image image = Frame([&] {
        // The clip covers x and y in [10, 30), so 29 is the last pixel drawn and 30 the first left
        // alone.
        renderer->PushClip(RectF{10, 10, 20, 20});
        renderer->DrawQuad(RectCorners(0, 0, kSize, kSize), Color{1.f, 0.f, 0.f, 1.f});
        renderer->PopClip();
    });
    EXPECT_EQ(PixelAt(image, 10, 10), kRed);
    EXPECT_EQ(PixelAt(image, 29, 29), kRed);
    EXPECT_EQ(PixelAt(image, 9, 15), kBlack);
    EXPECT_EQ(PixelAt(image, 30, 15), kBlack);
    EXPECT_EQ(PixelAt(image, 15, 30), kBlack);
}

TEST_P(DrawingTest, NestedClipsIntersectAndPopRestores) {
    const TextureId texture = renderer->CreateTexture(SolidImage(4, 4, kWhite));
    const Image image = Frame([&] {
        renderer->PushClip(RectF{10, 10, 20, 20});
        renderer->PushClip(RectF{20, 0, 40, 40});
        // Rotated so the clip is checked on the triangle path too.
        renderer->DrawQuad(RotatedSquare(32, 32, 200, 0.2f), Color{1.f, 0.f, 0.f, 1.f});
        renderer->DrawQuad(RectCorners(0, 12, kSize, 2), Color::White(), texture);
        renderer->PopClip();
        // Drawn with only the outer clip in force, so the green strip should span x in [10, 30),
        // wider than the red area above it.
        renderer->DrawQuad(RectCorners(0, 25, kSize, 2), Color{0.f, 1.f, 0.f, 1.f});
        renderer->PopClip();
        // Drawn with the stack empty again, so the blue strip must reach both screen edges.
        renderer->DrawQuad(RectCorners(0, 50, kSize, 2), Color{0.f, 0.f, 1.f, 1.f});
    });
    // Both clips: x in [20, 30), y in [10, 30).
    EXPECT_EQ(PixelAt(image, 20, 10), kRed);
    EXPECT_EQ(PixelAt(image, 29, 20), kRed);
    EXPECT_EQ(PixelAt(image, 15, 20), kBlack);  // inside the outer clip only
    EXPECT_EQ(PixelAt(image, 35, 20), kBlack);  // inside the inner clip only
    EXPECT_EQ(PixelAt(image, 25, 12), kWhite);  // textured draws are clipped as well
    EXPECT_EQ(PixelAt(image, 15, 12), kBlack);
    // Outer clip again after the first pop.
    EXPECT_EQ(PixelAt(image, 12, 25), kGreen);
    EXPECT_EQ(PixelAt(image, 5, 25), kBlack);
    // No clip after the second.
    EXPECT_EQ(PixelAt(image, 0, 50), kBlue);
    EXPECT_EQ(PixelAt(image, 63, 51), kBlue);
}

TEST_P(DrawingTest, DisjointNestedClipsDrawNothing) {
    const Image image = Frame([&] {
        renderer->PushClip(RectF{0, 0, 10, 10});
        // The two clips share no pixel, and the intersection must stay empty; a negative size
        // mistaken for no clip would let the quads through. Neither clip is popped, which relies
        // on the stack being reset for each frame.
        renderer->PushClip(RectF{30, 30, 10, 10});
        renderer->DrawQuad(RectCorners(0, 0, kSize, kSize), Color{1.f, 0.f, 0.f, 1.f});
        renderer->DrawQuad(RotatedSquare(32, 32, 200, 0.2f), Color{1.f, 0.f, 0.f, 1.f});
    });
    // One point inside each clip and one between them, so using either clip alone, or the box
    // around both, would show.
    for (const auto& [x, y] : {std::pair{5, 5}, std::pair{35, 35}, std::pair{20, 20}}) {
        EXPECT_EQ(PixelAt(image, x, y), kBlack) << x << "," << y;
    }
}

TEST_P(DrawingTest, ClipStackIsResetEachFrame) {
    Frame([&] { renderer->PushClip(RectF{0, 0, 1, 1}); });  // left pushed on purpose
    const Image image =
        Frame([&] { renderer->DrawQuad(RectCorners(0, 0, kSize, kSize), Color{1.f, 0.f, 0.f, 1.f}); });
    // Pixel (40, 40) is outside the leftover 1x1 clip, so it turns red only if that clip did not
    // carry over.
    EXPECT_EQ(PixelAt(image, 40, 40), kRed);
}

// --- Frames and read-back ---

TEST_P(DrawingTest, ReadPixelsGivesTheLastFinishedFrame) {
    Image image;
    EXPECT_FALSE(renderer->ReadPixels(&image));  // nothing finished yet

    Frame([] {}, Color{1.f, 0.f, 0.f, 1.f});
    // The frame is opened by hand because Frame would also finish it, and this test has to read
    // while it is still in progress.
    renderer->BeginFrame(Color{0.f, 0.f, 1.f, 1.f});
    renderer->PushClip(RectF{0, 0, 8, 8});
    ASSERT_TRUE(renderer->ReadPixels(&image));
    EXPECT_EQ(PixelAt(image, 20, 20), kRed);  // not the half-drawn blue frame

    // Reading mid-frame must not disturb the frame in progress or its clip.
    renderer->DrawQuad(RectCorners(0, 0, kSize, kSize), Color{0.f, 1.f, 0.f, 1.f});
    renderer->EndFrame();
    ASSERT_TRUE(renderer->ReadPixels(&image));
    EXPECT_EQ(PixelAt(image, 4, 4), kGreen);
    // Green at (4, 4) shows that drawing still reached the frame after the read. Blue at (20, 20)
    // shows that the 8x8 clip survived; had the read dropped it, the green quad would cover this
    // pixel too.
    EXPECT_EQ(PixelAt(image, 20, 20), kBlue);
}

TEST_P(DrawingTest, DrawingOutsideAFrameIsIgnored) {
    // An empty finished frame comes first, because ReadPixels fails until one exists. The stray
    // quad must not alter that stored black frame.
    Frame([] {});
    renderer->DrawQuad(RectCorners(0, 0, kSize, kSize), Color{1.f, 0.f, 0.f, 1.f});
    Image image;
    ASSERT_TRUE(renderer->ReadPixels(&image));
    EXPECT_EQ(PixelAt(image, 5, 5), kBlack);
}

TEST_P(DrawingTest, ClearColourAlphaReachesThePixels) {
    const Image image = Frame([] {}, Color{0.f, 1.f, 0.f, 0.f});
    // Green stays at 255 although alpha is 0, so the clear colour is stored as given and not
    // multiplied by its alpha.
    EXPECT_EQ(PixelAt(image, 0, 0), (Rgba{0, 255, 0, 0}));
}

// Runs each DrawingTest case once per mode; without an instantiation none of those bodies would
// run.
INSTANTIATE_TEST_SUITE_P(Modes, DrawingTest, kModes, ModeParamName);

}  // namespace
