// Polygon outlines on both back ends: the band lies centred on the edges, fills its corners, blends
// each pixel once where the edges meet, cuts sharp corners short, and draws nothing for shapes it
// cannot outline.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "platform/render/Renderer.h"
#include "tests/render/RenderTestUtil.h"

namespace {

using namespace render_test;
using platform::RectF;

constexpr int kSize = RendererFixture::kSize;
const Color kRedColour{1.f, 0.f, 0.f, 1.f};

class OutlineTest : public RendererFixture, public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override { Open(GetParam()); }
};

TEST_P(OutlineTest, AnUprightSquareGetsABandCentredOnItsEdges) {
    const std::vector<Vec2> square = {{10, 10}, {40, 10}, {40, 40}, {10, 40}};
    const Image image = Frame([&] { renderer->DrawOutline(square, 4.f, kRedColour); });
    // Each side's band is 4 pixels across, from 2 outside the side to 2 inside it.
    for (int along : {16, 25, 32}) {  // away from the other sides' bands
        for (const auto& [x, y] : {std::pair{9, along}, std::pair{10, along}, std::pair{39, along}, std::pair{40, along},
                                   std::pair{along, 9}, std::pair{along, 10}, std::pair{along, 39}, std::pair{along, 40}}) {
            EXPECT_EQ(PixelAt(image, x, y), kRed) << x << "," << y;
        }
        for (const auto& [x, y] : {std::pair{6, along}, std::pair{13, along}, std::pair{36, along}, std::pair{43, along},
                                   std::pair{along, 6}, std::pair{along, 13}, std::pair{along, 36}, std::pair{along, 43}}) {
            EXPECT_EQ(PixelAt(image, x, y), kBlack) << x << "," << y;
        }
    }
    // Mitred corners are filled out to the band's outer corner.
    for (const auto& [x, y] : {std::pair{9, 9}, std::pair{40, 9}, std::pair{40, 40}, std::pair{9, 40}}) {
        EXPECT_EQ(PixelAt(image, x, y), kRed) << x << "," << y;
    }
    EXPECT_EQ(PixelAt(image, 25, 25), kBlack) << "an outline, not a fill";
    EXPECT_EQ(PixelAt(image, 6, 6), kBlack);
}

TEST_P(OutlineTest, ATurnedQuadIsOutlinedAlongItsOwnSidesNotItsBoundingBox) {
    const auto corners = RotatedSquare(32, 32, 36, 0.45f);
    const std::vector<Vec2> points(corners.begin(), corners.end());
    const Image image = Frame([&] { renderer->DrawOutline(points, 4.f, kRedColour); });
    for (size_t i = 0; i < 4; ++i) {
        const Vec2 from = corners[i], to = corners[(i + 1) % 4];
        const float length = std::hypot(to.x - from.x, to.y - from.y);
        const Vec2 normal = {-(to.y - from.y) / length, (to.x - from.x) / length};
        for (float share : {0.25f, 0.5f, 0.75f}) {
            const Vec2 at = {from.x + (to.x - from.x) * share, from.y + (to.y - from.y) * share};
            EXPECT_EQ(PixelAt(image, static_cast<int>(at.x), static_cast<int>(at.y)), kRed) << "side " << i << " at " << share;
            for (float off : {-5.f, 5.f}) {
                const int x = static_cast<int>(at.x + normal.x * off), y = static_cast<int>(at.y + normal.y * off);
                EXPECT_EQ(PixelAt(image, x, y), kBlack) << "side " << i << " at " << share << ", " << off << " px off";
            }
        }
    }
    // The upright bounding box's corners stay empty.
    float left = kSize, top = kSize;
    for (const Vec2& corner : corners) {
        left = std::min(left, corner.x);
        top = std::min(top, corner.y);
    }
    EXPECT_EQ(PixelAt(image, static_cast<int>(left) + 1, static_cast<int>(top) + 1), kBlack);
}

TEST_P(OutlineTest, ATranslucentOutlineBlendsEachPixelOnceWhereItsSidesMeet) {
    // A slanted four-sided shape: the sides' quads meet at mitres of different angles. Blended twice
    // anywhere, a pixel would come out brighter than the band.
    const std::vector<Vec2> points = {{12, 8}, {54, 14}, {48, 52}, {8, 44}};
    const Image image = Frame([&] { renderer->DrawOutline(points, 6.f, Color{1.f, 1.f, 1.f, 0.5f}); });
    const Rgba band = PixelAt(image, 33, 11);  // the middle of the top side
    EXPECT_TRUE(Close(band, Rgba{128, 128, 128, 255})) << band;
    int solid = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const Rgba pixel = PixelAt(image, x, y);
            ASSERT_LE(pixel.r, band.r + 1) << "pixel " << x << "," << y;
            if (Close(pixel, band, 1)) ++solid;
        }
    }
    EXPECT_GT(solid, 4 * 35 * 5 * 8 / 10) << "most of the band drawn";
}

