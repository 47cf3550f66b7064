// Streaming textures, on both back ends: a picture replaced every frame (video, camera) must show the
// newest pixels each time, blend by the newest picture's alpha, and start out transparent.
// The window back end runs on SDL's dummy driver here; SDL_VIDEODRIVER=x11 under xvfb-run puts it
// on a real window and SDL's accelerated renderer.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/render/Renderer.h"
#include "tests/render/RenderTestUtil.h"

namespace {

using namespace render_test;
using platform::TextureId;

constexpr int kWidth = 16;
constexpr int kHeight = 8;

class StreamingTextureTest : public RendererFixture, public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override { Open(GetParam()); }

    // Draws the texture at its own size at the top-left corner over black.
    Image Show(TextureId texture, int width = kWidth, int height = kHeight) {
        return Frame([&] {
            renderer->DrawQuad(RectCorners(0, 0, static_cast<float>(width), static_cast<float>(height)),
                               Color::White(), texture);
        });
    }
};

// A picture that differs from round to round in every pixel, so a stale or half-updated texture shows:
// the round number is in the blue channel, the position in red and green.
Image RoundPicture(int round, int width, int height, int alpha = 255) {
    Image image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.rgba.insert(image.rgba.end(), {static_cast<uint8_t>(x * 15), static_cast<uint8_t>(y * 30),
                                                 static_cast<uint8_t>(40 * round + 20), static_cast<uint8_t>(alpha)});
        }
    }
    return image;
}

// Every pixel of the picture's area shows the picture blended at `alpha` over black (exactly when
// opaque), and the pixels just right of it and just below it are still black.
void ExpectShows(const Image& frame, const Image& picture, int alpha, const std::string& what) {
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const Rgba texel = PixelAt(picture, x, y);
            const Rgba expected = {(texel.r * alpha + 127) / 255, (texel.g * alpha + 127) / 255,
                                   (texel.b * alpha + 127) / 255, 255};
            ASSERT_TRUE(Close(PixelAt(frame, x, y), expected, alpha == 255 ? 0 : 2))
                << what << ", pixel " << x << "," << y << ": " << PixelAt(frame, x, y) << " instead of " << expected;
        }
    }
    EXPECT_EQ(PixelAt(frame, picture.width, 0), kBlack) << what;
    EXPECT_EQ(PixelAt(frame, 0, picture.height), kBlack) << what;
}

TEST_P(StreamingTextureTest, EachUpdateShowsTheNewestPicture) {
    const TextureId texture = renderer->CreateStreamingTexture(kWidth, kHeight);
    ASSERT_NE(texture, 0u);
    EXPECT_EQ(renderer->TextureSize(texture), (Vec2{kWidth, kHeight}));
    // Opaque and translucent pictures take turns: a texture that kept the previous picture's opacity
    // would copy a translucent one without blending, or blend an opaque one needlessly but visibly.
    const std::vector<int> alphas = {255, 255, 128, 255, 64};
    for (size_t round = 0; round < alphas.size(); ++round) {
        const Image picture = RoundPicture(static_cast<int>(round), kWidth, kHeight, alphas[round]);
        renderer->UpdateTexture(texture, picture);
        ExpectShows(Show(texture), picture, alphas[round], "round " + std::to_string(round));
        if (HasFatalFailure()) return;
    }
}

TEST_P(StreamingTextureTest, StartsTransparent) {
    const TextureId texture = renderer->CreateStreamingTexture(kWidth, kHeight);
    ASSERT_NE(texture, 0u);
    const Image frame = Frame(
        [&] { renderer->DrawQuad(RectCorners(0, 0, kWidth, kHeight), Color::White(), texture); },
        Color{0.f, 0.f, 1.f, 1.f});
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{kWidth - 1, kHeight - 1}, std::pair{7, 3}}) {
        EXPECT_EQ(PixelAt(frame, x, y), kBlue) << x << "," << y;
    }
}

TEST_P(StreamingTextureTest, ANewSizeReplacesThePictureAndLaterUpdatesFollow) {
    const TextureId texture = renderer->CreateStreamingTexture(kWidth, kHeight);
    ASSERT_NE(texture, 0u);
    renderer->UpdateTexture(texture, RoundPicture(0, kWidth, kHeight));

    // The video switches to another resolution, and carries on at it.
    for (int round = 1; round <= 3; ++round) {
        const Image picture = RoundPicture(round, 24, 12);
        renderer->UpdateTexture(texture, picture);
        EXPECT_EQ(renderer->TextureSize(texture), (Vec2{24, 12}));
        ExpectShows(Show(texture, 24, 12), picture, 255, "round " + std::to_string(round));
        if (HasFatalFailure()) return;
    }
}

TEST_P(StreamingTextureTest, BadPicturesAreIgnoredAndTheLastGoodOneStays) {
    const TextureId texture = renderer->CreateStreamingTexture(kWidth, kHeight);
    ASSERT_NE(texture, 0u);
    const Image good = RoundPicture(2, kWidth, kHeight);
    renderer->UpdateTexture(texture, good);
    Image truncated = RoundPicture(3, kWidth, kHeight);
    truncated.rgba.resize(truncated.rgba.size() / 2);
    renderer->UpdateTexture(texture, truncated);
    renderer->UpdateTexture(texture, Image{});
    EXPECT_EQ(renderer->TextureSize(texture), (Vec2{kWidth, kHeight}));
    ExpectShows(Show(texture), good, 255, "after bad pictures");
}

TEST_P(StreamingTextureTest, DestroyedStreamingTextureDrawsNothing) {
    const TextureId texture = renderer->CreateStreamingTexture(kWidth, kHeight);
    ASSERT_NE(texture, 0u);
    renderer->UpdateTexture(texture, RoundPicture(1, kWidth, kHeight));
    renderer->DestroyTexture(texture);
    EXPECT_EQ(renderer->TextureSize(texture), (Vec2{0, 0}));
    renderer->UpdateTexture(texture, RoundPicture(2, kWidth, kHeight));  // a late frame for a gone texture
    EXPECT_EQ(PixelAt(Show(texture), 5, 5), kBlack);
    EXPECT_NE(renderer->CreateStreamingTexture(kWidth, kHeight), texture);
}

INSTANTIATE_TEST_SUITE_P(Modes, StreamingTextureTest, ::testing::Values(Mode::Headless, Mode::Window),
                         [](const auto& info) { return std::string(ModeName(info.param)); });

// --- Sizes ---

struct SizeCase {
    const char* name;
    int width;
    int height;
};

class StreamingTextureSizeTest : public RendererFixture,
                                 public ::testing::TestWithParam<std::tuple<Mode, SizeCase>> {
protected:
    void SetUp() override { Open(std::get<0>(GetParam())); }
};

TEST_P(StreamingTextureSizeTest, UnusableSizesAreRefused) {
    const SizeCase& c = std::get<1>(GetParam());
    EXPECT_EQ(renderer->CreateStreamingTexture(c.width, c.height), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamingTextureSizeTest,
    ::testing::Combine(::testing::Values(Mode::Headless, Mode::Window),
                       ::testing::Values(SizeCase{"zero_width", 0, 8}, SizeCase{"negative_height", 8, -1},
                                         SizeCase{"too_wide", 16385, 1})),
    [](const auto& info) {
        return std::string(ModeName(std::get<0>(info.param))) + "_" + std::get<1>(info.param).name;
    });

}  // namespace
