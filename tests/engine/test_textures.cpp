// Engine textures on a headless renderer: a picture replaced every frame (video, camera) goes to the
// renderer as a streaming texture that keeps its id, and every draw shows the newest picture.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/Graphics.h"
#include "platform/render/Renderer.h"

namespace engine::testing {
namespace {

using platform::Renderer;
using platform::TextureId;

// Draws engine textures through a renderer that counts creations, then reads pixels back to check
// what was shown. Texture::Bind turns the current picture into a renderer texture id, and the
// wrapper forwards each call to a headless renderer while noting whether a static or a streaming
// texture was requested. A test therefore sees both the visible result and how it was reached.
// This side length is the size of the square render target, so a test picture and the pixel it
// samples must fit within 32 by 32.
constexpr int kFrameSide = 32;

// Passes every call on to a headless renderer and notes which kind of texture the engine asked for.
class RecordingRenderer final : public Renderer {
public:
    explicit RecordingRenderer(std::unique_ptr<Renderer> inner) : inner_(std::move(inner)) {}

    int staticCreated = 0;
    int streamingCreated = 0;
    // Holds the size asked for at creation only; a later resize through UpdateTexture is not noted
    // here.
    std::vector<Vec2> streamingSizes;

    int Width() const override { return inner_->Width(); }
    int Height() const override { return inner_->Height(); }
    bool IsHeadless() const override { return inner_->IsHeadless(); }
    void BeginFrame(Color clear) override { inner_->BeginFrame(clear); }
    void EndFrame() override { inner_->EndFrame(); }
    void DrawQuad(const std::array<Vec2, 4>& corners, Color tint, TextureId texture, RectF uv) override {
        inner_->DrawQuad(corners, tint, texture, uv);
    }
    void DrawOutline(std::span<const Vec2> points, float width, Color colour) override {
        inner_->DrawOutline(points, width, colour);
    }
    void PushClip(RectF screenRect) override { inner_->PushClip(screenRect); }
    void PopClip() override { inner_->PopClip(); }
    TextureId CreateTexture(const platform::Image& image) override {
        // Counted before the call is forwarded, so the number is of requests, whether or not they
        // succeed.
        ++staticCreated;
        return inner_->CreateTexture(image);
    }
    TextureId CreateStreamingTexture(int width, int height) override {
        ++streamingCreated;
        streamingSizes.push_back({static_cast<float>(width), static_cast<float>(height)});
        return inner_->CreateStreamingTexture(width, height);
    }
    void UpdateTexture(TextureId texture, const platform::Image& image) override {
        inner_->UpdateTexture(texture, image);
    }
    void DestroyTexture(TextureId texture) override { inner_->DestroyTexture(texture); }
    Vec2 TextureSize(TextureId texture) const override { return inner_->TextureSize(texture); }
    bool ReadPixels(platform::Image* out) const override { return inner_->ReadPixels(out); }
    bool SaveScreenshot(const std::string& path, std::string* error) const override {
        return inner_->SaveScreenshot(path, error);
    }
    void SetWindowSize(int width, int height) override { inner_->SetWindowSize(width, height); }
    void SetWindowTitle(const std::string& title) override { inner_->SetWindowTitle(title); }

private:
    std::unique_ptr<Renderer> inner_;
};

class TextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        auto headless = Renderer::CreateHeadless(kFrameSide, kFrameSide, &error);
        // A fatal failure here keeps the test body from running with a null renderer.
        ASSERT_NE(headless, nullptr) << error;
        renderer = std::make_unique<RecordingRenderer>(std::move(headless));
    }