TEST_P(OutlineTest, TheBandsEdgesAreSoftenedByHowMuchOfAPixelTheyCover) {
    // The left side at x = 10.25: the band's outer edge at 8.25, its inner edge at 12.25.
    const std::vector<Vec2> square = {{10.25f, 10.25f}, {40.25f, 10.25f}, {40.25f, 40.25f}, {10.25f, 40.25f}};
    const Image image = Frame([&] { renderer->DrawOutline(square, 4.f, kRedColour); });
    const int y = 25;
    for (int x = 9; x <= 10; ++x) EXPECT_EQ(PixelAt(image, x, y), kRed) << x;
    EXPECT_EQ(PixelAt(image, 6, y), kBlack);
    EXPECT_EQ(PixelAt(image, 14, y), kBlack);
    auto partly = [](const Rgba& pixel) { return pixel.g == 0 && pixel.r > 20 && pixel.r < 235; };
    if (GetParam() == Mode::Headless) {
        // Each pixel as much red as the band covers of it (so does SDL's GPU renderer).
        EXPECT_TRUE(Close(PixelAt(image, 8, y), Rgba{191, 0, 0, 255})) << PixelAt(image, 8, y) << ": three quarters in";
        EXPECT_EQ(PixelAt(image, 11, y), kRed);
        EXPECT_TRUE(Close(PixelAt(image, 12, y), Rgba{64, 0, 0, 255})) << PixelAt(image, 12, y) << ": a quarter in";
        EXPECT_EQ(PixelAt(image, 7, y), kBlack);
        EXPECT_EQ(PixelAt(image, 13, y), kBlack);
    } else {
        // SDL's software renderer rounds where its shaded triangles begin by up to a pixel: a soft
        // pixel on each side, next to the band's edge.
        EXPECT_TRUE(partly(PixelAt(image, 7, y)) || partly(PixelAt(image, 8, y))) << PixelAt(image, 7, y) << PixelAt(image, 8, y);
        EXPECT_TRUE(partly(PixelAt(image, 11, y)) || partly(PixelAt(image, 12, y))) << PixelAt(image, 11, y) << PixelAt(image, 12, y);
    }
}

TEST_P(OutlineTest, ASharpCornerIsCutShortInsteadOfASpike) {
    // About 9 degrees at (24, 32): a full mitre of an 8-pixel band would reach 51 pixels to its left,
    // the cut one reaches 16.
    const std::vector<Vec2> sliver = {{24, 32}, {62, 29}, {62, 35}};
    const Image image = Frame([&] { renderer->DrawOutline(sliver, 8.f, kRedColour); });
    EXPECT_EQ(PixelAt(image, 20, 32), kRed) << "the corner is drawn past its point";
    for (int y = 24; y < 40; ++y) {
        for (int x = 0; x < 6; ++x) EXPECT_EQ(PixelAt(image, x, y), kBlack) << x << "," << y;
    }
}

TEST_P(OutlineTest, TheClipCutsAnOutline) {
    const std::vector<Vec2> square = {{10, 10}, {50, 10}, {50, 50}, {10, 50}};
    const Image image = Frame([&] {
        renderer->PushClip(RectF{0, 0, 30, kSize});
        renderer->DrawOutline(square, 4.f, kRedColour);
        renderer->PopClip();
    });
    EXPECT_EQ(PixelAt(image, 10, 30), kRed);
    EXPECT_EQ(PixelAt(image, 20, 10), kRed);
    EXPECT_EQ(PixelAt(image, 40, 10), kBlack);
    EXPECT_EQ(PixelAt(image, 50, 30), kBlack);
}

INSTANTIATE_TEST_SUITE_P(Modes, OutlineTest, ::testing::Values(Mode::Headless, Mode::Window),
                         [](const auto& info) { return std::string(ModeName(info.param)); });

// --- Shapes that draw nothing ---

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

struct NothingCase {
    const char* name;
    std::vector<Vec2> points;
    float width;
    Color colour;
};

const NothingCase kNothingCases[] = {
    {"no_points", {}, 4.f, kRedColour},
    {"two_points", {{10, 10}, {50, 50}}, 4.f, kRedColour},
    {"three_points_two_the_same", {{10, 10}, {10, 10}, {50, 50}}, 4.f, kRedColour},
    {"closing_point_repeats_the_first", {{10, 10}, {50, 50}, {10, 10}}, 4.f, kRedColour},
    {"a_point_not_a_number", {{10, 10}, {50, 10}, {kNaN, 50}}, 4.f, kRedColour},
    {"a_point_at_infinity", {{10, 10}, {50, 10}, {50, kInfinity}}, 4.f, kRedColour},
    {"width_zero", {{10, 10}, {50, 10}, {50, 50}}, 0.f, kRedColour},
    {"width_negative", {{10, 10}, {50, 10}, {50, 50}}, -3.f, kRedColour},
    {"width_not_a_number", {{10, 10}, {50, 10}, {50, 50}}, kNaN, kRedColour},
    {"width_infinite", {{10, 10}, {50, 10}, {50, 50}}, kInfinity, kRedColour},
    {"invisible_colour", {{10, 10}, {50, 10}, {50, 50}}, 4.f, Color{1.f, 0.f, 0.f, 0.f}},
};

class OutlineNothingTest : public RendererFixture, public ::testing::TestWithParam<std::tuple<Mode, NothingCase>> {
protected:
    void SetUp() override { Open(std::get<0>(GetParam())); }
};

TEST_P(OutlineNothingTest, DrawsNothing) {
    const NothingCase& c = std::get<1>(GetParam());
    const Image image = Frame([&] { renderer->DrawOutline(c.points, c.width, c.colour); });
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) ASSERT_EQ(PixelAt(image, x, y), kBlack) << "pixel " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutlineNothingTest,
                         ::testing::Combine(::testing::Values(Mode::Headless, Mode::Window), ::testing::ValuesIn(kNothingCases)),
                         [](const auto& info) {
                             return std::string(ModeName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
