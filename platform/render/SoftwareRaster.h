#pragma once
// CPU drawing for the headless renderer: fills, image copies and arbitrary quads onto a 32-bit RGBA
// pixel buffer with straight-alpha "over" blending (the same formula SDL uses for SDL_BLENDMODE_BLEND).
// Textures are read texel for texel or filtered bilinearly, as the GPU does in window mode.
// Internal to platform/render; the engine goes through Renderer.
#include <array>
#include <cstdint>

#include "platform/Types.h"

namespace platform::raster {

// --- Types -------------------------------------------------------------------

// One pixel: bytes R, G, B, A in memory, the layout of Image::rgba.
using Pixel = uint32_t;

// Pixel rectangle, half-open: [left, right) x [top, bottom).
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
    bool operator==(const PixelRect&) const = default;
};

// The buffer drawn into.
struct Target {
    Pixel* pixels = nullptr;
    int width = 0;
    int height = 0;
};

// A texture to draw from.
struct Source {
    const Pixel* pixels = nullptr;
    int width = 0;
    int height = 0;
    bool opaque = false;  // every alpha is 255
};

// Colour multiplier, 0..255 per channel; alpha is the opacity.
struct Tint {
    uint8_t r = 255;
    uint8_t g = 255;
    uint8_t b = 255;
    uint8_t a = 255;
    bool IsWhite() const { return r == 255 && g == 255 && b == 255; }
};

// How texels become pixels.
enum class Filter {
    Nearest,  // the texel under each pixel centre: exact and cheapest for pictures at their own size
    Linear,   // bilinear between the four nearest texels, in premultiplied alpha so transparent texels
              // do not darken edges, clamped to the edge of the texels drawn
};

// --- Helpers -----------------------------------------------------------------

// Packs four channel bytes into a Pixel.
Pixel Pack(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// The overlap of two rectangles (possibly empty).
PixelRect Intersect(const PixelRect& a, const PixelRect& b);

// --- Drawing -----------------------------------------------------------------

// Overwrites area (clipped to the target) with colour, alpha included.
void Fill(const Target& target, PixelRect area, Pixel colour);
// Paints area ∩ clip with a colour, blended by its alpha.
void FillRect(const Target& target, PixelRect area, PixelRect clip, Tint colour);
// Draws the source rectangle of an image stretched onto destination ∩ clip. Linear filtering never
// reads outside the source rectangle; a draw at the source's own size is a plain copy either way.
void DrawImage(const Target& target, PixelRect destination, PixelRect clip, const Source& image, PixelRect source,
               Tint tint, Filter filter);
// Draws any quad (corners top-left, top-right, bottom-right, bottom-left) as two triangles that share
// their diagonal without overlap. texture may be null for a plain colour; uv spans it in 0..1 and
// linear filtering is clamped to the texels uv selects.
void DrawQuad(const Target& target, const std::array<Vec2, 4>& corners, PixelRect clip, const Source* texture,
              RectF uv, Tint tint, Filter filter);
// Draws a quad of one colour whose opacity goes linearly across each of its two triangles from the
// corners' opacities (0..1, times the colour's alpha): the soft edges of outlines.
void DrawShadedQuad(const Target& target, const std::array<Vec2, 4>& corners, const std::array<float, 4>& opacities,
                    PixelRect clip, Tint colour);

}  // namespace platform::raster
