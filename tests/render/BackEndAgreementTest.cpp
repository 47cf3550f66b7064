// The two back ends draw the same scene to the same pixels, to within blending rounding: what a test
// or an automation screenshot sees headless is what the window shows. Unrotated quads and pictures at
// their own size must agree everywhere; turned quads and scaled pictures away from their edges, where
// each back end's own coverage and filter rounding differ (FilteringTest pins down the headless one).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

#include "platform/render/Renderer.h"
#include "tests/render/RenderTestUtil.h"

namespace {

using namespace render_test;
using platform::RectF;
using platform::Renderer;
using platform::TextureId;

constexpr int kSize = RendererFixture::kSize;
constexpr int kTolerance = 2;  // per channel; the two blend with different rounding

// A scene draws itself on a renderer, making its textures first.
struct Scene {
    const char* name;
    std::function<void(Renderer&)> draw;
};

Image SoftEdgedPicture() {
    // 8 x 8 with a translucent border and a translucent middle, opaque elsewhere.
    Image image = BlockImage(4, kRed, kGreen, kBlue, Rgba{200, 150, 50, 255});
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            if (x == 0 || y == 0 || x == 7 || y == 7 || (x >= 3 && x <= 4 && y >= 3 && y <= 4)) {
                image.rgba[(static_cast<size_t>(y) * 8 + x) * 4 + 3] = 100;
            }
        }
    }
    return image;
}

const Scene kScenes[] = {
    {"filled_rects",
     [](Renderer& r) {
         r.DrawQuad(RectCorners(4, 4, 40, 20), Color{0.2f, 0.6f, 0.9f, 1.f});
         r.DrawQuad(RectCorners(20.4f, 10.6f, 30.2f, 30.3f), Color{1.f, 0.5f, 0.f, 0.6f});  // fractional, translucent
     }},
    {"textured_quads",
     [](Renderer& r) {
         const TextureId picture = r.CreateTexture(SoftEdgedPicture());
         r.DrawQuad(RectCorners(2, 2, 8, 8), Color::White(), picture);                     // its own size
         r.DrawQuad(RectCorners(14, 2, 8, 8), Color{1.f, 0.5f, 1.f, 0.7f}, picture);       // tinted, translucent
         r.DrawQuad(RectCorners(2, 14, 4, 4), Color::White(), picture, RectF{0.5f, 0.f, 0.5f, 0.5f});  // a part
         const TextureId blocks = r.CreateTexture(BlockImage(8, kRed, kGreen, kBlue, kWhite));
         r.DrawQuad(RectCorners(30, 30, 16, 16), Color{1.f, 1.f, 1.f, 0.5f}, blocks);
     }},
    {"clips",
     [](Renderer& r) {
         const TextureId blocks = r.CreateTexture(BlockImage(8, kRed, kGreen, kBlue, kWhite));
         r.PushClip(RectF{8.5f, 6, 30, 40});
         r.DrawQuad(RectCorners(0, 0, kSize, kSize), Color{0.f, 0.4f, 0.f, 1.f});
         r.PushClip(RectF{20, 0, 40, 30});
         r.DrawQuad(RectCorners(12, 12, 16, 16), Color::White(), blocks);
         r.DrawQuad(RectCorners(0, 20, kSize, 4), Color{1.f, 1.f, 0.f, 0.5f});
         r.PopClip();
         r.DrawQuad(RectCorners(0, 40, kSize, 4), Color{1.f, 0.f, 1.f, 1.f});
         r.PopClip();
         r.DrawQuad(RectCorners(0, 56, kSize, 4), Color{0.f, 1.f, 1.f, 1.f});
     }},
};

void PrintTo(const Scene& scene, std::ostream* out) { *out << scene.name; }

class BackEndAgreementTest : public ::testing::TestWithParam<Scene> {};

TEST_P(BackEndAgreementTest, BothBackEndsDrawTheSamePixels) {
    RendererFixture headless;
    RendererFixture window;
    ASSERT_NO_FATAL_FAILURE(headless.Open(Mode::Headless));
    ASSERT_NO_FATAL_FAILURE(window.Open(Mode::Window));
    const Color clear{0.1f, 0.1f, 0.3f, 1.f};
    const Image expected = headless.Frame([&] { GetParam().draw(*headless.renderer); }, clear);
    const Image actual = window.Frame([&] { GetParam().draw(*window.renderer); }, clear);

    int differing = 0;
    std::string first;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            if (Close(PixelAt(actual, x, y), PixelAt(expected, x, y), kTolerance)) continue;
            if (differing++ == 0) {
                first = std::to_string(x) + "," + std::to_string(y) + ": window " +
                        ::testing::PrintToString(PixelAt(actual, x, y)) + ", headless " +
                        ::testing::PrintToString(PixelAt(expected, x, y));
            }
        }
    }
    EXPECT_EQ(differing, 0) << "first at " << first;
}

