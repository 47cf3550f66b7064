#pragma once
// Shared by the two back-ends and the event conversion; not part of the module's public surface.
// What lives here is what both back-ends must do alike so that they draw the same pictures: turning
// tints into bytes, snapping quads and clips to whole pixels, cutting outlines into quads, the clip
// stack, and the texture calls over each back-end's own texture entries.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Image.h"
#include "platform/Types.h"
#include "platform/render/Renderer.h"
#include "platform/render/SoftwareRaster.h"

struct SDL_Window;

namespace platform::render_internal {

// --- Primary window ----------------------------------------------------------

// The window pointer events fall back to when SDL does not name one (touch events often do not).
// Changing it forgets fingers that were down, since their lifts will never arrive.
void SetPrimaryWindow(SDL_Window* window);
// The window set above, or nullptr.
SDL_Window* PrimaryWindow();

// --- Errors and files --------------------------------------------------------

inline void SetError(std::string* error, std::string message) {
    if (error) *error = std::move(message);
}
// "what: SDL's last message".
std::string SdlError(const char* what);
// Writes a frame read back by ReadPixels as a PNG. Returns false and sets *error on failure.
bool SavePng(const Image& image, const std::string& path, std::string* error);

// --- Limits ------------------------------------------------------------------

// Largest side of a headless frame or of a streaming texture made before any picture arrives.
constexpr int kMaxSide = 16384;

inline bool SideInRange(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

// --- Images ------------------------------------------------------------------

// Non-empty and holding at least width * height pixels.
inline bool ImageIsConsistent(const Image& image) {
    return !image.Empty() && image.rgba.size() >= static_cast<size_t>(image.width) * image.height * 4;
}
// Every alpha is 255, so the picture may be copied without blending.
bool AllOpaque(const Image& image);

// --- Quad geometry -----------------------------------------------------------

constexpr float kAxisTolerance = 1e-3f;  // corners closer than this count as lined up

// 0..1 to 0..255; out-of-range and not-a-number values end up at the nearest bound (NaN at 0).
inline uint8_t ToByte(float value) {
    if (!(value > 0.f)) return 0;
    if (value >= 1.f) return 255;
    return static_cast<uint8_t>(std::lround(value * 255.f));
}

inline raster::Tint ToTint(Color colour) {
    return {ToByte(colour.r), ToByte(colour.g), ToByte(colour.b), ToByte(colour.a)};
}

// Pixel edges for a span: a pixel is covered when its centre is inside, which is what rounding gives.
// Far-off (or not-a-number) values are pinned so the conversion stays defined.
inline int SnapEdge(float value) {
    constexpr float kLimit = 1 << 24;
    if (!(value > -kLimit)) return -static_cast<int>(kLimit);
    if (!(value < kLimit)) return static_cast<int>(kLimit);
    return static_cast<int>(std::lround(value));
}

inline raster::PixelRect SnapRect(const RectF& rect) {
    return {SnapEdge(rect.x), SnapEdge(rect.y), SnapEdge(rect.x + rect.w), SnapEdge(rect.y + rect.h)};
}

// An unrotated, unmirrored rectangle: corners in the order top-left, top-right, bottom-right, bottom-left.
inline bool IsAxisAligned(const std::array<Vec2, 4>& c) {
    auto near = [](float a, float b) { return std::fabs(a - b) <= kAxisTolerance; };
    return near(c[0].y, c[1].y) && near(c[3].y, c[2].y) && near(c[0].x, c[3].x) && near(c[1].x, c[2].x) &&
           c[1].x > c[0].x && c[3].y > c[0].y;
}

// The whole pixels an axis-aligned quad covers; snapping keeps neighbouring quads seamless.
inline raster::PixelRect SnapAxisAligned(const std::array<Vec2, 4>& c) {
    return {SnapEdge(c[0].x), SnapEdge(c[0].y), SnapEdge(c[2].x), SnapEdge(c[2].y)};
}

// The texels uv selects, or an empty rectangle when it is mirrored or thinner than a texel.
inline raster::PixelRect SourceTexels(RectF uv, int width, int height) {
    const raster::PixelRect texels = {std::clamp(SnapEdge(uv.x * width), 0, width),
                                      std::clamp(SnapEdge(uv.y * height), 0, height),
                                      std::clamp(SnapEdge((uv.x + uv.w) * width), 0, width),
                                      std::clamp(SnapEdge((uv.y + uv.h) * height), 0, height)};
    return texels.Empty() ? raster::PixelRect{} : texels;
}

// False for quads that cannot show: a corner that is not finite, or wholly outside `visible`. A cheap
// rejection before either back-end does any work.
inline bool MayShow(const std::array<Vec2, 4>& corners, const RectF& visible) {
    float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const Vec2& corner : corners) {
        if (!std::isfinite(corner.x) || !std::isfinite(corner.y)) return false;
        minX = std::min(minX, corner.x);
        maxX = std::max(maxX, corner.x);
        minY = std::min(minY, corner.y);
        maxY = std::max(maxY, corner.y);
    }
    return maxX > visible.x && minX < visible.x + visible.w && maxY > visible.y && minY < visible.y + visible.h;
}

// --- Outlines ----------------------------------------------------------------

// A corner's mitre reaches at most this many half widths from its point; sharper corners are cut short.
constexpr float kMiterLimit = 4.f;

// One piece of an outline: a quad (corners in drawing order) and each corner's opacity, 0..1.
struct OutlineQuad {
    std::array<Vec2, 4> corners;
    std::array<float, 4> opacity;
};

// The band around a closed polygon's edges, three quads an edge: the solid middle, and on either
// side a pixel-wide rim whose opacity falls from full to none (the band's anti-aliased edges,
// centred on its nominal edges, so the band covers its width). A band thinner than a pixel is
// rims alone, no more opaque than its width. Neighbouring quads share their corner points
// exactly, so the band has no gap and no overlap at the mitres. Points closer than a thousandth
// of a pixel count as one. Empty for what DrawOutline draws nothing of.
std::vector<OutlineQuad> OutlineQuads(std::span<const Vec2> points, float width);

// --- Clip stack --------------------------------------------------------------

// The clips pushed during a frame, each already intersected with the one below, and the effective
// clip snapped to the frame's pixels.
class ClipStack {
public:
    // A new frame of that size, with no clip.
    void Reset(RectF frame);
    // Narrows the clip to screenRect intersected with the current one.
    void Push(RectF screenRect);
    // Back to the clip before the matching Push; false (and no change) when nothing was pushed.
    bool Pop();

