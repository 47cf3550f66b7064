// The two back ends draw the same scene to the same pixels, to within blending rounding: what a test
// or an automation screenshot sees headless is what the window shows. Pictures are drawn at their own
// size here; scaled ones are filtered by each back end's own filter, whose rounding differs at the
// edges (FilteringTest pins down the headless one).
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

}  // namespace
