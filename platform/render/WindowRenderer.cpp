/*
 * Draws each frame with SDL into one of two target textures, then copies it to the window, so the
 * last finished picture can still be read back while the next one is being drawn. BeginFrame binds
 * the back texture and resets the clip, and EndFrame swaps the two textures and presents; drawing
 * calls outside that pair do nothing. A draw is first tested against the clip and its own opacity,
 * then goes to SDL as a snapped rectangle or as two triangles. Uploaded images are converted from
 * R,G,B,A bytes to the texture format on the way in, and read-back asks SDL for R,G,B,A bytes
 * again.
 */
#include "platform/render/WindowRenderer.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform {

using namespace render_internal;

namespace {

// Every SDL renderer supports ARGB8888 natively, so uploads never go through a second conversion.
constexpr Uint32 kFrameFormat = SDL_PIXELFORMAT_ARGB8888;
constexpr Uint32 kTextureFormat = SDL_PIXELFORMAT_ARGB8888;
// Our images are R,G,B,A bytes in memory whatever the byte order; SDL's RGBA32 alias means exactly that.
constexpr Uint32 kImageFormat = SDL_PIXELFORMAT_RGBA32;

}  // namespace

void SdlTextureDeleter::operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }

// --- Creation ----------------------------------------------------------------

std::unique_ptr<Renderer> Renderer::CreateWindowed(const WindowOptions& options, std::string* error) {
    return WindowRenderer::Create(options, error);
}

std::unique_ptr<WindowRenderer> WindowRenderer::Create(const WindowOptions& options, std::string* error) {
    if (options.width <= 0 || options.height <= 0) {
        SetError(error, "window size must be positive");
        return nullptr;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        SetError(error, SdlError("SDL video init failed"));
        return nullptr;
    }
    // From here on an early return destroys result, and the destructor undoes just the steps done
    // so far. ownsVideo_ is set at once so that the video subsystem is released on those paths
    // too.
    std::unique_ptr<WindowRenderer> result(new WindowRenderer());
    result->ownsVideo_ = true;

    // Long input method compositions would otherwise be cut at 32 bytes.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    // The size is in window units; with high DPI allowed, the pixel size that Width and Height
    // report can be larger.
    result->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                       options.width, options.height,
                                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!result->window_) {
        SetError(error, SdlError("SDL_CreateWindow failed"));
        return nullptr;
    }
    const Uint32 vsync = options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    result->renderer_ =
        SDL_CreateRenderer(result->window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE | vsync);
    if (!result->renderer_) {
        // The software fallback is requested without the vsync flag, so options.vsync has no
        // effect on it. Target textures stay a requirement because every frame is drawn into one.
        result->renderer_ = SDL_CreateRenderer(result->window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    }
    if (!result->renderer_) {
        SetError(error, SdlError("SDL_CreateRenderer failed"));
        return nullptr;
    }
    // SetDrawBlend skips the SDL call when drawBlend_ already holds the wanted mode, so this
    // starting mode has to agree with that field's initial value.
    SDL_SetRenderDrawBlendMode(result->renderer_, SDL_BLENDMODE_BLEND);
    // SDL turns text input on with the video subsystem on desktops; keys should stay keys until a
    // text field asks for input.
    SDL_StopTextInput();
    SetPrimaryWindow(result->window_);
    return result;
}

// Also runs on a half-built object when Create fails, hence the checks on the renderer and the
// window.
WindowRenderer::~WindowRenderer() {
    // Textures go before the renderer that made them.
    textures_.Clear();
    // Left to member destruction, the frames would be released only after this body, when their
    // renderer is already gone.
    for (SdlTexture& frame : frames_) frame.reset();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) {
        // Another window may have become the primary one since, and that registration must
        // survive.
        if (PrimaryWindow() == window_) SetPrimaryWindow(nullptr);
        SDL_DestroyWindow(window_);
    }
    if (ownsVideo_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Counts pixels, not window units: a window 800 units wide on a display scaled by 2 gives 1600.
int WindowRenderer::Width() const {
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window_, &width, &height);
    return width;
}

