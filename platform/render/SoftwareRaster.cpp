// Unoptimised pixel loops run about ten times slower, which would make Debug builds (tests, automation,
// development runs) miss the frame budget; keep this file optimised whatever the build type.
#if defined(__GNUC__) && !defined(__clang__) && !defined(__OPTIMIZE__)
#pragma GCC optimize("O2")
#endif

#include "platform/render/SoftwareRaster.h"

#include <algorithm>
#include <bit>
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

// --- Bilinear filtering ---

// Texture positions are 16.16 fixed point in texel space, where a whole number is a texel centre;
// the top eight fraction bits are the filter weight.
constexpr int kPositionBits = 16;
constexpr int64_t kHalfTexel = int64_t{1} << (kPositionBits - 1);
constexpr int kWeightShift = kPositionBits - 8;
// A pixel's alpha byte (R, G, B, A in memory) as bits of the Pixel value.
constexpr Pixel kAlphaBits = std::endian::native == std::endian::little ? 0xFF000000u : 0x000000FFu;

// The tint's colour multiplied by its alpha: one multiply then both tints and fades a premultiplied
// sample.
struct PremultipliedTint {
    uint32_t r = 255, g = 255, b = 255, a = 255;
};

PremultipliedTint Premultiply(const Tint& tint) {
    return {Div255(uint32_t{tint.r} * tint.a), Div255(uint32_t{tint.g} * tint.a), Div255(uint32_t{tint.b} * tint.a),
            tint.a};
}

// The four texels around a sample position and the weights (0..255) of the right column and the
// bottom row.
struct Neighbourhood {
    Pixel topLeft, topRight, bottomLeft, bottomRight;
    uint32_t right, bottom;
};

// Texel index and weight along one axis, clamped to [first, last].
struct AxisSample {
    int near, far;
    uint32_t weight;
};

RASTER_INLINE AxisSample SampleAxis(int64_t position, int first, int last) {
    const int64_t index = position >> kPositionBits;  // floors negative positions too
    return {static_cast<int>(std::clamp<int64_t>(index, first, last)),
            static_cast<int>(std::clamp<int64_t>(index + 1, first, last)),
            static_cast<uint32_t>(position >> kWeightShift) & 255u};
}

#if defined(__SSE2__)
// A filtered sample: premultiplied R, G, B, A in the low four 16-bit lanes, each 0..255.
using Sample = __m128i;

// Premultiplies two pixels held as 16-bit channels.
RASTER_INLINE __m128i PremultiplyPair(__m128i pair) {
    const __m128i alpha = _mm_or_si128(_mm_shufflehi_epi16(_mm_shufflelo_epi16(pair, 0xFF), 0xFF),
                                       _mm_setr_epi16(0, 0, 0, 255, 0, 0, 0, 255));
    return Div255x8(_mm_mullo_epi16(pair, alpha));
}

RASTER_INLINE __m128i UnpackPair(Pixel left, Pixel right) {
    const __m128i packed = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(left)),
                                              _mm_cvtsi32_si128(static_cast<int>(right)));
    return _mm_unpacklo_epi8(packed, _mm_setzero_si128());
}

// (a * (256 - weight) + b * weight) / 256, rounded, per lane. Weights go up to 256, which keeps every
// product and sum inside unsigned 16 bits (255 * 256 + 128 at most).
RASTER_INLINE __m128i MixLanes(__m128i a, __m128i b, __m128i weight) {
    const __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(256), weight);
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, inverse), _mm_mullo_epi16(b, weight)), _mm_set1_epi16(128)), 8);
}

// Rows first, then columns, then the tint; the result's upper lanes are zero.
RASTER_INLINE Sample Bilinear(const Neighbourhood& n, const PremultipliedTint& tint) {
    const __m128i top = PremultiplyPair(UnpackPair(n.topLeft, n.topRight));
    const __m128i bottom = PremultiplyPair(UnpackPair(n.bottomLeft, n.bottomRight));
    const __m128i columns = MixLanes(top, bottom, _mm_set1_epi16(static_cast<short>(n.bottom)));
    const __m128i row = MixLanes(columns, _mm_srli_si128(columns, 8), _mm_set1_epi16(static_cast<short>(n.right)));
    const __m128i tint16 = _mm_setr_epi16(static_cast<short>(tint.r), static_cast<short>(tint.g),
                                          static_cast<short>(tint.b), static_cast<short>(tint.a), 0, 0, 0, 0);
    return Div255x8(_mm_mullo_epi16(row, tint16));
}

