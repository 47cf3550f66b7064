// What only the in-memory renderer does: size limits, resizing, screenshots; plus image file loading.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "platform/render/Renderer.h"
#include "tests/render/RenderTestUtil.h"

namespace {

using namespace render_test;
using platform::RectF;
using platform::Renderer;
using platform::TextureId;

// Drives the in-memory renderer through a fixture that opens it in headless mode before each test,
// draws by passing a callback to Frame, and checks single pixels of the image that comes back.
// Creation with bad sizes and loading of bad files are tested without the fixture, since neither
// needs an open renderer. The screenshot tests build on the same fixture and add a temporary file
// path. Order matters there: a frame has to be drawn before a screenshot can be saved.
class HeadlessRendererTest : public RendererFixture, public ::testing::Test {
protected:
    void SetUp() override { Open(Mode::Headless); }
};

TEST_F(HeadlessRendererTest, ReportsItsSizeAndMode) {
    EXPECT_TRUE(renderer->IsHeadless());
    EXPECT_EQ(renderer->Width(), kSize);
    EXPECT_EQ(renderer->Height(), kSize);
    const Image image = Frame([] {});
    EXPECT_EQ(image.width, kSize);
    EXPECT_EQ(image.height, kSize);
    // Four bytes a pixel with no padding between rows, even for a frame in which nothing was
    // drawn.
    EXPECT_EQ(image.rgba.size(), static_cast<size_t>(kSize * kSize * 4));
}

// A zero width, a negative height and a width that is too large must each give a null renderer and
// a message. The error string is new for each size, so one case's message cannot satisfy the next.
TEST(HeadlessRendererCreate, RejectsUnusableSizes) {
    for (const auto& [width, height] : {std::pair{0, 10}, std::pair{10, -1}, std::pair{100000, 10}}) {
        std::string error;
        EXPECT_EQ(Renderer::CreateHeadless(width, height, &error), nullptr) << width << "x" << height;
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(HeadlessRendererTest, ResizingChangesLaterFrames) {
    renderer->SetWindowSize(32, 48);  // an orientation change swaps the sides the same way
    EXPECT_EQ(renderer->Width(), 32);
    EXPECT_EQ(renderer->Height(), 48);
    // The quad fills rows 40 to 47, so pixel (31, 47) is the last one of the new size and (31, 39)
    // lies just above the quad.
    const Image image = Frame([&] { renderer->DrawQuad(RectCorners(0, 40, 32, 8), Color{1.f, 0.f, 0.f, 1.f}); });
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.height, 48);
    EXPECT_EQ(PixelAt(image, 31, 47), kRed);
    EXPECT_EQ(PixelAt(image, 31, 39), kBlack);
}

// Half-opaque green over opaque red gives (128, 128, 0), so both huge quads must still cover the
// frame rather than be dropped or overflow.
TEST_F(HeadlessRendererTest, QuadsFarOffOrNotFiniteAreHarmless) {
    const float nan = std::nanf("");
    const Image image = Frame([&] {
        renderer->DrawQuad(RectCorners(-1e9f, -1e9f, 2e9f, 2e9f), Color{1.f, 0.f, 0.f, 1.f});
        renderer->DrawQuad(RotatedSquare(0, 0, 1e12f, 0.3f), Color{0.f, 1.f, 0.f, 0.5f});
        renderer->DrawQuad(RectCorners(nan, 0, 10, 10), Color::White());
    });
    EXPECT_TRUE(Close(PixelAt(image, 10, 10), Rgba{128, 128, 0, 255})) << PixelAt(image, 10, 10);
}

TEST_F(HeadlessRendererTest, ClippedStretchedTextureSamplesFromTheUnclippedPlacement) {
    // SDL's software renderer rounds the clipped source to whole texels here; the CPU path must not.
    const TextureId texture = renderer->CreateTexture(MakeImage(2, 1, {kRed, kGreen}));
    // Two texels across 40 pixels from x = 20 put their centres at 30 and 50. The clip keeps
    // columns 35 to 54 and must not shift that mapping.
    const Image image = Frame([&] {
        renderer->PushClip(RectF{35, 20, 20, 20});
        renderer->DrawQuad(RectCorners(20, 20, 40, 10), Color::White(), texture);
    });
    // The stretch is filtered: between the texel centres (x = 30 and 50) a pixel mixes the two by where
    // its centre falls, measured from the unclipped quad.
    auto mixAt = [](int x) {
        const float green = (x + 0.5f - 30.f) / 20.f;
        return Rgba{static_cast<int>(std::lround(255 * (1 - green))), static_cast<int>(std::lround(255 * green)), 0,
                    255};
    };
    EXPECT_EQ(PixelAt(image, 34, 25), kBlack);
    // Pixel 35 has its centre at 35.5, so green is 5.5 / 20 = 0.275, giving about (185, 70, 0).
    // Pixels 39 and 40 lie either side of the texels' shared edge, where unfiltered sampling would
    // jump from red to green.
    for (const int x : {35, 39, 40}) {
        EXPECT_TRUE(Close(PixelAt(image, x, 25), mixAt(x), 1)) << x << ": " << PixelAt(image, x, 25);
    }
    // Its centre, 54.5, is past the last texel centre, so the colour is clamped to pure green. The
    // next pixel is inside the quad but outside the clip.
    EXPECT_EQ(PixelAt(image, 54, 25), kGreen);
    EXPECT_EQ(PixelAt(image, 55, 25), kBlack);
}

TEST_F(HeadlessRendererTest, HasNoEventsToPoll) {
    platform::PlatformEvent event;
    EXPECT_FALSE(platform::PollEvent(&event));
}

// --- Screenshots and image files ---

class ScreenshotTest : public HeadlessRendererTest {
protected:
    // Removing a file that was never written is not an error, so this also suits a test whose
    // saves all fail.
    void TearDown() override { std::filesystem::remove(path); }
    // The running test's name keeps tests from sharing a file. GoogleTest sets the current test
    // before it constructs the fixture, so this initialiser can read it.
    std::string path = (std::filesystem::temp_directory_path() /
                        (std::string("quillet_render_") +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png"))
                           .string();
};

TEST_F(ScreenshotTest, PngRoundTripKeepsEveryPixel) {
    // The last texel has three different colour channels, so swapped channels would show in the
    // comparison.
    const TextureId texture = renderer->CreateTexture(MakeImage(2, 2, {kRed, kGreen, kBlue, Rgba{9, 99, 199, 255}}));
    const Image drawn = Frame(
        [&] {
            renderer->DrawQuad(RectCorners(3, 5, 30, 20), Color::White(), texture);
            renderer->DrawQuad(RotatedSquare(40, 40, 20, 0.5f), Color{1.f, 1.f, 0.f, 0.5f});
        },
        Color{0.2f, 0.4f, 0.6f, 1.f});

    std::string error;
    ASSERT_TRUE(renderer->SaveScreenshot(path, &error)) << error;
    Image loaded;
    ASSERT_TRUE(platform::LoadImageFile(path, &loaded, &error)) << error;
    EXPECT_EQ(loaded.width, drawn.width);
    EXPECT_EQ(loaded.height, drawn.height);
    EXPECT_EQ(loaded.rgba, drawn.rgba);
}

TEST_F(ScreenshotTest, FailuresAreReported) {
    std::string error;
    EXPECT_FALSE(renderer->SaveScreenshot(path, &error));  // no frame yet
    EXPECT_FALSE(error.empty());

    Frame([] {});
    // Cleared so that the first failure's message cannot pass for the second's. With a frame now
    // drawn, only the missing directory is left to fail.
    error.clear();
    EXPECT_FALSE(renderer->SaveScreenshot("/nonexistent-dir/shot.png", &error));
    EXPECT_FALSE(error.empty());
}

TEST(LoadImageFile, MissingOrBrokenFileFailsWithAMessage) {
    const std::filesystem::path broken = std::filesystem::temp_directory_path() / "quillet_render_broken.png";
    if (FILE* file = std::fopen(broken.c_str(), "wb")) {
        std::fputs("not an image", file);
        std::fclose(file);
    }
    for (const std::string& path : {std::string("/nonexistent-dir/none.png"), broken.string()}) {
        Image image;
        std::string error;
        EXPECT_FALSE(platform::LoadImageFile(path, &image, &error)) << path;
        // The message must name the file, so a caller can tell which one failed.
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
    std::filesystem::remove(broken);
}

}  // namespace