int WindowRenderer::Height() const {
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window_, &width, &height);
    return height;
}

// --- Frame -------------------------------------------------------------------

bool WindowRenderer::PrepareBackFrame(int width, int height) {
    SdlTexture& frame = frames_[backFrame_];
    // Each of the two textures is checked only when its turn as back frame comes, so after a
    // resize the finished frame keeps its old size and stays readable.
    if (frame) {
        int currentWidth = 0;
        int currentHeight = 0;
        SDL_QueryTexture(frame.get(), nullptr, nullptr, &currentWidth, &currentHeight);
        if (currentWidth != width || currentHeight != height) frame.reset();
    }
    if (!frame) {
        frame.reset(SDL_CreateTexture(renderer_, kFrameFormat, SDL_TEXTUREACCESS_TARGET, width, height));
        if (!frame) return false;
        // The copy to the window must replace what is there, even where the frame's alpha is below
        // 255.
        SDL_SetTextureBlendMode(frame.get(), SDL_BLENDMODE_NONE);
    }
    return SDL_SetRenderTarget(renderer_, frame.get()) == 0;
}

void WindowRenderer::BeginFrame(Color clear) {
    // A window can report a size of zero, for which SDL creates no texture; one pixel keeps the
    // frame valid.
    const int width = std::max(1, Width());
    const int height = std::max(1, Height());
    // Cleared first, so that if the back frame can't be prepared, the draw calls and EndFrame all
    // turn into no-ops.
    inFrame_ = false;
    if (!PrepareBackFrame(width, height)) return;
    clip_.Reset({0.f, 0.f, static_cast<float>(width), static_cast<float>(height)});
    SendClipToSdl();
    const raster::Tint bytes = ToTint(clear);
    SDL_SetRenderDrawColor(renderer_, bytes.r, bytes.g, bytes.b, bytes.a);
    // Clearing ignores blending, so the clear colour replaces the old picture with its alpha
    // unchanged.
    SDL_RenderClear(renderer_);
    inFrame_ = true;
}

void WindowRenderer::EndFrame() {
    if (!inFrame_) return;
    inFrame_ = false;
    // Remembered before the flip. With backFrame_ at 0, finished is 0 and backFrame_ becomes 1,
    // and ReadPixels finds the finished frame again as 1 ^ 1 = 0.
    const int finished = backFrame_;
    backFrame_ ^= 1;
    hasFinishedFrame_ = true;
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderSetClipRect(renderer_, nullptr);
    // Null rectangles stretch the whole frame over the whole window, so a window resized since
    // BeginFrame is still covered.
    SDL_RenderCopy(renderer_, frames_[finished].get(), nullptr, nullptr);
    SDL_RenderPresent(renderer_);
}

// --- Drawing -----------------------------------------------------------------