RASTER_INLINE uint32_t SampleAlpha(Sample sample) { return static_cast<uint32_t>(_mm_extract_epi16(sample, 3)); }

RASTER_INLINE Pixel SampleToPixel(Sample sample) {
    return static_cast<Pixel>(_mm_cvtsi128_si32(_mm_packus_epi16(sample, sample)));
}

// Premultiplied "over" onto a straight-alpha pixel: the same result as Over for the same colour.
RASTER_INLINE Pixel BlendSample(Pixel destination, Sample sample) {
    const __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(255), _mm_shufflelo_epi16(sample, 0xFF));
    const __m128i d = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(destination)), _mm_setzero_si128());
    return SampleToPixel(_mm_add_epi16(sample, Div255x8(_mm_mullo_epi16(d, inverse))));
}
#else
using Sample = Channels;

RASTER_INLINE Channels PremultiplyTexel(Pixel texel) {
    const Channels c = Unpack(texel);
    return {Div255(c.r * c.a), Div255(c.g * c.a), Div255(c.b * c.a), c.a};
}

RASTER_INLINE uint32_t Mix(uint32_t a, uint32_t b, uint32_t weight) {
    return (a * (256 - weight) + b * weight + 128) >> 8;
}

// Same arithmetic, in the same order, as the vector version.
RASTER_INLINE Sample Bilinear(const Neighbourhood& n, const PremultipliedTint& tint) {
    const Channels tl = PremultiplyTexel(n.topLeft), tr = PremultiplyTexel(n.topRight);
    const Channels bl = PremultiplyTexel(n.bottomLeft), br = PremultiplyTexel(n.bottomRight);
    auto channel = [&](uint32_t Channels::*c, uint32_t tintChannel) {
        const uint32_t left = Mix(tl.*c, bl.*c, n.bottom), right = Mix(tr.*c, br.*c, n.bottom);
        return Div255(Mix(left, right, n.right) * tintChannel);
    };
    return {channel(&Channels::r, tint.r), channel(&Channels::g, tint.g), channel(&Channels::b, tint.b),
            channel(&Channels::a, tint.a)};
}

RASTER_INLINE uint32_t SampleAlpha(Sample sample) { return sample.a; }

RASTER_INLINE Pixel SampleToPixel(Sample sample) { return Repack(sample); }

RASTER_INLINE Pixel BlendSample(Pixel destination, Sample sample) {
    const Channels d = Unpack(destination);
    const uint32_t inverse = 255 - sample.a;
    return Repack({sample.r + Div255(d.r * inverse), sample.g + Div255(d.g * inverse), sample.b + Div255(d.b * inverse),
                   sample.a + Div255(d.a * inverse)});
}
#endif

// Filters the neighbourhood and blends it over *pixel.
RASTER_INLINE void BlendFiltered(Pixel* pixel, const Neighbourhood& n, const PremultipliedTint& tint) {
    // Text is mostly empty space: four transparent texels leave the pixel as it is.
    if (((n.topLeft | n.topRight | n.bottomLeft | n.bottomRight) & kAlphaBits) == 0) return;
    const Sample sample = Bilinear(n, tint);
    *pixel = SampleAlpha(sample) == 255 ? SampleToPixel(sample) : BlendSample(*pixel, sample);
}

// Where in the texture the pixel centres of a row fall, stepped per pixel.
struct TexturePosition {
    int64_t x = 0;
    int64_t y = 0;
};

// The four texels around position, clamped to texels.
RASTER_INLINE Neighbourhood Gather(const Source& texture, const PixelRect& texels, TexturePosition position) {
    const AxisSample x = SampleAxis(position.x, texels.left, texels.right - 1);
    const AxisSample y = SampleAxis(position.y, texels.top, texels.bottom - 1);
    const Pixel* top = texture.pixels + static_cast<size_t>(y.near) * texture.width;
    const Pixel* bottom = texture.pixels + static_cast<size_t>(y.far) * texture.width;
    return {top[x.near], top[x.far], bottom[x.near], bottom[x.far], x.weight, y.weight};
}

// --- Filtered runs ---

// A run of pixels along a row whose texture positions start at position and advance by step.
struct Run {
    Pixel* pixels = nullptr;
    int count = 0;
    TexturePosition position;
    TexturePosition step;
};

