// What the two back-ends share: the clip stack, outlines cut into quads, PNG screenshots, and image
// files. The back-ends themselves, with their factory functions, are in HeadlessRenderer.cpp and
// WindowRenderer.cpp.
#include "platform/render/Renderer.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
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

// --- Outlines ----------------------------------------------------------------

std::vector<OutlineQuad> OutlineQuads(std::span<const Vec2> points, float width) {
    constexpr float kSamePoint = 1e-3f;
    if (!(width > 0.f) || !std::isfinite(width)) return {};
    auto distance = [](Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); };
    std::vector<Vec2> corners;
    corners.reserve(points.size());
    for (const Vec2& point : points) {
        if (!std::isfinite(point.x) || !std::isfinite(point.y)) return {};
        if (corners.empty() || distance(point, corners.back()) > kSamePoint) corners.push_back(point);
    }
    while (corners.size() > 1 && distance(corners.front(), corners.back()) <= kSamePoint) corners.pop_back();
    const size_t count = corners.size();
    if (count < 3) return {};

    // Each edge's unit normal, then each corner's mitre for a unit half width: along the mean of its
    // two edges' normals, long enough that both edges' bands keep their width.
    std::vector<Vec2> normals(count);
    for (size_t i = 0; i < count; ++i) {
        const Vec2 from = corners[i], to = corners[(i + 1) % count];
        const float length = distance(from, to);
        normals[i] = {-(to.y - from.y) / length, (to.x - from.x) / length};
    }
    std::vector<Vec2> mitres(count);
    for (size_t i = 0; i < count; ++i) {
        const Vec2 before = normals[(i + count - 1) % count], after = normals[i];
        const Vec2 sum = {before.x + after.x, before.y + after.y};
        const float sumLength = std::hypot(sum.x, sum.y);
        if (sumLength < 1e-4f) {  // the outline turns straight back here
            mitres[i] = after;
            continue;
        }
        const Vec2 direction = {sum.x / sumLength, sum.y / sumLength};
        const float cosine = direction.x * after.x + direction.y * after.y;
        mitres[i] = direction * (1.f / std::max(cosine, 1.f / kMiterLimit));
    }
    // Offsets from the edges: the solid middle reaches `inner`, the rims go on to `outer`.
    const float half = width / 2.f;
    const float inner = std::max(half - 0.5f, 0.f), outer = half + 0.5f;
    const float peak = std::min(width, 1.f);
    std::vector<OutlineQuad> quads;
    quads.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        const size_t j = (i + 1) % count;
        const Vec2 a = corners[i], b = corners[j], ma = mitres[i], mb = mitres[j];
        const Vec2 aOut = a + ma * outer, bOut = b + mb * outer, aIn = a + ma * inner, bIn = b + mb * inner;
        const Vec2 aBack = a - ma * inner, bBack = b - mb * inner, aFar = a - ma * outer, bFar = b - mb * outer;
        quads.push_back({{aOut, bOut, bIn, aIn}, {0.f, 0.f, peak, peak}});
        if (inner > 0.f) quads.push_back({{aIn, bIn, bBack, aBack}, {peak, peak, peak, peak}});
        quads.push_back({{aBack, bBack, bFar, aFar}, {peak, peak, 0.f, 0.f}});
    }
    return quads;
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
