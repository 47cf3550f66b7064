// How the headless renderer turns texels into pixels: texel for texel for pictures at their own size,
// bilinear (in premultiplied alpha, clamped at the edges) once a quad is scaled or rotated.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "platform/render/Renderer.h"
#include "tests/render/RenderTestUtil.h"

namespace {

using namespace render_test;
using platform::RectF;
using platform::TextureId;

constexpr int kWidth = 320;  // wide enough for rows longer than the rasteriser's blocks of columns
constexpr int kHeight = 64;

class FilteringTest : public RendererFixture, public ::testing::Test {
protected:
    void SetUp() override {
        Open(Mode::Headless);
        if (HasFatalFailure()) return;
        renderer->SetWindowSize(kWidth, kHeight);
    }
};

// Texels given along one line, laid out as a row or as a column.
enum class Axis { Horizontal, Vertical };

Image LineImage(const std::vector<Rgba>& texels, Axis axis) {
    Image image;
    image.width = axis == Axis::Horizontal ? static_cast<int>(texels.size()) : 1;
    image.height = axis == Axis::Horizontal ? 1 : static_cast<int>(texels.size());
    for (const Rgba& p : texels) {
        image.rgba.insert(image.rgba.end(), {static_cast<uint8_t>(p.r), static_cast<uint8_t>(p.g),
                                             static_cast<uint8_t>(p.b), static_cast<uint8_t>(p.a)});
    }
    return image;
}

Rgba Lerp(const Rgba& a, const Rgba& b, double t) {
    auto channel = [t](int from, int to) { return static_cast<int>(std::lround(from + (to - from) * t)); };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), channel(a.a, b.a)};
}

// What a bilinear filter gives for pixel `index` of `length` pixels showing opaque `texels`: the two
// texels around the pixel centre's place in the texture, weighted by distance, clamped at both ends.
Rgba ExpectedSample(const std::vector<Rgba>& texels, int index, int length) {
    const int count = static_cast<int>(texels.size());
    const double position =
        std::clamp((index + 0.5) * count / length - 0.5, 0.0, static_cast<double>(count - 1));
    const int near = static_cast<int>(std::floor(position));
    return Lerp(texels[near], texels[std::min(near + 1, count - 1)], position - near);
}

// --- Scaled pictures ---

struct ScaleCase {
    const char* name;
    std::vector<Rgba> texels;
    Axis axis;
    int length;  // pixels the texels are drawn across
};

void PrintTo(const ScaleCase& c, std::ostream* out) { *out << c.name; }