void WindowRenderer::SetDrawBlend(Blend blend) {
    // Saves redundant state changes, which works only while every later change of the renderer's
    // draw blend mode goes through here. Textures carry their own blend mode, which this doesn't
    // touch.
    if (blend == drawBlend_) return;
    drawBlend_ = blend;
    SDL_SetRenderDrawBlendMode(renderer_, blend == Blend::None ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
}

void WindowRenderer::DrawQuad(const std::array<Vec2, 4>& corners, Color tintColour, TextureId textureId, RectF uv) {
    if (!inFrame_ || clip_.NothingVisible()) return;
    const raster::Tint tint = ToTint(tintColour);
    if (tint.a == 0) return;
    const WindowTexture* texture = nullptr;
    // Id 0 means a plain colour; any other id that isn't found draws nothing rather than an
    // untextured quad.
    if (textureId != 0) {
        texture = textures_.Find(textureId);
        if (!texture) return;
    }
    if (!MayShow(corners, clip_.Visible())) return;
    DrawSdl(corners, tint, texture, uv);
}

void WindowRenderer::DrawSdl(const std::array<Vec2, 4>& corners, raster::Tint tint, const WindowTexture* texture, RectF uv) {
    SDL_Texture* sdlTexture = texture ? texture->texture.get() : nullptr;
    if (IsAxisAligned(corners)) {
        // Snapped to whole pixels like the headless rasteriser, so both cover the same pixels.
        const raster::PixelRect snapped = SnapAxisAligned(corners);
        if (snapped.Empty()) return;
        const SDL_FRect destination = {static_cast<float>(snapped.left), static_cast<float>(snapped.top),
                                       static_cast<float>(snapped.right - snapped.left),
                                       static_cast<float>(snapped.bottom - snapped.top)};
        if (!texture) {
            // At alpha 255 blending would give the colour itself, so the fill can skip it.
            SetDrawBlend(tint.a == 255 ? Blend::None : Blend::Alpha);
            SDL_SetRenderDrawColor(renderer_, tint.r, tint.g, tint.b, tint.a);
            SDL_RenderFillRectF(renderer_, &destination);
            return;
        }
        const raster::PixelRect texels = SourceTexels(uv, texture->width, texture->height);
        // If uv selects no texels the draw isn't dropped: it falls through to the triangles, which
        // interpolate uv directly. Untextured quads have already returned by this point.
        if (!texels.Empty()) {
            const SDL_Rect source = {texels.left, texels.top, texels.right - texels.left, texels.bottom - texels.top};
            const bool copyWithoutBlending = texture->opaque && tint.a == 255;
            SDL_SetTextureBlendMode(sdlTexture, copyWithoutBlending ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
            // Both mods stay on the texture after a draw, so they are set for each copy, white and
            // opaque tints included.
            SDL_SetTextureColorMod(sdlTexture, tint.r, tint.g, tint.b);
            SDL_SetTextureAlphaMod(sdlTexture, tint.a);
            SDL_RenderCopyF(renderer_, sdlTexture, &source, &destination);
            return;
        }
    }

    // Rotated, sheared or mirrored: two triangles. Vertex colours do the tinting here.
    const SDL_Color color = {tint.r, tint.g, tint.b, tint.a};
    // The corners run clockwise from top-left, so a uv of x 0.25 and w 0.5 gives the left corners
    // u 0.25 and the right ones 0.75.
    const float u0 = uv.x, v0 = uv.y, u1 = uv.x + uv.w, v1 = uv.y + uv.h;
    const std::array<SDL_Vertex, 4> vertices = {{
        {{corners[0].x, corners[0].y}, color, {u0, v0}},
        {{corners[1].x, corners[1].y}, color, {u1, v0}},
        {{corners[2].x, corners[2].y}, color, {u1, v1}},
        {{corners[3].x, corners[3].y}, color, {u0, v1}},
    }};
    static constexpr int kIndices[6] = {0, 1, 2, 0, 2, 3};
    // SDL_RenderGeometry ignores a texture's colour and alpha mods, so values left by an earlier
    // rectangle copy do no harm. The blend mode does count and may still be NONE from an opaque
    // copy, so it is set here.
    if (texture) {
        SDL_SetTextureBlendMode(sdlTexture, SDL_BLENDMODE_BLEND);
    } else {
        SetDrawBlend(Blend::Alpha);
    }
    SDL_RenderGeometry(renderer_, sdlTexture, vertices.data(), 4, kIndices, 6);
}

// Gathers all visible quads of the outline into one vertex and index list, so that the whole
// outline costs a single SDL call.
void WindowRenderer::DrawOutline(std::span<const Vec2> points, float width, Color colour) {
    if (!inFrame_ || clip_.NothingVisible()) return;
    const raster::Tint tint = ToTint(colour);
    if (tint.a == 0) return;
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    for (const OutlineQuad& quad : OutlineQuads(points, width)) {
        if (!MayShow(quad.corners, clip_.Visible())) continue;
        // Split along the same diagonal as the headless rasteriser's quads; SDL blends the corners'
        // opacities across each triangle as the rasteriser does.
        const int first = static_cast<int>(vertices.size());
        for (size_t i = 0; i < 4; ++i) {
            // The corner's opacity scales the colour's alpha: opacity 0.5 with alpha 200 gives 0.5
            // * 200 / 255, about 0.392, which is 100 on the byte scale.
            const SDL_Color color = {tint.r, tint.g, tint.b, ToByte(quad.opacity[i] * (tint.a / 255.f))};
            vertices.push_back({{quad.corners[i].x, quad.corners[i].y}, color, {0.f, 0.f}});
        }
        // Indices count from this quad's first vertex: the second quad kept gets 4, 5, 6, 4, 6, 7.
        // Skipped quads add no vertices, which is why first comes from the list's size and not
        // from a loop counter.
        for (int index : {0, 1, 2, 0, 2, 3}) indices.push_back(first + index);
    }
    if (vertices.empty()) return;
    SetDrawBlend(Blend::Alpha);
    SDL_RenderGeometry(renderer_, nullptr, vertices.data(), static_cast<int>(vertices.size()), indices.data(),
                       static_cast<int>(indices.size()));
}

void WindowRenderer::SendClipToSdl() const {
    if (!clip_.Clipped()) {
        SDL_RenderSetClipRect(renderer_, nullptr);
        return;
    }
    const raster::PixelRect& pixels = clip_.Pixels();
    // SDL wants a position and a size where PixelRect holds half-open edges: left 10 and right 30
    // become x 10 and w 20.
    const SDL_Rect clip = {pixels.left, pixels.top, pixels.right - pixels.left, pixels.bottom - pixels.top};
    SDL_RenderSetClipRect(renderer_, &clip);
}

void WindowRenderer::PushClip(RectF screenRect) {
    clip_.Push(screenRect);
    // Outside a frame the window itself is the target; the next BeginFrame sets the clip afresh.
    if (inFrame_) SendClipToSdl();
}

void WindowRenderer::PopClip() {
    // Pop has to stay the first operand: the clip stack must shrink outside a frame too, while SDL
    // hears of it only during one.
    if (clip_.Pop() && inFrame_) SendClipToSdl();
}

// --- Textures ----------------------------------------------------------------

SdlTexture WindowRenderer::MakeTexture(TextureAccess access, int width, int height) const {
    const int sdlAccess = access == TextureAccess::Streaming ? SDL_TEXTUREACCESS_STREAMING : SDL_TEXTUREACCESS_STATIC;
    SdlTexture texture(SDL_CreateTexture(renderer_, kTextureFormat, sdlAccess, width, height));
    if (!texture) return texture;
    SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture.get(), SDL_ScaleModeLinear);
    return texture;
}

// The image must have the texture's size, as both paths write the full texture and neither checks.
// Returns false if SDL refuses the lock, the conversion or the update.
bool WindowRenderer::WritePixels(SDL_Texture* texture, TextureAccess access, const Image& image) {
    const int pitch = image.width * 4;
    if (access == TextureAccess::Streaming) {
        // Converted straight into the texture's own memory: one pass over the pixels, nothing re-created.
        void* pixels = nullptr;
        int lockedPitch = 0;
        // SDL chooses the row length of locked memory, which may exceed width * 4, so the
        // conversion takes separate source and destination pitches.
        if (SDL_LockTexture(texture, nullptr, &pixels, &lockedPitch) != 0) return false;
        const bool converted = SDL_ConvertPixels(image.width, image.height, kImageFormat, image.rgba.data(), pitch,
                                                 kTextureFormat, pixels, lockedPitch) == 0;
        // Unlocked before the result is looked at, so a failed conversion doesn't leave the
        // texture locked.
        SDL_UnlockTexture(texture);
        return converted;
    }
    // The scratch buffer is a member so that its memory is reused by later uploads. The cast makes
    // the size multiply as size_t, not int.
    uploadScratch_.resize(static_cast<size_t>(pitch) * image.height);
    return SDL_ConvertPixels(image.width, image.height, kImageFormat, image.rgba.data(), pitch, kTextureFormat,
                             uploadScratch_.data(), pitch) == 0 &&
           SDL_UpdateTexture(texture, nullptr, uploadScratch_.data(), pitch) == 0;
}

// Returns false on failure, and when the size was changing the entry then keeps its old texture,
// size and opaque flag.
bool WindowRenderer::Upload(WindowTexture* texture, const Image& image) {
    if (texture->texture && texture->width == image.width && texture->height == image.height) {
        if (!WritePixels(texture->texture.get(), texture->access, image)) return false;
    } else {
        // A new size needs a new texture; the old one stays until the new one holds the picture.
        SdlTexture created = MakeTexture(texture->access, image.width, image.height);
        if (!created || !WritePixels(created.get(), texture->access, image)) return false;
        texture->texture = std::move(created);
        texture->width = image.width;
        texture->height = image.height;
    }
    // Worked out anew on every upload, since new pixels may bring in or remove transparency;
    // DrawSdl relies on it to copy without blending.
    texture->opaque = AllOpaque(image);
    return true;
}

// Replaces the current texture at once, unlike Upload, and records the size only after the new
// memory has been cleared.
bool WindowRenderer::MakeStreaming(WindowTexture* texture, int width, int height) {
    texture->access = TextureAccess::Streaming;
    texture->texture = MakeTexture(TextureAccess::Streaming, width, height);
    if (!texture->texture) return false;
    // A fresh streaming texture's memory is undefined on some renderers; start transparent as promised.
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture->texture.get(), nullptr, &pixels, &pitch) != 0) return false;
    // Zero bytes are alpha 0 in ARGB8888. Using the pitch rather than width * 4 covers any padding
    // at the row ends.
    std::memset(pixels, 0, static_cast<size_t>(pitch) * height);
    SDL_UnlockTexture(texture->texture.get());
    texture->width = width;
    texture->height = height;
    return true;
}

