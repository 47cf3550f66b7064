// Unoptimised pixel loops run about ten times slower, which would make Debug builds (tests, automation,
// development runs) miss the frame budget; keep this file optimised whatever the build type.
#if defined(__GNUC__) && !defined(__clang__) && !defined(__OPTIMIZE__)
#pragma GCC optimize("O2")
#endif

#include "platform/render/SoftwareRaster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Small helpers must inline even when the rest of the build is unoptimised.
#if defined(__GNUC__)
#define RASTER_INLINE inline __attribute__((always_inline))
#else
#define RASTER_INLINE inline
#endif

namespace platform::raster {

namespace {

// --- Per-channel arithmetic ---

// round(x / 255) for x in 0..65025, exact; the vector code below uses the same formula.
RASTER_INLINE uint32_t Div255(uint32_t x) { return ((x + 128) * 257) >> 16; }

struct Channels {
    uint32_t r, g, b, a;
};

RASTER_INLINE Channels Unpack(Pixel pixel) {
    uint8_t bytes[4];
    std::memcpy(bytes, &pixel, 4);
    return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

RASTER_INLINE Pixel Repack(const Channels& c) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(c.r), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.b),
                              static_cast<uint8_t>(c.a)};
    Pixel pixel;
    std::memcpy(&pixel, bytes, 4);
    return pixel;
}

// Straight-alpha "over": rgb = s*a + d*(1-a), alpha = a + d.a*(1-a).
RASTER_INLINE Pixel Over(Pixel destination, Channels source) {
    if (source.a == 0) return destination;
    if (source.a == 255) return Repack({source.r, source.g, source.b, 255});
    const Channels d = Unpack(destination);
    const uint32_t inverse = 255 - source.a;
    return Repack({Div255(source.r * source.a + d.r * inverse), Div255(source.g * source.a + d.g * inverse),
                   Div255(source.b * source.a + d.b * inverse), Div255(255 * source.a + d.a * inverse)});
}

RASTER_INLINE Channels Modulate(Pixel texel, const Tint& tint) {
    const Channels t = Unpack(texel);
    return {Div255(t.r * tint.r), Div255(t.g * tint.g), Div255(t.b * tint.b), Div255(t.a * tint.a)};
}

// --- Spans ---

#if defined(__SSE2__)
// round(x / 255) on eight 16-bit lanes, the same formula as Div255.
RASTER_INLINE __m128i Div255x8(__m128i x) {
    return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}
#endif

// Blends count texels, multiplied by tint, over dst.
void BlendSpan(Pixel* dst, const Pixel* src, int count, const Tint& tint) {
    const bool untinted = tint.IsWhite() && tint.a == 255;
    int i = 0;
#if defined(__SSE2__)
    // Two pixels per register as 16-bit channels; text is mostly fully transparent or fully opaque,
    // so whole groups of four are skipped or stored directly when possible.
    const __m128i zero = _mm_setzero_si128();
    const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const __m128i tint16 = _mm_setr_epi16(tint.r, tint.g, tint.b, tint.a, tint.r, tint.g, tint.b, tint.a);
    const __m128i alphaLane = _mm_setr_epi16(0, 0, 0, 255, 0, 0, 0, 255);
    const __m128i all255 = _mm_set1_epi16(255);
    for (; i + 4 <= count; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i alpha = _mm_and_si128(s, alphaMask);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, zero)) == 0xFFFF) continue;
        if (untinted && _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphaMask)) == 0xFFFF) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s);
            continue;
        }
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        __m128i sLow = _mm_unpacklo_epi8(s, zero);
        __m128i sHigh = _mm_unpackhi_epi8(s, zero);
        if (!untinted) {
            sLow = Div255x8(_mm_mullo_epi16(sLow, tint16));
            sHigh = Div255x8(_mm_mullo_epi16(sHigh, tint16));
        }
        const __m128i aLow = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sLow, 0xFF), 0xFF);
        const __m128i aHigh = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sHigh, 0xFF), 0xFF);
        sLow = _mm_or_si128(sLow, alphaLane);
        sHigh = _mm_or_si128(sHigh, alphaLane);
        const __m128i low = Div255x8(_mm_add_epi16(_mm_mullo_epi16(sLow, aLow),
                                                 _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), _mm_sub_epi16(all255, aLow))));
        const __m128i high = Div255x8(_mm_add_epi16(
            _mm_mullo_epi16(sHigh, aHigh), _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), _mm_sub_epi16(all255, aHigh))));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(low, high));
    }
#endif
    for (; i < count; ++i) dst[i] = Over(dst[i], untinted ? Unpack(src[i]) : Modulate(src[i], tint));
}

// Writes one colour to count pixels.
void FillSpan(Pixel* dst, int count, Pixel colour) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i four = _mm_set1_epi32(static_cast<int>(colour));
    for (; i + 4 <= count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), four);
#endif
    for (; i < count; ++i) dst[i] = colour;
}