// An axis-aligned draw: every row steps through the texture columns alike, and row r sits at texture
// position originY + ((2 * (r + rowOffset) + 1) * sourceHeight) / (2 * destinationHeight).
struct ImageDraw {
    Pixel* pixels = nullptr;  // the first visible pixel
    int stride = 0;           // pixels from one row to the next
    int width = 0;
    int height = 0;
    int64_t startX = 0;
    int64_t stepX = 0;
    int64_t originY = 0;
    int64_t rowOffset = 0;
    int64_t sourceHeight = 0;  // fixed point
    int64_t destinationHeight = 0;

    int64_t PositionY(int row) const {
        return originY + ((2 * (row + rowOffset) + 1) * sourceHeight) / (2 * destinationHeight);
    }
    Run RowRun(int row) const {
        return {pixels + static_cast<size_t>(row) * stride, width, {startX, PositionY(row)}, {stepX, 0}};
    }
};

using RunFunction = void (*)(const Run& run, const Source& texture, const PixelRect& texels,
                             const PremultipliedTint& tint);
using ImageFunction = void (*)(const ImageDraw& draw, const Source& texture, const PixelRect& texels,
                               const PremultipliedTint& tint);

// The reference: one pixel at a time. Also takes what the faster loops cannot.
void FilterRunByPixel(const Run& run, const Source& texture, const PixelRect& texels, const PremultipliedTint& tint) {
    TexturePosition position = run.position;
    for (int i = 0; i < run.count; ++i, position.x += run.step.x, position.y += run.step.y) {
        BlendFiltered(run.pixels + i, Gather(texture, texels, position), tint);
    }
}

void FilterImageByPixel(const ImageDraw& draw, const Source& texture, const PixelRect& texels,
                        const PremultipliedTint& tint) {
    for (int row = 0; row < draw.height; ++row) FilterRunByPixel(draw.RowRun(row), texture, texels, tint);
}

#if defined(__SSE2__)
// What the pixels need beyond filtering, fixed per draw so the inner loops test nothing.
enum class SourceAlpha { Opaque, Translucent };
enum class TintKind { None, Opaque, Translucent };  // none: white at full opacity

// Two pixels at a time, with the same arithmetic as Bilinear and BlendSample so results match the
// reference bit for bit. Each pixel reads columns near and near + 1 with one load per row; at the
// right-hand edge that pair is the last two columns with all the weight (256) on the last.
struct ColumnLimits {
    int64_t low = 0;   // position of the first column
    int64_t high = 0;  // position of the last column
    int64_t lastPair = 0;
};

RASTER_INLINE ColumnLimits LimitsOf(const PixelRect& texels) {
    return {int64_t{texels.left} << kPositionBits, int64_t{texels.right - 1} << kPositionBits, texels.right - 2};
}

struct Column {
    int64_t near = 0;
    uint32_t right = 0;  // 0..256
};

RASTER_INLINE Column ColumnAt(int64_t positionX, const ColumnLimits& limits) {
    const int64_t x = std::clamp(positionX, limits.low, limits.high);
    const int64_t near = std::min(x >> kPositionBits, limits.lastPair);
    return {near, static_cast<uint32_t>((x - (near << kPositionBits)) >> kWeightShift)};
}

// Both pixels' weights, each repeated over its four channels.
RASTER_INLINE __m128i PairWeights(uint32_t first, uint32_t second) {
    const __m128i both = _mm_unpacklo_epi64(_mm_cvtsi32_si128(static_cast<int>(first)),
                                            _mm_cvtsi32_si128(static_cast<int>(second)));
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(both, 0), 0);
}

RASTER_INLINE __m128i LoadPairs(const Pixel* first, const Pixel* second) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second)));
}

// True when none of the four pixels has any alpha.
RASTER_INLINE bool AllTransparent(__m128i pixels) {
    const __m128i alpha = _mm_and_si128(pixels, _mm_set1_epi32(static_cast<int>(kAlphaBits)));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, _mm_setzero_si128())) == 0xFFFF;
}

RASTER_INLINE __m128i TintLanes(const PremultipliedTint& tint) {
    const short r = static_cast<short>(tint.r), g = static_cast<short>(tint.g), b = static_cast<short>(tint.b),
                a = static_cast<short>(tint.a);
    return _mm_setr_epi16(r, g, b, a, r, g, b, a);
}

