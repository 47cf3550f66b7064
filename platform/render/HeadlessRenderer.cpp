/*
 * Renders on the CPU into two in-memory frames, with no window or GPU. BeginFrame sizes and clears
 * the back frame, the draw calls rasterise into it through the current clip, and EndFrame swaps
 * the two. Reading back and saving a screenshot use the other frame, the last finished one, so
 * they never see a half-drawn picture. Draw calls outside a BeginFrame and EndFrame pair do
 * nothing.
 */
#include "platform/render/HeadlessRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

using namespace render_internal;

namespace {

constexpr float kScaleTolerance = 1e-3f;  // relative size difference still drawn texel for texel

// Texel for texel only for an unrotated picture at its own size, which stays exact (and cheapest);
// anything rotated or scaled is filtered, as the GPU does in window mode.
raster::Filter ChooseFilter(const std::array<Vec2, 4>& corners, RectF uv, int width, int height) {
    if (!IsAxisAligned(corners)) return raster::Filter::Linear;
    // The tolerance grows with the drawn size: 1000 pixels allow a difference of 1 texel, 100
    // pixels only 0.1. A whole 64-texel image drawn 64 pixels wide passes; at 128 pixels it fails
    // and is filtered.
    auto sameSize = [](float texels, float pixels) { return std::fabs(texels - pixels) <= kScaleTolerance * pixels; };
    const bool native = sameSize(std::fabs(uv.w) * width, corners[1].x - corners[0].x) &&
                        sameSize(std::fabs(uv.h) * height, corners[3].y - corners[0].y);
    return native ? raster::Filter::Nearest : raster::Filter::Linear;
}

}  // namespace

// --- Creation ----------------------------------------------------------------

std::unique_ptr<Renderer> Renderer::CreateHeadless(int width, int height, std::string* error) {
    return HeadlessRenderer::Create(width, height, error);
}

// A size out of range gives null and fills in the error, unlike SetWindowSize, which clamps or
// ignores it.
std::unique_ptr<HeadlessRenderer> HeadlessRenderer::Create(int width, int height, std::string* error) {
    if (!SideInRange(width, height)) {
        SetError(error, "headless size must be between 1 and " + std::to_string(kMaxSide) + " pixels");
        return nullptr;
    }
    return std::unique_ptr<HeadlessRenderer>(new HeadlessRenderer(width, height));
}

// --- Frame -------------------------------------------------------------------

void HeadlessRenderer::BeginFrame(Color clear) {
    // The size is copied into the frame here, so a SetWindowSize during a frame takes effect at
    // the next BeginFrame and drawing keeps matching the buffer it started with.
    Frame& frame = frames_[backFrame_];
    frame.width = width_;
    frame.height = height_;
    frame.pixels.resize(static_cast<size_t>(width_) * height_);  // no reallocation once sized
    clip_.Reset({0.f, 0.f, static_cast<float>(width_), static_cast<float>(height_)});
    const raster::Tint bytes = ToTint(clear);
    raster::Fill({frame.pixels.data(), frame.width, frame.height}, {0, 0, frame.width, frame.height},
                 raster::Pack(bytes.r, bytes.g, bytes.b, bytes.a));
    inFrame_ = true;
}

void HeadlessRenderer::EndFrame() {
    // An EndFrame without a BeginFrame must not swap, or an older frame would be shown as the
    // latest.
    if (!inFrame_) return;
    inFrame_ = false;
    // Flips between 0 and 1; the frame just finished is from now on at backFrame_ ^ 1.
    backFrame_ ^= 1;
    hasFinishedFrame_ = true;
}

// --- Drawing -----------------------------------------------------------------