// Blends one translucent colour over count pixels.
void BlendConstant(Pixel* dst, int count, const Tint& colour) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i premultiplied = _mm_mullo_epi16(
        _mm_setr_epi16(colour.r, colour.g, colour.b, 255, colour.r, colour.g, colour.b, 255), _mm_set1_epi16(colour.a));
    const __m128i inverse = _mm_set1_epi16(static_cast<short>(255 - colour.a));
    for (; i + 4 <= count; i += 4) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
        const __m128i low = Div255x8(_mm_add_epi16(premultiplied, _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), inverse)));
        const __m128i high = Div255x8(_mm_add_epi16(premultiplied, _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), inverse)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(low, high));
    }
#endif
    const Channels source = {colour.r, colour.g, colour.b, colour.a};
    for (; i < count; ++i) dst[i] = Over(dst[i], source);
}

// --- Triangles ---

// Vertex positions in 1/256 pixel so edge tests are exact and shared edges are decided consistently.
constexpr int kSubpixelBits = 8;
constexpr int64_t kSubpixel = 1 << kSubpixelBits;
constexpr float kCoordinateLimit = 1 << 20;  // keeps products of differences inside 64 bits

struct FixedPoint {
    int64_t x = 0;
    int64_t y = 0;
};

FixedPoint ToFixed(Vec2 v) {
    return {std::llround(std::clamp(v.x, -kCoordinateLimit, kCoordinateLimit) * kSubpixel),
            std::llround(std::clamp(v.y, -kCoordinateLimit, kCoordinateLimit) * kSubpixel)};
}

RASTER_INLINE int64_t Edge(const FixedPoint& a, const FixedPoint& b, int64_t px, int64_t py) {
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// Of the two directions of an edge exactly one "owns" pixel centres lying on it, so two triangles
// sharing the edge never both draw (or both skip) those pixels.
RASTER_INLINE bool OwnsEdge(const FixedPoint& a, const FixedPoint& b) { return a.y < b.y || (a.y == b.y && a.x > b.x); }

struct TriangleVertex {
    FixedPoint position;
    float u = 0.f;
    float v = 0.f;
};

void DrawTriangle(const Target& target, PixelRect clip, TriangleVertex v0, TriangleVertex v1, TriangleVertex v2,
                  const Source* texture, const Tint& tint) {
    int64_t area = Edge(v0.position, v1.position, v2.position.x, v2.position.y);
    if (area == 0) return;
    if (area < 0) {
        std::swap(v1, v2);
        area = -area;
    }
    const FixedPoint& p0 = v0.position;
    const FixedPoint& p1 = v1.position;
    const FixedPoint& p2 = v2.position;
    auto floorPixel = [](int64_t fixed) { return static_cast<int>(fixed >> kSubpixelBits); };
    PixelRect box = {floorPixel(std::min({p0.x, p1.x, p2.x})), floorPixel(std::min({p0.y, p1.y, p2.y})),
                     floorPixel(std::max({p0.x, p1.x, p2.x})) + 1, floorPixel(std::max({p0.y, p1.y, p2.y})) + 1};
    box = Intersect(box, clip);
    if (box.Empty()) return;

    // A pixel is inside when each edge value reaches its threshold: 0 on owned edges, 1 otherwise.
    const int64_t threshold0 = OwnsEdge(p1, p2) ? 0 : 1;
    const int64_t threshold1 = OwnsEdge(p2, p0) ? 0 : 1;
    const int64_t threshold2 = OwnsEdge(p0, p1) ? 0 : 1;
    const int64_t step0 = -(p2.y - p1.y) * kSubpixel;
    const int64_t step1 = -(p0.y - p2.y) * kSubpixel;
    const int64_t step2 = -(p1.y - p0.y) * kSubpixel;
    const double inverseArea = 1.0 / static_cast<double>(area);
    const Channels plain = {tint.r, tint.g, tint.b, tint.a};

    for (int y = box.top; y < box.bottom; ++y) {
        const int64_t centreY = y * kSubpixel + kSubpixel / 2;
        const int64_t centreX = box.left * kSubpixel + kSubpixel / 2;
        int64_t w0 = Edge(p1, p2, centreX, centreY);
        int64_t w1 = Edge(p2, p0, centreX, centreY);
        int64_t w2 = Edge(p0, p1, centreX, centreY);
        Pixel* row = target.pixels + static_cast<size_t>(y) * target.width;
        for (int x = box.left; x < box.right; ++x, w0 += step0, w1 += step1, w2 += step2) {
            if (w0 < threshold0 || w1 < threshold1 || w2 < threshold2) continue;
            if (!texture) {
                row[x] = Over(row[x], plain);
                continue;
            }
            const double b0 = w0 * inverseArea, b1 = w1 * inverseArea, b2 = w2 * inverseArea;
            const double u = b0 * v0.u + b1 * v1.u + b2 * v2.u;
            const double v = b0 * v0.v + b1 * v1.v + b2 * v2.v;
            const int tx = std::clamp(static_cast<int>(std::floor(u * texture->width)), 0, texture->width - 1);
            const int ty = std::clamp(static_cast<int>(std::floor(v * texture->height)), 0, texture->height - 1);
            row[x] = Over(row[x], Modulate(texture->pixels[static_cast<size_t>(ty) * texture->width + tx], tint));
        }
    }
}

PixelRect Bounds(const Target& target) { return {0, 0, target.width, target.height}; }

}  // namespace

