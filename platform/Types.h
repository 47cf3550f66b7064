#pragma once
// Small value types shared by the platform services and the engine above them.
#include <cmath>
#include <cstdint>

namespace platform {

struct Vec2 {
    float x = 0.f;
    float y = 0.f;
    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr bool operator==(const Vec2&) const = default;
};

// Colour with components 0..1, straight (not premultiplied) alpha.
struct Color {
    float r = 1.f;
    float g = 1.f;
    float b = 1.f;
    float a = 1.f;
    constexpr bool operator==(const Color&) const = default;
    static constexpr Color White() { return {1.f, 1.f, 1.f, 1.f}; }
    static constexpr Color Black() { return {0.f, 0.f, 0.f, 1.f}; }
    static constexpr Color Clear() { return {0.f, 0.f, 0.f, 0.f}; }
    // 0xRRGGBB or 0xRRGGBBAA style bytes.
    static constexpr Color FromBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
        return {r / 255.f, g / 255.f, b / 255.f, a / 255.f};
    }
};

// Axis-aligned rectangle, y grows downwards (screen pixels).
struct RectF {
    float x = 0.f;
    float y = 0.f;
    float w = 0.f;
    float h = 0.f;
    constexpr bool Contains(Vec2 p) const { return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h; }
    constexpr bool Intersects(const RectF& o) const {
        return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
    }
    // The overlap of two rectangles (empty, not negative, when they do not meet).
    constexpr RectF Intersection(const RectF& o) const {
        const float left = x > o.x ? x : o.x;
        const float top = y > o.y ? y : o.y;
        const float right = x + w < o.x + o.w ? x + w : o.x + o.w;
        const float bottom = y + h < o.y + o.h ? y + h : o.y + o.h;
        return {left, top, right > left ? right - left : 0.f, bottom > top ? bottom - top : 0.f};
    }
    constexpr bool operator==(const RectF&) const = default;
};

}  // namespace platform
