// Drawing costs straight on the renderer, without the engine above it: the kinds of quads a screen is
// made of, on a frame of the app's reference size, and the per-frame upload of a video-sized picture
// into an ordinary texture and into a streaming one.
// The window benchmarks run on SDL's dummy video driver unless SDL_VIDEODRIVER says otherwise.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/Image.h"
#include "platform/render/Renderer.h"

namespace {

using platform::Color;
using platform::Image;
using platform::RectF;
using platform::Renderer;
using platform::TextureId;
using platform::Vec2;

constexpr int kFrameWidth = 750;
constexpr int kFrameHeight = 1334;
constexpr int kVideoWidth = 640;
constexpr int kVideoHeight = 360;

std::unique_ptr<Renderer> Headless() {
    std::string error;
    auto renderer = Renderer::CreateHeadless(kFrameWidth, kFrameHeight, &error);
    if (!renderer) throw std::runtime_error(error);
    return renderer;
}

std::unique_ptr<Renderer> Windowed() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    std::string error;
    auto renderer = Renderer::CreateWindowed(platform::WindowOptions{"bench", kFrameWidth, kFrameHeight, false}, &error);
    if (!renderer) throw std::runtime_error(error);
    return renderer;
}

std::array<Vec2, 4> Rect(float x, float y, float w, float h) {
    return {Vec2{x, y}, Vec2{x + w, y}, Vec2{x + w, y + h}, Vec2{x, y + h}};
}

std::array<Vec2, 4> Turned(float cx, float cy, float side, float radians) {
    const float half = side / 2.f;
    const float c = std::cos(radians), s = std::sin(radians);
    const std::array<Vec2, 4> local = {Vec2{-half, -half}, Vec2{half, -half}, Vec2{half, half}, Vec2{-half, half}};
    std::array<Vec2, 4> corners;
    for (size_t i = 0; i < 4; ++i) {
        corners[i] = {cx + local[i].x * c - local[i].y * s, cy + local[i].x * s + local[i].y * c};
    }
    return corners;
}

// A picture with some variety and, where asked, soft transparent edges like a rendered label.
Image Picture(int width, int height, uint8_t seed, bool translucentEdges) {
    Image image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &image.rgba[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(x * 3 + seed);
            p[1] = static_cast<uint8_t>(y * 5 + seed);
            p[2] = static_cast<uint8_t>((x ^ y) + seed);
            const bool edge = x < 4 || y < 4 || x >= width - 4 || y >= height - 4;
            p[3] = translucentEdges && edge ? 96 : 255;
        }
    }
    return image;
}

// --- Quads ---

// The background, cards and translucent overlays of a list screen: plain rectangles.
void DrawFills(Renderer& renderer) {
    renderer.DrawQuad(Rect(0, 0, kFrameWidth, kFrameHeight), Color{0.94f, 0.94f, 0.94f, 1.f});
    for (int i = 0; i < 8; ++i) {
        renderer.DrawQuad(Rect(10, 120 + i * 160.f, kFrameWidth - 20, 150), Color::White());
        renderer.DrawQuad(Rect(20, 130 + i * 160.f, 160, 120), Color{0.27f, 0.48f, 0.62f, 1.f});
    }
    renderer.DrawQuad(Rect(0, 0, kFrameWidth, kFrameHeight), Color{0.f, 0.f, 0.f, 0.5f});  // a popup's shade
}

// Thumbnails at their own size and labels with soft edges, some of them inside a scrolled viewport.
void DrawPictures(Renderer& renderer, TextureId thumbnail, TextureId label) {
    renderer.PushClip(RectF{0, 120, kFrameWidth, kFrameHeight - 120});
    for (int i = 0; i < 8; ++i) {
        const float top = 100 + i * 160.f;
        renderer.DrawQuad(Rect(20, top + 10, 160, 120), Color::White(), thumbnail);
        for (int line = 0; line < 3; ++line) {
            renderer.DrawQuad(Rect(200, top + 20 + line * 40.f, 440, 36), Color{0.2f, 0.2f, 0.2f, 1.f}, label);
        }
    }
    renderer.PopClip();
}