INSTANTIATE_TEST_SUITE_P(Scenes, BackEndAgreementTest, ::testing::ValuesIn(kScenes),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Turned and stretched quads ---

// Where a quad is turned or a picture stretched, each back end rounds its edges its own way (SDL
// covers and filters by its own rules), so only the pixels away from any edge are compared: those
// whose neighbours all have the same colour in the headless frame. Those must agree, which catches a
// quad drawn in the wrong place, at the wrong angle, with the wrong part of the picture or colour.
const Scene kTransformedScenes[] = {
    {"turned_fill",
     [](Renderer& r) { r.DrawQuad(RotatedSquare(32, 32, 36, 0.5f), Color{0.9f, 0.3f, 0.1f, 1.f}); }},
    {"turned_translucent_fill",
     [](Renderer& r) { r.DrawQuad(RotatedSquare(30, 34, 40, -0.3f), Color{0.2f, 0.8f, 0.4f, 0.5f}); }},
    {"turned_picture",
     [](Renderer& r) {
         const TextureId blocks = r.CreateTexture(BlockImage(16, kRed, kGreen, kBlue, kWhite));
         r.DrawQuad(RotatedSquare(32, 32, 44, 0.35f), Color::White(), blocks);
     }},
    {"turned_tinted_part",
     [](Renderer& r) {
         const TextureId blocks = r.CreateTexture(BlockImage(16, kRed, kGreen, kBlue, kWhite));
         r.DrawQuad(RotatedSquare(32, 32, 40, 1.f), Color{1.f, 1.f, 0.5f, 0.8f}, blocks, RectF{0.f, 0.f, 1.f, 0.5f});
     }},
    {"stretched_picture",
     [](Renderer& r) {
         const TextureId blocks = r.CreateTexture(BlockImage(4, kRed, kGreen, kBlue, kWhite));
         r.DrawQuad(RectCorners(3, 5, 56, 48), Color::White(), blocks);
     }},
    {"mirrored_picture",
     [](Renderer& r) {
         const TextureId blocks = r.CreateTexture(BlockImage(8, kRed, kGreen, kBlue, kWhite));
         r.DrawQuad(RectCorners(8, 8, 48, 48), Color::White(), blocks, RectF{1.f, 0.f, -1.f, 1.f});
     }},
    {"outline_of_a_tilted_page",
     [](Renderer& r) {
         // A page seen at a slant: four sides of different lengths and angles, over its picture.
         const std::array<Vec2, 4> page = {Vec2{14, 6}, Vec2{52, 12}, Vec2{58, 56}, Vec2{6, 48}};
         const TextureId blocks = r.CreateTexture(BlockImage(16, kRed, kGreen, kBlue, kWhite));
         r.DrawQuad(page, Color::White(), blocks);
         r.DrawOutline(page, 6.f, Color{0.5f, 0.95f, 0.6f, 1.f});
     }},
    {"translucent_outline",
     [](Renderer& r) {
         const auto square = RotatedSquare(32, 32, 40, 0.6f);
         r.DrawOutline(square, 10.f, Color{1.f, 0.8f, 0.2f, 0.6f});
     }},
    {"clipped_outline",
     [](Renderer& r) {
         r.PushClip(RectF{0, 0, 40, 64});
         r.DrawOutline(RotatedSquare(32, 32, 44, -0.3f), 10.f, Color{0.2f, 0.4f, 1.f, 1.f});
         r.PopClip();
     }},
};

bool InsideAUniformPatch(const Image& frame, int x, int y) {
    const Rgba centre = PixelAt(frame, x, y);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (!Close(PixelAt(frame, x + dx, y + dy), centre, kTolerance)) return false;
        }
    }
    return true;
}

class TransformedAgreementTest : public ::testing::TestWithParam<Scene> {};

TEST_P(TransformedAgreementTest, BothBackEndsDrawTheSameAwayFromEdges) {
    RendererFixture headless;
    RendererFixture window;
    ASSERT_NO_FATAL_FAILURE(headless.Open(Mode::Headless));
    ASSERT_NO_FATAL_FAILURE(window.Open(Mode::Window));
    const Color clear{0.1f, 0.1f, 0.3f, 1.f};
    const Image expected = headless.Frame([&] { GetParam().draw(*headless.renderer); }, clear);
    const Image actual = window.Frame([&] { GetParam().draw(*window.renderer); }, clear);
    const Rgba background = PixelAt(expected, 0, 0);

    int compared = 0;
    int comparedOnTheQuad = 0;
    int differing = 0;
    std::string first;
    for (int y = 1; y < kSize - 1; ++y) {
        for (int x = 1; x < kSize - 1; ++x) {
            if (!InsideAUniformPatch(expected, x, y)) continue;
            ++compared;
            if (!Close(PixelAt(expected, x, y), background, kTolerance)) ++comparedOnTheQuad;
            if (Close(PixelAt(actual, x, y), PixelAt(expected, x, y), kTolerance)) continue;
            if (differing++ == 0) {
                first = std::to_string(x) + "," + std::to_string(y) + ": window " +
                        ::testing::PrintToString(PixelAt(actual, x, y)) + ", headless " +
                        ::testing::PrintToString(PixelAt(expected, x, y));
            }
        }
    }
    EXPECT_EQ(differing, 0) << "of " << compared << " pixels compared; first at " << first;
    // The comparison means something only if much of the quad itself was compared.
    EXPECT_GT(comparedOnTheQuad, kSize * kSize / 8);
}

INSTANTIATE_TEST_SUITE_P(Scenes, TransformedAgreementTest, ::testing::ValuesIn(kTransformedScenes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
