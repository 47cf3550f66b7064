// The camera's own cost per frame, off the frame loop but on a phone-sized budget: the virtual
// desk's picture (a page warped onto the desk in perspective), and the crop and shrink of the
// digital zoom on a webcam frame and on a very large still picture.
#include <benchmark/benchmark.h>

#include "platform/tracking/CameraSources.h"
#include "platform/tracking/Tracking.h"

namespace {

platform::Image Picture(int width, int height) {
    platform::Image image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = static_cast<uint8_t>(i * 7 % 251);
    return image;
}

void BM_DeskRender(benchmark::State& state) {
    const platform::Image page = Picture(1000, 1400);  // a page as the desk keeps it
    platform::DeskView view;
    view.tiltX = 25.f;
    view.tiltY = -10.f;
    view.rotation = 12.f;
    for (auto _ : state) {
        platform::Image picture = platform::DeskSource::Render(&page, view);
        benchmark::DoNotOptimize(picture.rgba.data());
    }
}
BENCHMARK(BM_DeskRender)->Unit(benchmark::kMillisecond);

void BM_CaptureWithZoom(benchmark::State& state) {
    const platform::Image picture = Picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        platform::Image frame = platform::Camera::Capture(picture, 1.f);
        benchmark::DoNotOptimize(frame.rgba.data());
    }
}
BENCHMARK(BM_CaptureWithZoom)->Args({640, 480})->Args({8000, 6000})->Unit(benchmark::kMillisecond);

}  // namespace
