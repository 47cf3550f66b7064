#pragma once
// The in-memory back-end of Renderer: frames and textures are plain pixel buffers drawn by our own CPU
// rasteriser (SoftwareRaster.h). Needs no display and no SDL video; used by tests and automation.
// Use it through Renderer (Renderer.h documents every call); this header only says how it keeps things.
#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/render/RenderInternal.h"
#include "platform/render/Renderer.h"
#include "platform/render/SoftwareRaster.h"

namespace platform {

// A texture's pixels in the rasteriser's layout, which is also Image's byte layout, so uploads are one
// memcpy. Static and streaming textures are kept alike: replacing the pixels is all an update does.
struct HeadlessTexture {
    std::vector<raster::Pixel> pixels;
    int width = 0;
    int height = 0;
    bool opaque = false;  // every pixel has alpha 255, so it may be copied without blending
};

class HeadlessRenderer final : public render_internal::TextureKeeper<HeadlessTexture> {
public:
    // Nullptr and *error for a size outside 1..16384.
    static std::unique_ptr<HeadlessRenderer> Create(int width, int height, std::string* error);

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    bool IsHeadless() const override { return true; }

    void BeginFrame(Color clear) override;
    void EndFrame() override;

    void DrawQuad(const std::array<Vec2, 4>& corners, Color tint, TextureId texture, RectF uv) override;
    void DrawOutline(std::span<const Vec2> points, float width, Color colour) override;
    void PushClip(RectF screenRect) override;
    void PopClip() override;

    bool ReadPixels(Image* out) const override;
    bool SaveScreenshot(const std::string& pngPath, std::string* error) const override;

    void SetWindowSize(int width, int height) override;
    void SetWindowTitle(const std::string&) override {}

private:
    struct Frame {
        int width = 0;
        int height = 0;
        std::vector<raster::Pixel> pixels;
    };

    HeadlessRenderer(int width, int height) : width_(width), height_(height) {}
    bool Upload(HeadlessTexture* texture, const Image& image) override;
    bool MakeStreaming(HeadlessTexture* texture, int width, int height) override;

    int width_ = 0;  // size of frames begun from now on
    int height_ = 0;

    // One frame being drawn, one holding the last finished frame.
    std::array<Frame, 2> frames_;
    int backFrame_ = 0;
    bool hasFinishedFrame_ = false;
    bool inFrame_ = false;

    render_internal::ClipStack clip_;
};

}  // namespace platform
