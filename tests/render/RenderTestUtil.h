#pragma once
// Small helpers shared by the renderer tests: building quads and test images, reading pixels, and a
// fixture that opens either kind of renderer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Image.h"
#include "platform/Types.h"
#include "platform/render/Renderer.h"

namespace render_test {

using platform::Color;
using platform::Image;
using platform::Vec2;

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

inline std::ostream& operator<<(std::ostream& stream, const Rgba& p) {
    return stream << "rgba(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

// Channel-wise comparison with a tolerance for blending rounding.
inline bool Close(const Rgba& actual, const Rgba& expected, int tolerance = 2) {
    return std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
           std::abs(actual.b - expected.b) <= tolerance && std::abs(actual.a - expected.a) <= tolerance;
}

inline Rgba PixelAt(const Image& image, int x, int y) {
    const size_t offset = (static_cast<size_t>(y) * image.width + x) * 4;
    return {image.rgba[offset], image.rgba[offset + 1], image.rgba[offset + 2], image.rgba[offset + 3]};
}

inline std::array<Vec2, 4> RectCorners(float x, float y, float w, float h) {
    return {Vec2{x, y}, Vec2{x + w, y}, Vec2{x + w, y + h}, Vec2{x, y + h}};
}

// A square of the given side centred on (cx, cy), turned by `radians` clockwise on screen.
inline std::array<Vec2, 4> RotatedSquare(float cx, float cy, float side, float radians) {
    const float half = side / 2.f;
    const std::array<Vec2, 4> local = {Vec2{-half, -half}, Vec2{half, -half}, Vec2{half, half}, Vec2{-half, half}};
    std::array<Vec2, 4> corners;
    for (size_t i = 0; i < 4; ++i) {
        corners[i] = {cx + local[i].x * std::cos(radians) - local[i].y * std::sin(radians),
                      cy + local[i].x * std::sin(radians) + local[i].y * std::cos(radians)};
    }
    return corners;
}

// An image from pixels listed row by row, top to bottom.
inline Image MakeImage(int width, int height, std::initializer_list<Rgba> pixels) {
    Image image;
    image.width = width;
    image.height = height;
    image.rgba.reserve(pixels.size() * 4);
    for (const Rgba& p : pixels) {
        image.rgba.push_back(static_cast<uint8_t>(p.r));
        image.rgba.push_back(static_cast<uint8_t>(p.g));
        image.rgba.push_back(static_cast<uint8_t>(p.b));
        image.rgba.push_back(static_cast<uint8_t>(p.a));
    }
    return image;
}

inline Image SolidImage(int width, int height, Rgba colour) {
    Image image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i) {
        image.rgba.insert(image.rgba.end(), {static_cast<uint8_t>(colour.r), static_cast<uint8_t>(colour.g),
                                             static_cast<uint8_t>(colour.b), static_cast<uint8_t>(colour.a)});
    }
    return image;
}

// Four solid blocks of block x block texels: top-left, top-right, bottom-left, bottom-right. Big blocks
// keep the checks meaningful under the linear filtering a GPU applies when stretching.
inline Image BlockImage(int block, Rgba topLeft, Rgba topRight, Rgba bottomLeft, Rgba bottomRight) {
    Image image;
    image.width = image.height = 2 * block;
    for (int y = 0; y < 2 * block; ++y) {
        for (int x = 0; x < 2 * block; ++x) {
            const Rgba& p = y < block ? (x < block ? topLeft : topRight) : (x < block ? bottomLeft : bottomRight);
            image.rgba.insert(image.rgba.end(), {static_cast<uint8_t>(p.r), static_cast<uint8_t>(p.g),
                                                 static_cast<uint8_t>(p.b), static_cast<uint8_t>(p.a)});
        }
    }
    return image;
}

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kBlack{0, 0, 0, 255};

// --- Fixture ---

enum class Mode { Headless, Window };

inline const char* ModeName(Mode mode) { return mode == Mode::Headless ? "headless" : "window"; }
inline void PrintTo(Mode mode, std::ostream* out) { *out << ModeName(mode); }

// ctest selects SDL's dummy video driver; make running the binary by hand behave the same.
inline void UseDummyVideoUnlessChosen() { setenv("SDL_VIDEODRIVER", "dummy", 0); }

// Opens a renderer of either kind (the window one on the dummy driver draws with SDL's software
// renderer) and runs single frames on it.
class RendererFixture {
public:
    static constexpr int kSize = 64;

    void Open(Mode mode) {
        std::string error;
        if (mode == Mode::Headless) {
            renderer = platform::Renderer::CreateHeadless(kSize, kSize, &error);
        } else {
            UseDummyVideoUnlessChosen();
            renderer = platform::Renderer::CreateWindowed(platform::WindowOptions{"render test", kSize, kSize, false}, &error);
        }
        ASSERT_NE(renderer, nullptr) << error;
    }

    // Runs `draw` inside one frame and returns the finished frame.
    template <typename Draw>
    Image Frame(Draw draw, Color clear = Color::Black()) {
        renderer->BeginFrame(clear);
        draw();
        renderer->EndFrame();
        Image image;
        EXPECT_TRUE(renderer->ReadPixels(&image));
        if (image.width != renderer->Width() || image.height != renderer->Height() ||
            image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4) {
            ADD_FAILURE() << "frame read back as " << image.width << "x" << image.height;
            // A blank frame of the right size keeps the pixel checks that follow in bounds.
            image = {renderer->Width(), renderer->Height(),
                     std::vector<uint8_t>(static_cast<size_t>(renderer->Width()) * renderer->Height() * 4)};
        }
        return image;
    }

    std::unique_ptr<platform::Renderer> renderer;
};

}  // namespace render_test