// --- Helpers -----------------------------------------------------------------

Pixel Pack(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return Repack({r, g, b, a}); }

PixelRect Intersect(const PixelRect& a, const PixelRect& b) {
    PixelRect result = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                        std::min(a.bottom, b.bottom)};
    if (result.Empty()) return {};
    return result;
}

// --- Drawing -----------------------------------------------------------------

void Fill(const Target& target, PixelRect area, Pixel colour) {
    area = Intersect(area, Bounds(target));
    for (int y = area.top; y < area.bottom; ++y) {
        FillSpan(target.pixels + static_cast<size_t>(y) * target.width + area.left, area.right - area.left, colour);
    }
}

void FillRect(const Target& target, PixelRect area, PixelRect clip, Tint colour) {
    if (colour.a == 0) return;
    area = Intersect(Intersect(area, clip), Bounds(target));
    if (colour.a == 255) {
        Fill(target, area, Pack(colour.r, colour.g, colour.b, 255));
        return;
    }
    for (int y = area.top; y < area.bottom; ++y) {
        BlendConstant(target.pixels + static_cast<size_t>(y) * target.width + area.left, area.right - area.left,
                      colour);
    }
}

void DrawImage(const Target& target, PixelRect destination, PixelRect clip, const Source& image, PixelRect source,
               Tint tint) {
    if (tint.a == 0 || destination.Empty()) return;
    source = Intersect(source, {0, 0, image.width, image.height});
    if (source.Empty()) return;
    const PixelRect visible = Intersect(Intersect(destination, clip), Bounds(target));
    if (visible.Empty()) return;

    const int destinationWidth = destination.right - destination.left;
    const int destinationHeight = destination.bottom - destination.top;
    const int sourceWidth = source.right - source.left;
    const int sourceHeight = source.bottom - source.top;
    const bool copy = image.opaque && tint.IsWhite() && tint.a == 255;
    const int visibleWidth = visible.right - visible.left;

    // Nearest texel for each destination pixel centre, stepped in 16.16 fixed point.
    const int64_t stepX = (static_cast<int64_t>(sourceWidth) << 16) / destinationWidth;
    const int64_t startX = (static_cast<int64_t>(source.left) << 16) + stepX / 2 + (visible.left - destination.left) * stepX;
    const int64_t lastColumn = source.right - 1;
    constexpr int kChunk = 256;
    Pixel gathered[kChunk];

    for (int y = visible.top; y < visible.bottom; ++y) {
        const int64_t sampleY = source.top + ((2 * static_cast<int64_t>(y - destination.top) + 1) * sourceHeight) /
                                                 (2 * static_cast<int64_t>(destinationHeight));
        const Pixel* sourceRow = image.pixels + static_cast<size_t>(std::min<int64_t>(sampleY, source.bottom - 1)) * image.width;
        Pixel* row = target.pixels + static_cast<size_t>(y) * target.width + visible.left;
        if (sourceWidth == destinationWidth) {
            const Pixel* from = sourceRow + source.left + (visible.left - destination.left);
            if (copy) {
                std::memcpy(row, from, static_cast<size_t>(visibleWidth) * sizeof(Pixel));
            } else {
                BlendSpan(row, from, visibleWidth, tint);
            }
            continue;
        }
        int64_t position = startX;
        for (int done = 0; done < visibleWidth; done += kChunk) {
            const int count = std::min(kChunk, visibleWidth - done);
            for (int i = 0; i < count; ++i, position += stepX) {
                const int64_t column = position >> 16;
                gathered[i] = sourceRow[column < lastColumn ? column : lastColumn];
            }
            if (copy) {
                std::memcpy(row + done, gathered, static_cast<size_t>(count) * sizeof(Pixel));
            } else {
                BlendSpan(row + done, gathered, count, tint);
            }
        }
    }
}

void DrawQuad(const Target& target, const std::array<Vec2, 4>& corners, PixelRect clip, const Source* texture,
              RectF uv, Tint tint) {
    if (tint.a == 0) return;
    for (const Vec2& corner : corners) {
        if (!std::isfinite(corner.x) || !std::isfinite(corner.y)) return;
    }
    if (texture && (texture->width <= 0 || texture->height <= 0)) return;
    clip = Intersect(clip, Bounds(target));
    if (clip.Empty()) return;
    const float u0 = uv.x, v0 = uv.y, u1 = uv.x + uv.w, v1 = uv.y + uv.h;
    const TriangleVertex topLeft = {ToFixed(corners[0]), u0, v0};
    const TriangleVertex topRight = {ToFixed(corners[1]), u1, v0};
    const TriangleVertex bottomRight = {ToFixed(corners[2]), u1, v1};
    const TriangleVertex bottomLeft = {ToFixed(corners[3]), u0, v1};
    DrawTriangle(target, clip, topLeft, topRight, bottomRight, texture, tint);
    DrawTriangle(target, clip, topLeft, bottomRight, bottomLeft, texture, tint);
}

}  // namespace platform::raster