// Mixes each pixel's two columns (16-bit channels, the first pixel's pair in columnsFirst) by
// rightWeights, tints, blends over out[0] and out[1] and stores them.
template <SourceAlpha kSource, TintKind kTint>
RASTER_INLINE void FinishPair(Pixel* out, __m128i columnsFirst, __m128i columnsSecond, __m128i rightWeights,
                              __m128i tint) {
    __m128i sample = MixLanes(_mm_unpacklo_epi64(columnsFirst, columnsSecond),
                              _mm_unpackhi_epi64(columnsFirst, columnsSecond), rightWeights);
    if constexpr (kTint != TintKind::None) sample = Div255x8(_mm_mullo_epi16(sample, tint));
    if constexpr (kSource == SourceAlpha::Translucent || kTint == TintKind::Translucent) {
        const __m128i inverse =
            _mm_sub_epi16(_mm_set1_epi16(255), _mm_shufflehi_epi16(_mm_shufflelo_epi16(sample, 0xFF), 0xFF));
        const __m128i d =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)), _mm_setzero_si128());
        sample = _mm_add_epi16(sample, Div255x8(_mm_mullo_epi16(d, inverse)));
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(sample, sample));
}

// Any two pixels: both their rows and columns, weights for the bottom rows over all eight lanes.
template <SourceAlpha kSource, TintKind kTint>
RASTER_INLINE void FilterPair(Pixel* out, const Pixel* topFirst, const Pixel* bottomFirst, const Pixel* topSecond,
                              const Pixel* bottomSecond, __m128i lowerFirst, __m128i lowerSecond,
                              __m128i rightWeights, __m128i tint) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = LoadPairs(topFirst, topSecond);
    const __m128i bottom = LoadPairs(bottomFirst, bottomSecond);
    if constexpr (kSource == SourceAlpha::Translucent) {
        if (AllTransparent(_mm_or_si128(top, bottom))) return;
    }
    __m128i upper0 = _mm_unpacklo_epi8(top, zero), upper1 = _mm_unpackhi_epi8(top, zero);
    __m128i lower0 = _mm_unpacklo_epi8(bottom, zero), lower1 = _mm_unpackhi_epi8(bottom, zero);
    if constexpr (kSource == SourceAlpha::Translucent) {
        upper0 = PremultiplyPair(upper0);
        upper1 = PremultiplyPair(upper1);
        lower0 = PremultiplyPair(lower0);
        lower1 = PremultiplyPair(lower1);
    }
    FinishPair<kSource, kTint>(out, MixLanes(upper0, lower0, lowerFirst), MixLanes(upper1, lower1, lowerSecond),
                               rightWeights, tint);
}

// Rotated and sheared quads: every pixel has its own rows and columns.
template <SourceAlpha kSource, TintKind kTint>
void FilterRunByPair(const Run& run, const Source& texture, const PixelRect& texels, const PremultipliedTint& tint) {
    const __m128i tint16 = TintLanes(tint);
    const ColumnLimits limits = LimitsOf(texels);
    struct Rows {
        const Pixel* top;
        const Pixel* bottom;
        __m128i weight;
    };
    auto rowsAt = [&](int64_t positionY) {
        const AxisSample rows = SampleAxis(positionY, texels.top, texels.bottom - 1);
        return Rows{texture.pixels + static_cast<size_t>(rows.near) * texture.width,
                    texture.pixels + static_cast<size_t>(rows.far) * texture.width,
                    _mm_set1_epi16(static_cast<short>(rows.weight))};
    };
    TexturePosition position = run.position;
    int i = 0;
    for (; i + 2 <= run.count; i += 2) {
        const Rows rowsFirst = rowsAt(position.y);
        const Rows rowsSecond = rowsAt(position.y + run.step.y);
        const Column first = ColumnAt(position.x, limits);
        const Column second = ColumnAt(position.x + run.step.x, limits);
        FilterPair<kSource, kTint>(run.pixels + i, rowsFirst.top + first.near, rowsFirst.bottom + first.near,
                                   rowsSecond.top + second.near, rowsSecond.bottom + second.near, rowsFirst.weight,
                                   rowsSecond.weight, PairWeights(first.right, second.right), tint16);
        position.x += 2 * run.step.x;
        position.y += 2 * run.step.y;
    }
    if (i < run.count) FilterRunByPixel({run.pixels + i, 1, position, run.step}, texture, texels, tint);
}