    // Draws the texture at its own size at the top-left corner and returns the pixel at (x, y).
    std::array<int, 4> DrawAndRead(Texture& texture, int x, int y) {
        // The call below leaves out uv, whose default comes from the base class declaration; the
        // override declares none, so the call must go through a Renderer reference.
        Renderer& target = *renderer;  // as the engine sees it
        const TextureId id = texture.Bind(target);
        const float w = static_cast<float>(texture.width()), h = static_cast<float>(texture.height());
        target.BeginFrame(Color::Black());
        target.DrawQuad({Vec2{0, 0}, Vec2{w, 0}, Vec2{w, h}, Vec2{0, h}}, Color::White(), id);
        target.EndFrame();
        platform::Image frame;
        // A fatal assertion would need a void function, so this one only records the failure.
        EXPECT_TRUE(target.ReadPixels(&frame));
        // Rows follow each other with four bytes a pixel: in a frame 32 wide, (3, 2) starts at
        // byte (2 * 32 + 3) * 4 = 268.
        const uint8_t* p = &frame.rgba[(static_cast<size_t>(y) * frame.width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    // Textures are locals of the test bodies, so they are destroyed before this renderer.
    std::unique_ptr<RecordingRenderer> renderer;
};

// Alpha is always 255 and the quad is tinted white, so the pixel read back should equal the colour
// given here.
platform::Image Solid(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    platform::Image image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i) image.rgba.insert(image.rgba.end(), {r, g, b, 255});
    return image;
}

TEST_F(TextureTest, StreamingTextureKeepsItsIdAndShowsEachNewPicture) {
    Texture video(TextureUsage::Streaming);
    // An id of 0 means no texture. The counts at the end also show that this early Bind created
    // nothing.
    EXPECT_EQ(video.Bind(*renderer), 0u) << "no picture yet, nothing to draw";

    video.SetImage(Solid(8, 4, 200, 10, 10));
    const TextureId id = video.Bind(*renderer);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(DrawAndRead(video, 3, 2), (std::array<int, 4>{200, 10, 10, 255}));

    video.SetImage(Solid(8, 4, 10, 200, 10));
    // Callers may hold on to the id between frames, so a new picture must not change it.
    EXPECT_EQ(video.Bind(*renderer), id);
    EXPECT_EQ(DrawAndRead(video, 3, 2), (std::array<int, 4>{10, 200, 10, 255}));

    // The stream changes resolution: still the same texture, at the new size.
    video.SetImage(Solid(16, 12, 10, 10, 200));
    EXPECT_EQ(video.Bind(*renderer), id);
    EXPECT_EQ(renderer->TextureSize(id), (Vec2{16, 12}));
    // The point (14, 10) lies outside the old 8 by 4 area, so it has the new colour only if the
    // larger picture is drawn at full size.
    EXPECT_EQ(DrawAndRead(video, 14, 10), (std::array<int, 4>{10, 10, 200, 255}));

    // Three pictures and repeated binds, including those inside DrawAndRead, must add up to one
    // creation, made at the first picture's size. The resize is therefore not a second creation.
    EXPECT_EQ(renderer->streamingCreated, 1);
    EXPECT_EQ(renderer->staticCreated, 0);
    ASSERT_EQ(renderer->streamingSizes.size(), 1u);
    EXPECT_EQ(renderer->streamingSizes[0], (Vec2{8, 4}));
}

TEST_F(TextureTest, StaticTextureIsAnOrdinaryOne) {
    // No usage is passed, so this also checks that a texture built from an image defaults to
    // Static.
    Texture logo(Solid(4, 4, 1, 2, 3));
    EXPECT_EQ(logo.usage(), TextureUsage::Static);
    ASSERT_NE(logo.Bind(*renderer), 0u);
    // Three different channel values would reveal swapped colours. DrawAndRead binds again, so the
    // count of 1 below also shows that the texture is reused.
    EXPECT_EQ(DrawAndRead(logo, 1, 1), (std::array<int, 4>{1, 2, 3, 255}));
    EXPECT_EQ(renderer->staticCreated, 1);
    EXPECT_EQ(renderer->streamingCreated, 0);
}

}  // namespace
}  // namespace engine::testing