// --- Read-back ---------------------------------------------------------------

bool WindowRenderer::ReadSdlFrame(SDL_Texture* frame, Image* out) const {
    int width = 0;
    int height = 0;
    if (SDL_QueryTexture(frame, nullptr, nullptr, &width, &height) != 0) return false;
    // Reading needs the frame bound as render target, and this can happen in the middle of another
    // frame, so the current target is remembered.
    SDL_Texture* previous = SDL_GetRenderTarget(renderer_);
    if (SDL_SetRenderTarget(renderer_, frame) != 0) return false;
    out->width = width;
    out->height = height;
    out->rgba.resize(static_cast<size_t>(width) * height * 4);
    const bool ok = SDL_RenderReadPixels(renderer_, nullptr, kImageFormat, out->rgba.data(), width * 4) == 0;
    // Restored even when the read failed, or later draws would land in the finished frame.
    SDL_SetRenderTarget(renderer_, previous);
    // Switching targets drops the clip; put back the one the frame in progress was using.
    if (previous) SendClipToSdl();
    return ok;
}

// Gives the last finished frame, never the one in progress, so it can be called between BeginFrame
// and EndFrame. Returns false until the first EndFrame that closes a frame.
bool WindowRenderer::ReadPixels(Image* out) const {
    if (!out || !hasFinishedFrame_) return false;
    const SdlTexture& finished = frames_[backFrame_ ^ 1];
    return finished && ReadSdlFrame(finished.get(), out);
}

bool WindowRenderer::SaveScreenshot(const std::string& pngPath, std::string* error) const {
    Image image;
    if (!ReadPixels(&image)) {
        // ReadPixels reports only success or failure, so hasFinishedFrame_ tells an SDL error from
        // a call made too early.
        SetError(error, hasFinishedFrame_ ? SdlError("reading the frame failed") : "no finished frame yet");
        return false;
    }
    return SavePng(image, pngPath, error);
}

// --- Window ------------------------------------------------------------------

void WindowRenderer::SetWindowSize(int width, int height) {
    // Sizes that aren't positive are ignored. The frame textures follow later, when BeginFrame
    // next measures the window.
    if (width <= 0 || height <= 0) return;
    SDL_SetWindowSize(window_, width, height);
}

void WindowRenderer::SetWindowTitle(const std::string& title) { SDL_SetWindowTitle(window_, title.c_str()); }

}  // namespace platform