void HeadlessRenderer::DrawQuad(const std::array<Vec2, 4>& corners, Color tintColour, TextureId textureId, RectF uv) {
    if (!inFrame_ || clip_.NothingVisible()) return;
    const raster::Tint tint = ToTint(tintColour);
    if (tint.a == 0) return;
    const HeadlessTexture* texture = nullptr;
    if (textureId != 0) {
        texture = textures_.Find(textureId);
        // An unknown texture id draws nothing; carrying on would paint a plain tinted shape in its
        // place.
        if (!texture) return;
    }
    if (!MayShow(corners, clip_.Visible())) return;

    Frame& frame = frames_[backFrame_];
    const raster::Target target = {frame.pixels.data(), frame.width, frame.height};
    const raster::PixelRect& clip = clip_.Pixels();
    const raster::Source source = texture ? raster::Source{texture->pixels.data(), texture->width, texture->height,
                                                           texture->opaque}
                                          : raster::Source{};
    const raster::Filter filter =
        texture ? ChooseFilter(corners, uv, texture->width, texture->height) : raster::Filter::Nearest;
    // Upright shapes take the rectangle routines on whole pixels, and anything else goes to the
    // general quad routine at the end.
    if (IsAxisAligned(corners)) {
        const raster::PixelRect destination = SnapAxisAligned(corners);
        if (!texture) {
            raster::FillRect(target, destination, clip, tint);
            return;
        }
        const raster::PixelRect texels = SourceTexels(uv, texture->width, texture->height);
        // When the uv area yields no texels, control falls through to the general routine, which
        // works from uv itself.
        if (!texels.Empty()) {
            raster::DrawImage(target, destination, clip, source, texels, tint, filter);
            return;
        }
    }
    raster::DrawQuad(target, corners, clip, texture ? &source : nullptr, uv, tint, filter);
}

void HeadlessRenderer::DrawOutline(std::span<const Vec2> points, float width, Color colour) {
    if (!inFrame_ || clip_.NothingVisible()) return;
    const raster::Tint tint = ToTint(colour);
    if (tint.a == 0) return;
    Frame& frame = frames_[backFrame_];
    const raster::Target target = {frame.pixels.data(), frame.width, frame.height};
    // The outline arrives as separate quads, each with an opacity per corner. Quads with all four
    // at exactly 1 use the plain fill, and the others are shaded between their corners.
    for (const OutlineQuad& quad : OutlineQuads(points, width)) {
        if (!MayShow(quad.corners, clip_.Visible())) continue;
        const bool solid = std::all_of(quad.opacity.begin(), quad.opacity.end(), [](float o) { return o == 1.f; });
        if (solid) {
            raster::DrawQuad(target, quad.corners, clip_.Pixels(), nullptr, {}, tint, raster::Filter::Nearest);
        } else {
            raster::DrawShadedQuad(target, quad.corners, quad.opacity, clip_.Pixels(), tint);
        }
    }
}

void HeadlessRenderer::PushClip(RectF screenRect) { clip_.Push(screenRect); }

void HeadlessRenderer::PopClip() { clip_.Pop(); }

// --- Textures ----------------------------------------------------------------

bool HeadlessRenderer::Upload(HeadlessTexture* texture, const Image& image) {
    const size_t pixelCount = static_cast<size_t>(image.width) * image.height;
    texture->pixels.resize(pixelCount);  // kept at an unchanged size: a video frame reuses the buffer
    // Needs image.rgba to hold width x height x 4 bytes: a 2 x 2 image copies 16.
    std::memcpy(texture->pixels.data(), image.rgba.data(), pixelCount * 4);  // same byte layout
    texture->width = image.width;
    texture->height = image.height;
    texture->opaque = AllOpaque(image);
    return true;
}

bool HeadlessRenderer::MakeStreaming(HeadlessTexture* texture, int width, int height) {
    // Overwrites every pixel with transparent black, so the texture shows no old content before
    // its first upload.
    texture->pixels.assign(static_cast<size_t>(width) * height, raster::Pack(0, 0, 0, 0));
    texture->width = width;
    texture->height = height;
    return true;
}

// --- Read-back ---------------------------------------------------------------

bool HeadlessRenderer::ReadPixels(Image* out) const {
    // Fails until the first EndFrame. During a later frame it still succeeds and gives the
    // previous, finished one.
    if (!out || !hasFinishedFrame_) return false;
    const Frame& frame = frames_[backFrame_ ^ 1];
    // Taken from the frame and not from width_ and height_, which may have changed since it was
    // drawn.
    out->width = frame.width;
    out->height = frame.height;
    out->rgba.resize(frame.pixels.size() * 4);
    std::memcpy(out->rgba.data(), frame.pixels.data(), out->rgba.size());
    return true;
}

bool HeadlessRenderer::SaveScreenshot(const std::string& pngPath, std::string* error) const {
    Image image;
    if (!ReadPixels(&image)) {
        SetError(error, "no finished frame yet");
        return false;
    }
    return SavePng(image, pngPath, error);
}

// --- Window ------------------------------------------------------------------

void HeadlessRenderer::SetWindowSize(int width, int height) {
    // A zero or negative size keeps the old one; larger sides are cut to kMaxSide, so BeginFrame
    // always gets a usable size.
    if (width <= 0 || height <= 0) return;
    width_ = std::min(width, kMaxSide);
    height_ = std::min(height, kMaxSide);
}

}  // namespace platform