// A stretched picture and turned ones (the loading ring, a popup growing in).
void DrawTransformed(Renderer& renderer, TextureId thumbnail) {
    renderer.DrawQuad(Rect(0, 300, kFrameWidth, 420), Color::White(), thumbnail);
    for (int i = 0; i < 6; ++i) {
        renderer.DrawQuad(Turned(375, 900, 160 + 20.f * i, 0.3f * (i + 1)), Color{1.f, 1.f, 1.f, 0.8f}, thumbnail);
    }
}

template <typename Draw>
void RunFrames(benchmark::State& state, Renderer& renderer, Draw draw) {
    for (auto _ : state) {
        renderer.BeginFrame(Color::Black());
        draw();
        renderer.EndFrame();
    }
}

void BM_HeadlessDrawFills(benchmark::State& state) {
    const auto renderer = Headless();
    RunFrames(state, *renderer, [&] { DrawFills(*renderer); });
}
BENCHMARK(BM_HeadlessDrawFills)->Unit(benchmark::kMicrosecond);

void BM_HeadlessDrawPictures(benchmark::State& state) {
    const auto renderer = Headless();
    const TextureId thumbnail = renderer->CreateTexture(Picture(160, 120, 7, false));
    const TextureId label = renderer->CreateTexture(Picture(440, 36, 50, true));
    RunFrames(state, *renderer, [&] { DrawPictures(*renderer, thumbnail, label); });
}
BENCHMARK(BM_HeadlessDrawPictures)->Unit(benchmark::kMicrosecond);

void BM_HeadlessDrawTransformed(benchmark::State& state) {
    const auto renderer = Headless();
    const TextureId thumbnail = renderer->CreateTexture(Picture(160, 120, 7, false));
    RunFrames(state, *renderer, [&] { DrawTransformed(*renderer, thumbnail); });
}
BENCHMARK(BM_HeadlessDrawTransformed)->Unit(benchmark::kMicrosecond);

// --- Video-sized uploads ---

// A new picture every frame, as a video or the camera delivers them; two pictures take turns so the
// contents really change.
void UploadEachFrame(benchmark::State& state, Renderer& renderer, TextureId texture) {
    const std::array<Image, 2> frames = {Picture(kVideoWidth, kVideoHeight, 1, false),
                                         Picture(kVideoWidth, kVideoHeight, 2, false)};
    size_t index = 0;
    for (auto _ : state) {
        renderer.UpdateTexture(texture, frames[index ^= 1]);
        renderer.BeginFrame(Color::Black());
        renderer.DrawQuad(Rect(0, 0, kVideoWidth, kVideoHeight), Color::White(), texture);
        renderer.EndFrame();
    }
}

void BM_HeadlessUpdateTexture(benchmark::State& state) {
    const auto renderer = Headless();
    UploadEachFrame(state, *renderer, renderer->CreateTexture(Picture(kVideoWidth, kVideoHeight, 0, false)));
}
BENCHMARK(BM_HeadlessUpdateTexture)->Unit(benchmark::kMicrosecond);

void BM_WindowUpdateTexture(benchmark::State& state) {
    const auto renderer = Windowed();
    UploadEachFrame(state, *renderer, renderer->CreateTexture(Picture(kVideoWidth, kVideoHeight, 0, false)));
}
BENCHMARK(BM_WindowUpdateTexture)->Unit(benchmark::kMicrosecond);

void BM_HeadlessUpdateStreamingTexture(benchmark::State& state) {
    const auto renderer = Headless();
    UploadEachFrame(state, *renderer, renderer->CreateStreamingTexture(kVideoWidth, kVideoHeight));
}
BENCHMARK(BM_HeadlessUpdateStreamingTexture)->Unit(benchmark::kMicrosecond);

void BM_WindowUpdateStreamingTexture(benchmark::State& state) {
    const auto renderer = Windowed();
    UploadEachFrame(state, *renderer, renderer->CreateStreamingTexture(kVideoWidth, kVideoHeight));
}
BENCHMARK(BM_WindowUpdateStreamingTexture)->Unit(benchmark::kMicrosecond);

}  // namespace
