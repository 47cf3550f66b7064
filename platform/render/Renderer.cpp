// What the two back-ends share: the clip stack, PNG screenshots, and image files. The back-ends
// themselves, with their factory functions, are in HeadlessRenderer.cpp and WindowRenderer.cpp.
#include "platform/render/Renderer.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstring>

#include "platform/render/RenderInternal.h"

namespace platform {

namespace {

// Our images are R,G,B,A bytes in memory whatever the byte order; SDL's RGBA32 alias means exactly that.
constexpr Uint32 kImageFormat = SDL_PIXELFORMAT_RGBA32;

// SDL_image loads its codecs lazily, but asking up front makes a missing codec fail early and once.
void EnsureImageCodecs() {
    static const bool initialised = [] {
        IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
        return true;
    }();
    (void)initialised;
}

// The overlap of two rectangles. std::max and std::min keep the first argument when the other is not a
// number, so a clip with a NaN side leaves the current clip as it was on that side.
RectF Intersect(const RectF& current, const RectF& added) {
    const float left = std::max(current.x, added.x);
    const float top = std::max(current.y, added.y);
    const float right = std::min(current.x + current.w, added.x + added.w);
    const float bottom = std::min(current.y + current.h, added.y + added.h);
    return {left, top, std::max(0.f, right - left), std::max(0.f, bottom - top)};
}

}  // namespace

namespace render_internal {

// --- Errors and files --------------------------------------------------------

std::string SdlError(const char* what) { return std::string(what) + ": " + SDL_GetError(); }

bool SavePng(const Image& image, const std::string& path, std::string* error) {
    EnsureImageCodecs();
    // SDL only reads through the pointer here; the surface borrows the pixels, it does not own them.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(image.rgba.data()), image.width,
                                                              image.height, 32, image.width * 4, kImageFormat);
    if (!surface) {
        SetError(error, SdlError("SDL_CreateRGBSurfaceWithFormatFrom failed"));
        return false;
    }
    const bool ok = IMG_SavePNG(surface, path.c_str()) == 0;
    SDL_FreeSurface(surface);
    if (!ok) SetError(error, "saving " + path + " failed: " + IMG_GetError());
    return ok;
}

// --- Images ------------------------------------------------------------------

bool AllOpaque(const Image& image) {
    const size_t count = static_cast<size_t>(image.width) * image.height;
    const uint8_t* alpha = image.rgba.data() + 3;
    for (size_t i = 0; i < count; ++i) {
        if (alpha[i * 4] != 255) return false;
    }
    return true;
}

// --- Clip stack --------------------------------------------------------------

void ClipStack::Reset(RectF frame) {
    frame_ = frame;
    rects_.clear();
    Update();
}

void ClipStack::Push(RectF screenRect) {
    rects_.push_back(Intersect(Visible(), screenRect));
    Update();
}

bool ClipStack::Pop() {
    if (rects_.empty()) return false;
    rects_.pop_back();
    Update();
    return true;
}

void ClipStack::Update() {
    const raster::PixelRect frame = SnapRect(frame_);
    pixels_ = rects_.empty() ? frame : raster::Intersect(SnapRect(rects_.back()), frame);
    nothingVisible_ = pixels_.Empty();
}

}  // namespace render_internal

// --- Image files -------------------------------------------------------------

bool LoadImageFile(const std::string& path, Image* out, std::string* error) {
    using render_internal::SetError;
    if (!out) return false;
    EnsureImageCodecs();
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded) {
        SetError(error, "cannot load " + path + ": " + IMG_GetError());
        return false;
    }
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, kImageFormat, 0);
    SDL_FreeSurface(loaded);
    if (!converted) {
        SetError(error, "cannot convert " + path + ": " + SDL_GetError());
        return false;
    }
    const bool mustLock = SDL_MUSTLOCK(converted);
    if (mustLock) SDL_LockSurface(converted);
    out->width = converted->w;
    out->height = converted->h;
    const size_t rowBytes = static_cast<size_t>(converted->w) * 4;
    out->rgba.resize(rowBytes * converted->h);
    const auto* source = static_cast<const uint8_t*>(converted->pixels);
    for (int row = 0; row < converted->h; ++row) {
        std::memcpy(out->rgba.data() + row * rowBytes, source + static_cast<size_t>(row) * converted->pitch, rowBytes);
    }
    if (mustLock) SDL_UnlockSurface(converted);
    SDL_FreeSurface(converted);
    return true;
}

}  // namespace platform