// Axis-aligned draws filter separably: each row's two texture rows are mixed into a premultiplied
// scratch row once per texel, then each pixel mixes two neighbours of that row. Column choices are
// worked out once per block of columns for all rows. Results are the same as FilterPair's; past two
// texels per pixel the scratch row would cost more than it saves, so those draws read each pixel's
// texels directly.
constexpr int kBlockPixels = 256;
constexpr int kScratchTexels = 2 * kBlockPixels + 4;  // texels a block can reach at two per pixel
constexpr int64_t kSeparableStepLimit = int64_t{2} << kPositionBits;

template <SourceAlpha kSource>
RASTER_INLINE __m128i MixRowsOfTwo(__m128i top, __m128i bottom, __m128i weight) {
    if constexpr (kSource == SourceAlpha::Translucent) {
        top = PremultiplyPair(top);
        bottom = PremultiplyPair(bottom);
    }
    return MixLanes(top, bottom, weight);
}

// scratch[k] = the two rows mixed at column first + k, for count columns.
template <SourceAlpha kSource>
void MixRows(Pixel* scratch, const Pixel* top, const Pixel* bottom, int64_t first, int count, __m128i weight) {
    const __m128i zero = _mm_setzero_si128();
    top += first;
    bottom += first;
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + k));
        const __m128i low = MixRowsOfTwo<kSource>(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(b, zero), weight);
        const __m128i high = MixRowsOfTwo<kSource>(_mm_unpackhi_epi8(t, zero), _mm_unpackhi_epi8(b, zero), weight);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(scratch + k), _mm_packus_epi16(low, high));
    }
    for (; k < count; ++k) {
        const __m128i t = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(top[k])), zero);
        const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(bottom[k])), zero);
        const __m128i mixed = MixRowsOfTwo<kSource>(t, b, weight);
        scratch[k] = static_cast<Pixel>(_mm_cvtsi128_si32(_mm_packus_epi16(mixed, mixed)));
    }
}

