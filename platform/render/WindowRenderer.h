#pragma once
// The window back-end of Renderer: an SDL window and SDL's renderer (accelerated, else software).
// Frames are drawn into one of two target textures and copied to the window, so the last finished
// frame can still be read back while the next one is drawn. Pictures that change every frame live in
// streaming textures, written through SDL_LockTexture in place. An outline is one SDL_RenderGeometry
// call of all its quads.
// Use it through Renderer (Renderer.h documents every call); this header only says how it keeps things.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/render/RenderInternal.h"
#include "platform/render/Renderer.h"
#include "platform/render/SoftwareRaster.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace platform {

// Frees with SDL_DestroyTexture; only while the SDL renderer that made it is alive.
struct SdlTextureDeleter {
    void operator()(SDL_Texture* texture) const;
};
using SdlTexture = std::unique_ptr<SDL_Texture, SdlTextureDeleter>;

// How a texture's pixels get to the GPU.
enum class TextureAccess {
    Static,     // SDL_UpdateTexture from converted pixels; re-created when the size changes
    Streaming,  // converted straight into the memory SDL_LockTexture hands out
};

struct WindowTexture {
    SdlTexture texture;
    TextureAccess access = TextureAccess::Static;
    int width = 0;
    int height = 0;
    bool opaque = false;  // every pixel has alpha 255, so it may be copied without blending
};

class WindowRenderer final : public render_internal::TextureKeeper<WindowTexture> {
public:
    // Nullptr and *error (SDL's message) when there is no display or SDL fails to start.
    static std::unique_ptr<WindowRenderer> Create(const WindowOptions& options, std::string* error);
    ~WindowRenderer() override;

    int Width() const override;
    int Height() const override;
    bool IsHeadless() const override { return false; }

    void BeginFrame(Color clear) override;
    void EndFrame() override;

    void DrawQuad(const std::array<Vec2, 4>& corners, Color tint, TextureId texture, RectF uv) override;
    void DrawOutline(std::span<const Vec2> points, float width, Color colour) override;
    void PushClip(RectF screenRect) override;
    void PopClip() override;

    bool ReadPixels(Image* out) const override;
    bool SaveScreenshot(const std::string& pngPath, std::string* error) const override;

    void SetWindowSize(int width, int height) override;
    void SetWindowTitle(const std::string& title) override;

private:
    enum class Blend { None, Alpha };

    WindowRenderer() = default;
    SdlTexture MakeTexture(TextureAccess access, int width, int height) const;
    bool Upload(WindowTexture* texture, const Image& image) override;
    bool MakeStreaming(WindowTexture* texture, int width, int height) override;
    bool WritePixels(SDL_Texture* texture, TextureAccess access, const Image& image);
    bool PrepareBackFrame(int width, int height);
    void DrawSdl(const std::array<Vec2, 4>& corners, raster::Tint tint, const WindowTexture* texture, RectF uv);
    void SetDrawBlend(Blend blend);
    void SendClipToSdl() const;
    bool ReadSdlFrame(SDL_Texture* frame, Image* out) const;

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    bool ownsVideo_ = false;  // balanced SDL_InitSubSystem(SDL_INIT_VIDEO)

    // One frame being drawn, one holding the last finished frame.
    std::array<SdlTexture, 2> frames_;
    int backFrame_ = 0;
    bool hasFinishedFrame_ = false;
    bool inFrame_ = false;

    render_internal::ClipStack clip_;
    Blend drawBlend_ = Blend::Alpha;

    std::vector<uint8_t> uploadScratch_;  // static textures' pixels converted to SDL's format, reused
};

}  // namespace platform