    // The current clip, or the whole frame when none is pushed.
    const RectF& Visible() const { return rects_.empty() ? frame_ : rects_.back(); }
    // Visible() snapped to pixels and cut to the frame.
    const raster::PixelRect& Pixels() const { return pixels_; }
    // Nothing shows through the clip, so a draw can return before doing any work.
    bool NothingVisible() const { return nothingVisible_; }
    // A clip is pushed (the whole frame is not the clip).
    bool Clipped() const { return !rects_.empty(); }

private:
    void Update();

    RectF frame_;
    std::vector<RectF> rects_;
    raster::PixelRect pixels_;
    bool nothingVisible_ = false;
};

// --- Textures ----------------------------------------------------------------

// What both back-ends' texture calls do alike, over an Entry of their own kept by id: the checks of
// the picture and the size, fresh ids, and unknown ids ignored. A back-end says only how a picture
// gets into its entry. Entry has `width` and `height`.
template <typename Entry>
class TextureKeeper;

// --- Texture ids -------------------------------------------------------------

// A back-end's textures by id. Ids start at 1 (0 means "no texture") and are never handed out again.
template <typename Entry>
class TextureTable {
public:
    // Stores the entry under a fresh id.
    TextureId Add(Entry entry) {
        if (nextId_ == 0) nextId_ = 1;  // after wrapping around, still never 0
        const TextureId id = nextId_++;
        entries_.emplace(id, std::move(entry));
        return id;
    }
    // The entry, or nullptr for an unknown id (0 included).
    Entry* Find(TextureId id) {
        const auto found = entries_.find(id);
        return found == entries_.end() ? nullptr : &found->second;
    }
    const Entry* Find(TextureId id) const {
        const auto found = entries_.find(id);
        return found == entries_.end() ? nullptr : &found->second;
    }
    // Forgets the entry (its destructor frees what it holds); unknown ids are ignored.
    void Remove(TextureId id) { entries_.erase(id); }
    // Forgets every entry.
    void Clear() { entries_.clear(); }
    // Size in pixels, or {0, 0} for an unknown id.
    Vec2 Size(TextureId id) const {
        const Entry* entry = Find(id);
        return entry ? Vec2{static_cast<float>(entry->width), static_cast<float>(entry->height)} : Vec2{};
    }

private:
    std::unordered_map<TextureId, Entry> entries_;
    TextureId nextId_ = 1;
};

template <typename Entry>
class TextureKeeper : public Renderer {
public:
    TextureId CreateTexture(const Image& image) final {
        if (!ImageIsConsistent(image)) return 0;
        Entry entry;
        if (!Upload(&entry, image)) return 0;
        return textures_.Add(std::move(entry));
    }
    TextureId CreateStreamingTexture(int width, int height) final {
        if (!SideInRange(width, height)) return 0;
        Entry entry;
        if (!MakeStreaming(&entry, width, height)) return 0;
        return textures_.Add(std::move(entry));
    }
    void UpdateTexture(TextureId texture, const Image& image) final {
        if (!ImageIsConsistent(image)) return;
        if (Entry* entry = textures_.Find(texture)) Upload(entry, image);
    }
    void DestroyTexture(TextureId texture) final { textures_.Remove(texture); }
    Vec2 TextureSize(TextureId texture) const final { return textures_.Size(texture); }

protected:
    // Puts a consistent picture into the entry, which may be new (empty) or hold an older picture of
    // any size; false, with the entry's old picture kept, when the back-end fails.
    virtual bool Upload(Entry* entry, const Image& image) = 0;
    // Readies a new entry for a picture of that size (within range), transparent until the first
    // upload; false when the back-end fails.
    virtual bool MakeStreaming(Entry* entry, int width, int height) = 0;

    TextureTable<Entry> textures_;
};

}  // namespace platform::render_internal