template <SourceAlpha kSource, TintKind kTint>
void FilterImageSeparably(const ImageDraw& draw, const Source& texture, const PixelRect& texels,
                          const PremultipliedTint& tint) {
    if (draw.stepX < 0 || draw.stepX > kSeparableStepLimit) {
        for (int row = 0; row < draw.height; ++row) {
            FilterRunByPair<kSource, kTint>(draw.RowRun(row), texture, texels, tint);
        }
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i tint16 = TintLanes(tint);
    const ColumnLimits limits = LimitsOf(texels);
    int near[kBlockPixels];  // from the block's first column
    __m128i weights[kBlockPixels / 2];
    Pixel scratch[kScratchTexels];

    for (int done = 0; done < draw.width; done += kBlockPixels) {
        const int count = std::min(kBlockPixels, draw.width - done);
        const int pairs = count / 2;
        const int64_t start = draw.startX + done * draw.stepX;
        const int64_t firstColumn = ColumnAt(start, limits).near;
        const int columns = static_cast<int>(ColumnAt(start + (count - 1) * draw.stepX, limits).near + 2 - firstColumn);
        for (int pair = 0; pair < pairs; ++pair) {
            const Column first = ColumnAt(start + 2 * pair * draw.stepX, limits);
            const Column second = ColumnAt(start + (2 * pair + 1) * draw.stepX, limits);
            near[2 * pair] = static_cast<int>(first.near - firstColumn);
            near[2 * pair + 1] = static_cast<int>(second.near - firstColumn);
            weights[pair] = PairWeights(first.right, second.right);
        }
        for (int row = 0; row < draw.height; ++row) {
            const int64_t positionY = draw.PositionY(row);
            const AxisSample rows = SampleAxis(positionY, texels.top, texels.bottom - 1);
            MixRows<kSource>(scratch, texture.pixels + static_cast<size_t>(rows.near) * texture.width,
                             texture.pixels + static_cast<size_t>(rows.far) * texture.width, firstColumn, columns,
                             _mm_set1_epi16(static_cast<short>(rows.weight)));
            Pixel* out = draw.pixels + static_cast<size_t>(row) * draw.stride + done;
            for (int pair = 0; pair < pairs; ++pair) {
                const __m128i texelPairs = LoadPairs(scratch + near[2 * pair], scratch + near[2 * pair + 1]);
                if constexpr (kSource == SourceAlpha::Translucent) {
                    if (AllTransparent(texelPairs)) continue;
                }
                FinishPair<kSource, kTint>(out + 2 * pair, _mm_unpacklo_epi8(texelPairs, zero),
                                           _mm_unpackhi_epi8(texelPairs, zero), weights[pair], tint16);
            }
            if (count % 2 != 0) {
                const int last = count - 1;
                FilterRunByPixel({out + last, 1, {start + last * draw.stepX, positionY}, {draw.stepX, 0}}, texture,
                                 texels, tint);
            }
        }
    }
}

template <SourceAlpha kSource>
RunFunction RunFor(TintKind tint) {
    if (tint == TintKind::None) return FilterRunByPair<kSource, TintKind::None>;
    if (tint == TintKind::Opaque) return FilterRunByPair<kSource, TintKind::Opaque>;
    return FilterRunByPair<kSource, TintKind::Translucent>;
}

template <SourceAlpha kSource>
ImageFunction ImageFor(TintKind tint) {
    if (tint == TintKind::None) return FilterImageSeparably<kSource, TintKind::None>;
    if (tint == TintKind::Opaque) return FilterImageSeparably<kSource, TintKind::Opaque>;
    return FilterImageSeparably<kSource, TintKind::Translucent>;
}

TintKind KindOf(const Tint& tint) {
    if (tint.a < 255) return TintKind::Translucent;
    return tint.IsWhite() ? TintKind::None : TintKind::Opaque;
}

// The pair loops read two neighbouring columns at once, so they need two.
bool PairsFit(const PixelRect& texels) { return texels.right - texels.left >= 2; }
#endif

// The loop for rotated or sheared runs of texture with tint; texels must not be empty.
RunFunction ChooseRun([[maybe_unused]] const Source& texture, [[maybe_unused]] const PixelRect& texels,
                      [[maybe_unused]] const Tint& tint) {
#if defined(__SSE2__)
    if (PairsFit(texels)) return texture.opaque ? RunFor<SourceAlpha::Opaque>(KindOf(tint))
                                                : RunFor<SourceAlpha::Translucent>(KindOf(tint));
#endif
    return FilterRunByPixel;
}

// The loop for axis-aligned draws of texture with tint; texels must not be empty.
ImageFunction ChooseImage([[maybe_unused]] const Source& texture, [[maybe_unused]] const PixelRect& texels,
                          [[maybe_unused]] const Tint& tint) {
#if defined(__SSE2__)
    if (PairsFit(texels)) return texture.opaque ? ImageFor<SourceAlpha::Opaque>(KindOf(tint))
                                                : ImageFor<SourceAlpha::Translucent>(KindOf(tint));
#endif
    return FilterImageByPixel;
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
    float opacity = 1.f;  // shaded plain paint: the tint's alpha is scaled by this, blended across
};

// What a triangle is filled with: the tint alone when source is null.
struct Paint {
    const Source* source = nullptr;
    Filter filter = Filter::Nearest;
    PixelRect texels;  // linear samples are clamped to these
    Tint tint;
    PremultipliedTint premultiplied;
    bool shaded = false;  // plain paint whose opacity varies across the triangle (vertex opacities)
};

// floor(numerator / denominator) for a positive denominator.
RASTER_INLINE int64_t FloorDivide(int64_t numerator, int64_t denominator) {
    return numerator >= 0 ? numerator / denominator : -((-numerator + denominator - 1) / denominator);
}

// Narrows [*first, *last] to the steps k at which value + k * step reaches threshold. Exact integer
// arithmetic, so a span covers the very pixels a test of each pixel would.
RASTER_INLINE void NarrowSpan(int64_t value, int64_t step, int64_t threshold, int64_t* first, int64_t* last) {
    if (step > 0) {
        *first = std::max(*first, -FloorDivide(value - threshold, step));
    } else if (step < 0) {
        *last = std::min(*last, FloorDivide(value - threshold, -step));
    } else if (value < threshold) {
        *last = -1;
    }
}

// A texture position in fixed point; far-off values are pinned so the conversion stays defined.
RASTER_INLINE int64_t ToPosition(double texels) {
    constexpr double kLimit = static_cast<double>(int64_t{1} << 46);
    return static_cast<int64_t>(std::floor(std::clamp(texels, -kLimit, kLimit)));
}

void DrawTriangle(const Target& target, PixelRect clip, TriangleVertex v0, TriangleVertex v1, TriangleVertex v2,
                  const Paint& paint) {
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

    // The texture position is affine in the edge values: each vertex's coordinate, in fixed-point
    // texels, weighted by its edge value over the area. Linear filtering centres texels on whole numbers.
    const Source* texture = paint.source;
    std::array<double, 3> weightX = {}, weightY = {};
    double offset = 0.0;
    TexturePosition step;
    if (texture) {
        const double scale = static_cast<double>(int64_t{1} << kPositionBits) / static_cast<double>(area);
        const double width = texture->width * scale, height = texture->height * scale;
        weightX = {v0.u * width, v1.u * width, v2.u * width};
        weightY = {v0.v * height, v1.v * height, v2.v * height};
        offset = paint.filter == Filter::Linear ? static_cast<double>(kHalfTexel) : 0.0;
        step = {ToPosition(step0 * weightX[0] + step1 * weightX[1] + step2 * weightX[2] + 0.5),
                ToPosition(step0 * weightY[0] + step1 * weightY[1] + step2 * weightY[2] + 0.5)};
    }
    const RunFunction filterRun =
        texture && paint.filter == Filter::Linear ? ChooseRun(*texture, paint.texels, paint.tint) : nullptr;
    const bool opaquePlain = paint.tint.a == 255;
    const Pixel plainColour = Pack(paint.tint.r, paint.tint.g, paint.tint.b, 255);
    const int64_t lastStep = box.right - box.left - 1;

    for (int y = box.top; y < box.bottom; ++y) {
        const int64_t centreY = y * kSubpixel + kSubpixel / 2;
        const int64_t centreX = box.left * kSubpixel + kSubpixel / 2;
        const int64_t w0 = Edge(p1, p2, centreX, centreY);
        const int64_t w1 = Edge(p2, p0, centreX, centreY);
        const int64_t w2 = Edge(p0, p1, centreX, centreY);
        int64_t first = 0, last = lastStep;
        NarrowSpan(w0, step0, threshold0, &first, &last);
        NarrowSpan(w1, step1, threshold1, &first, &last);
        NarrowSpan(w2, step2, threshold2, &first, &last);
        if (first > last) continue;
        Pixel* pixel = target.pixels + static_cast<size_t>(y) * target.width + box.left + first;
        const int count = static_cast<int>(last - first + 1);
        if (!texture && paint.shaded) {
            // The opacity is affine in the edge values, as texture positions are.
            const double toShare = 1.0 / static_cast<double>(area);
            for (int i = 0; i < count; ++i) {
                const int64_t k = first + i;
                const double share = (static_cast<double>(w0 + k * step0) * v0.opacity +
                                      static_cast<double>(w1 + k * step1) * v1.opacity +
                                      static_cast<double>(w2 + k * step2) * v2.opacity) *
                                     toShare;
                const uint32_t alpha = static_cast<uint32_t>(std::lround(std::clamp(share, 0.0, 1.0) * paint.tint.a));
                pixel[i] = Over(pixel[i], Channels{paint.tint.r, paint.tint.g, paint.tint.b, alpha});
            }
            continue;
        }
        if (!texture) {
            if (opaquePlain) {
                FillSpan(pixel, count, plainColour);
            } else {
                BlendConstant(pixel, count, paint.tint);
            }
            continue;
        }
        // Recomputed from exact edge values each row, so rounding in the steps never builds up down the quad.
        const double e0 = static_cast<double>(w0 + first * step0), e1 = static_cast<double>(w1 + first * step1),
                     e2 = static_cast<double>(w2 + first * step2);
        TexturePosition position = {ToPosition(e0 * weightX[0] + e1 * weightX[1] + e2 * weightX[2] - offset),
                                    ToPosition(e0 * weightY[0] + e1 * weightY[1] + e2 * weightY[2] - offset)};
        if (paint.filter == Filter::Linear) {
            filterRun({pixel, count, position, step}, *texture, paint.texels, paint.premultiplied);
            continue;
        }
        for (int i = 0; i < count; ++i, position.x += step.x, position.y += step.y) {
            const int64_t tx = std::clamp<int64_t>(position.x >> kPositionBits, 0, texture->width - 1);
            const int64_t ty = std::clamp<int64_t>(position.y >> kPositionBits, 0, texture->height - 1);
            pixel[i] = Over(pixel[i], Modulate(texture->pixels[ty * texture->width + tx], paint.tint));
        }
    }
}

// The texels a uv range covers along one axis, at least one.
void SelectTexels(float from, float to, int size, int* first, int* end) {
    if (!std::isfinite(from) || !std::isfinite(to)) {
        *first = 0;
        *end = size;
        return;
    }
    const double low = std::clamp(std::min(from, to) * static_cast<double>(size), 0.0, static_cast<double>(size));
    const double high = std::clamp(std::max(from, to) * static_cast<double>(size), 0.0, static_cast<double>(size));
    *first = std::min(static_cast<int>(std::lround(low)), size - 1);
    *end = static_cast<int>(std::lround(high));
    if (*end <= *first) {
        *first = std::clamp(static_cast<int>(std::floor((low + high) / 2)), 0, size - 1);
        *end = *first + 1;
    }
}

// Pixel centres map linearly onto the source rectangle, stepped in fixed point along each row.
void DrawImageLinear(const Target& target, PixelRect destination, PixelRect visible, const Source& image,
                     PixelRect source, Tint tint) {
    const int64_t destinationWidth = destination.right - destination.left;
    const int64_t sourceWidth = source.right - source.left;
    const int64_t stepX = (sourceWidth << kPositionBits) / destinationWidth;
    const ImageDraw draw = {
        target.pixels + static_cast<size_t>(visible.top) * target.width + visible.left,
        target.width,
        visible.right - visible.left,
        visible.bottom - visible.top,
        (int64_t{source.left} << kPositionBits) + stepX / 2 - kHalfTexel + (visible.left - destination.left) * stepX,
        stepX,
        (int64_t{source.top} << kPositionBits) - kHalfTexel,
        visible.top - destination.top,
        int64_t{source.bottom - source.top} << kPositionBits,
        destination.bottom - destination.top,
    };
    ChooseImage(image, source, tint)(draw, image, source, Premultiply(tint));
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
               Tint tint, Filter filter) {
    if (tint.a == 0 || destination.Empty()) return;
    source = Intersect(source, {0, 0, image.width, image.height});
    if (source.Empty()) return;
    const PixelRect visible = Intersect(Intersect(destination, clip), Bounds(target));
    if (visible.Empty()) return;

    const int destinationWidth = destination.right - destination.left;
    const int destinationHeight = destination.bottom - destination.top;
    const int sourceWidth = source.right - source.left;
    const int sourceHeight = source.bottom - source.top;
    // At the source's own size every pixel centre lands on a texel centre, where filtering changes nothing.
    if (filter == Filter::Linear && (sourceWidth != destinationWidth || sourceHeight != destinationHeight)) {
        DrawImageLinear(target, destination, visible, image, source, tint);
        return;
    }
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

void DrawShadedQuad(const Target& target, const std::array<Vec2, 4>& corners, const std::array<float, 4>& opacities,
                    PixelRect clip, Tint colour) {
    if (colour.a == 0) return;
    for (const Vec2& corner : corners) {
        if (!std::isfinite(corner.x) || !std::isfinite(corner.y)) return;
    }
    clip = Intersect(clip, Bounds(target));
    if (clip.Empty()) return;
    std::array<TriangleVertex, 4> vertices;
    for (size_t i = 0; i < 4; ++i) {
        const float opacity = std::isfinite(opacities[i]) ? std::clamp(opacities[i], 0.f, 1.f) : 0.f;
        vertices[i] = {ToFixed(corners[i]), 0.f, 0.f, opacity};
    }
    Paint paint = {nullptr, Filter::Nearest, {}, colour, Premultiply(colour), true};
    DrawTriangle(target, clip, vertices[0], vertices[1], vertices[2], paint);
    DrawTriangle(target, clip, vertices[0], vertices[2], vertices[3], paint);
}

void DrawQuad(const Target& target, const std::array<Vec2, 4>& corners, PixelRect clip, const Source* texture,
              RectF uv, Tint tint, Filter filter) {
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
    Paint paint = {texture, filter, {}, tint, Premultiply(tint)};
    if (texture) {
        SelectTexels(u0, u1, texture->width, &paint.texels.left, &paint.texels.right);
        SelectTexels(v0, v1, texture->height, &paint.texels.top, &paint.texels.bottom);
    }
    DrawTriangle(target, clip, topLeft, topRight, bottomRight, paint);
    DrawTriangle(target, clip, topLeft, bottomRight, bottomLeft, paint);
}

}  // namespace platform::raster