class ScaledLineTest : public FilteringTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(ScaledLineTest, EachPixelMixesTheTwoNearestTexels) {
    const ScaleCase& c = GetParam();
    const TextureId texture = renderer->CreateTexture(LineImage(c.texels, c.axis));
    constexpr int kLeft = 10, kTop = 5;
    const bool horizontal = c.axis == Axis::Horizontal;
    const Image image = Frame([&] {
        renderer->DrawQuad(horizontal ? RectCorners(kLeft, kTop, c.length, 1) : RectCorners(kLeft, kTop, 1, c.length),
                           Color::White(), texture);
    });
    auto along = [&](int i) { return horizontal ? PixelAt(image, kLeft + i, kTop) : PixelAt(image, kLeft, kTop + i); };
    for (int i = 0; i < c.length; ++i) {
        const Rgba expected = ExpectedSample(c.texels, i, c.length);
        ASSERT_TRUE(Close(along(i), expected)) << "pixel " << i << ": " << along(i) << ", expected " << expected;
    }
    EXPECT_EQ(along(-1), kBlack);
    EXPECT_EQ(along(c.length), kBlack);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScaledLineTest,
    ::testing::Values(
        // Two texels across 100 pixels: pure at the ends, a gradient between the texel centres.
        ScaleCase{"stretched_red_to_blue", {kRed, kBlue}, Axis::Horizontal, 100},
        ScaleCase{"stretched_down", {kGreen, kBlack, kWhite}, Axis::Vertical, 50},
        // Shown smaller, as a thumbnail is: stripes blend instead of dropping whole texels.
        ScaleCase{"shrunk_stripes", {kRed, kBlue, kRed, kBlue, kRed, kBlue, kRed, kBlue}, Axis::Horizontal, 5},
        ScaleCase{"shrunk_past_two_texels_a_pixel",
                  {kRed, kGreen, kBlue, kWhite, kBlack, kRed, kGreen, kBlue, kWhite, kBlack, kRed, kGreen},
                  Axis::Horizontal, 5},
        ScaleCase{"slightly_enlarged", {kRed, kGreen, kBlue, kWhite, kBlack}, Axis::Horizontal, 6},
        ScaleCase{"wide", {kRed, kGreen, kBlue}, Axis::Horizontal, 300}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilteringTest, StretchedGradientIsPureAtTheEndsAndMixedInTheMiddle) {
    const TextureId texture = renderer->CreateTexture(MakeImage(2, 1, {kRed, kBlue}));
    const Image image = Frame([&] { renderer->DrawQuad(RectCorners(10, 5, 100, 1), Color::White(), texture); });
    EXPECT_EQ(PixelAt(image, 10, 5), kRed);
    EXPECT_EQ(PixelAt(image, 109, 5), kBlue);
    const Rgba middle = PixelAt(image, 60, 5);
    EXPECT_GT(middle.r, 100) << middle;
    EXPECT_GT(middle.b, 100) << middle;
    EXPECT_EQ(PixelAt(image, 9, 5), kBlack);
    EXPECT_EQ(PixelAt(image, 110, 5), kBlack);
}

// --- Pictures at their own size ---

struct NativeCase {
    const char* name;
    float left, top;
    float width, height;  // the texture's size, give or take what still counts as the same
    float skew;           // vertical offset of the right-hand corners
    RectF uv;
};

void PrintTo(const NativeCase& c, std::ostream* out) { *out << c.name; }

class NativeSizeTest : public FilteringTest, public ::testing::WithParamInterface<NativeCase> {};

TEST_P(NativeSizeTest, EveryPixelIsItsTexel) {
    const NativeCase& c = GetParam();
    constexpr int kTextureWidth = 13, kTextureHeight = 7;
    Image picture;
    picture.width = kTextureWidth;
    picture.height = kTextureHeight;
    for (int y = 0; y < kTextureHeight; ++y) {
        for (int x = 0; x < kTextureWidth; ++x) {
            picture.rgba.insert(picture.rgba.end(), {static_cast<uint8_t>(x * 19 + 7), static_cast<uint8_t>(y * 37 + 3),
                                                     static_cast<uint8_t>((x * y * 29) % 256), 255});
        }
    }
    const TextureId texture = renderer->CreateTexture(picture);
    std::array<Vec2, 4> corners = RectCorners(c.left, c.top, c.width, c.height);
    corners[1].y += c.skew;
    corners[2].y += c.skew;
    const Image image = Frame([&] { renderer->DrawQuad(corners, Color::White(), texture, c.uv); });

    const bool mirrored = c.uv.w < 0;
    const int left = static_cast<int>(std::lround(c.left)), top = static_cast<int>(std::lround(c.top));
    for (int y = 0; y < kTextureHeight; ++y) {
        for (int x = 0; x < kTextureWidth; ++x) {
            const Rgba texel = PixelAt(picture, mirrored ? kTextureWidth - 1 - x : x, y);
            ASSERT_EQ(PixelAt(image, left + x, top + y), texel) << "texel " << x << "," << y;
        }
    }
    EXPECT_EQ(PixelAt(image, left - 1, top), kBlack);
    EXPECT_EQ(PixelAt(image, left + kTextureWidth, top), kBlack);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NativeSizeTest,
    ::testing::Values(NativeCase{"whole_pixels", 5, 3, 13, 7, 0, {0, 0, 1, 1}},
                      NativeCase{"fractional_position", 20.4f, 9.3f, 13, 7, 0, {0, 0, 1, 1}},
                      NativeCase{"within_tolerance", 40, 30, 13.005f, 6.996f, 0.0004f, {0, 0, 1, 1}},
                      NativeCase{"mirrored", 60, 40, 13, 7, 0, {1, 0, -1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Transparent texels ---

enum class Placement { Stretched, Rotated };

class TransparentEdgeTest : public FilteringTest, public ::testing::WithParamInterface<Placement> {};

TEST_P(TransparentEdgeTest, EdgeKeepsTheOpaqueColourWithoutAFringe) {
    // The transparent texel's hidden colour (blue) and its darkness must not leak into the edge.
    const TextureId texture = renderer->CreateTexture(MakeImage(2, 1, {kRed, Rgba{0, 0, 255, 0}}));
    const auto corners = GetParam() == Placement::Stretched ? RectCorners(10, 20, 100, 20)
                                                            : RotatedSquare(64, 32, 40, 0.3f);
    const Image image = Frame([&] { renderer->DrawQuad(corners, Color::White(), texture); }, Color::White());
    // Red at coverage c over white is (255, 255 (1 - c), 255 (1 - c)) everywhere.
    bool softEdge = false;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgba p = PixelAt(image, x, y);
            ASSERT_GE(p.r, 254) << "pixel " << x << "," << y << ": " << p;
            ASSERT_LE(std::abs(p.g - p.b), 1) << "pixel " << x << "," << y << ": " << p;
            softEdge = softEdge || (p.g > 60 && p.g < 195);
        }
    }
    EXPECT_TRUE(softEdge) << "no partly covered pixels between the two texels";
}

INSTANTIATE_TEST_SUITE_P(Placements, TransparentEdgeTest, ::testing::Values(Placement::Stretched, Placement::Rotated),
                         [](const auto& info) {
                             return std::string(info.param == Placement::Stretched ? "stretched" : "rotated");
                         });

// --- Rotated quads ---

TEST_F(FilteringTest, RotatedQuadBlendsAcrossTexelEdges) {
    // Two by two texels on a 40-pixel square: each texel covers 20 pixels, so their shared edges run
    // through the middle of the quad.
    const TextureId texture = renderer->CreateTexture(MakeImage(2, 2, {kWhite, kBlack, kBlack, kWhite}));
    constexpr float kCentreX = 64, kCentreY = 32, kAngle = 0.5f;
    const Image image = Frame([&] {
        renderer->DrawQuad(RotatedSquare(kCentreX, kCentreY, 40, kAngle), Color::White(), texture);
    }, Color{1.f, 0.f, 0.f, 1.f});
    // The pixel whose centre is nearest a point given in the square's own coordinates.
    auto pixelAt = [&](float localX, float localY) {
        const float x = kCentreX + localX * std::cos(kAngle) - localY * std::sin(kAngle);
        const float y = kCentreY + localX * std::sin(kAngle) + localY * std::cos(kAngle);
        return PixelAt(image, static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
    };
    // Near the corners, clamped at the texture's edge: the texel itself.
    EXPECT_EQ(pixelAt(-15, -15), kWhite);
    EXPECT_EQ(pixelAt(15, -15), kBlack);
    EXPECT_EQ(pixelAt(15, 15), kWhite);
    // On the edges between texels, and where all four meet: an even grey.
    for (const auto& [localX, localY] : {std::array{0.f, -15.f}, std::array{15.f, 0.f}, std::array{0.f, 0.f}}) {
        const Rgba p = pixelAt(localX, localY);
        EXPECT_TRUE(Close(p, Rgba{128, 128, 128, 255}, 12)) << localX << "," << localY << ": " << p;
    }
}

}  // namespace
