// A 720p video playing in the app's frame loop on the wall clock: 60 frames a second, each
// frame drawn (headless software drawing, the picture uploaded to a streaming texture and
// scaled into the player's area). Counters: the longest frame of the app, frames over 16 ms,
// the 99th percentile, and how many new video pictures reached the screen per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/Engine.h"
#include "engine/ui/Build.h"
#include "engine/video/VideoPlayer.h"

namespace {

using namespace engine;
using SteadyClock = std::chrono::steady_clock;

// Runs the engine in step with the wall clock for a fixed number of frames, timing each RunFrame
// by itself. The counters come from those times; the sleeps between frames are left out of them.
void BM_Video720pAt60FramesASecond(benchmark::State& state) {
    Log::SetConsoleEnabled(false);
    RealClock clock;
    auto running = std::make_unique<Engine>(clock);
    EngineOptions options;
    options.display = DisplayMode::Headless;
    std::string error;
    if (!running->Init(options, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Both pointers are filled in by the scene builder below, which captures them by reference, so
    // they can be used only once the scene has been loaded.
    VideoPlayer* player = nullptr;
    RawImage* picture = nullptr;
    SceneManager::Register("Player", [&](Scene&) {
        GameObject* canvas = ui::CanvasRoot("Canvas");
        ui::ImageAt(canvas, "background", ui::Rgb(0xffffff), {0, 0}, {0, 0}, {0, 0})->rect().Stretch();
        GameObject* area = GameObject::Create("screenRect", canvas);
        area->rect().anchorMin = {0.f, 0.f};
        area->rect().anchorMax = {1.f, 0.f};
        // Both anchors sit on the bottom edge, so the offsets alone set the height: 522 - 100 =
        // 422, close to 16:9 on a 750 wide screen.
        area->rect().setOffsetMin({0.f, 100.f});
        area->rect().setOffsetMax({0.f, 522.f});
        picture = area->AddComponent<RawImage>();
        player = area->AddComponent<VideoPlayer>();
    });
    running->world().LoadNow("Player", LoadSceneMode::Single);
    running->RunFrame(true);
    player->url = std::string(QUILLET_TEST_VIDEO_DIR) + "/hd720.mp4";
    player->Prepare();
    const auto prepareDeadline = SteadyClock::now() + std::chrono::seconds(10);
    // Frames keep running while the player prepares; the deadline stops a video that never gets
    // ready from hanging the benchmark.
    while (!player->isPrepared() && SteadyClock::now() < prepareDeadline) {
        running->RunFrame(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    if (!player->isPrepared()) {
        state.SkipWithError("the 720p video was not prepared");
        return;
    }
    picture->texture = player->texture();
    player->Play();

    // 480 frames, which is 8 seconds at 60 a second.
    constexpr int kFrames = 60 * 8;
    const auto period = std::chrono::nanoseconds(1'000'000'000 / 60);
    std::vector<double> frameMs;
    int pictures = 0;
    for (auto _ : state) {
        frameMs.clear();
        pictures = 0;
        const uint8_t* lastPixels = nullptr;
        auto next = SteadyClock::now();
        for (int i = 0; i < kFrames; ++i) {
            const auto start = SteadyClock::now();
            running->RunFrame(true);
            frameMs.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
            const uint8_t* pixels = player->texture()->image().rgba.data();
            // A new picture is recognised by a changed pixel buffer address, not by comparing
            // contents; a null buffer is not counted.
            if (pixels && pixels != lastPixels) ++pictures, lastPixels = pixels;
            // The deadline moves by a fixed period instead of starting from now, so a late frame
            // shortens the next sleep and the average rate holds.
            next += period;
            std::this_thread::sleep_until(next);
        }
    }
    std::vector<double> sorted = frameMs;
    std::sort(sorted.begin(), sorted.end());
    state.counters["frames"] = static_cast<double>(frameMs.size());
    state.counters["max_frame_ms"] = sorted.back();
    // With 480 frames this is index 475, which leaves four slower frames above it.
    state.counters["p99_frame_ms"] = sorted[sorted.size() * 99 / 100];
    state.counters["median_frame_ms"] = sorted[sorted.size() / 2];
    state.counters["frames_over_16ms"] =
        static_cast<double>(std::count_if(sorted.begin(), sorted.end(), [](double ms) { return ms > 16.0; }));
    // The divisor is 8 seconds, so 240 pictures would give 30 a second.
    state.counters["video_pictures_per_s"] = pictures / (kFrames / 60.0);
    state.counters["video_time_s"] = player->time();
}
// One iteration already plays the whole 8 seconds. Real time is reported because sleeping uses
// almost no processor time.
BENCHMARK(BM_Video720pAt60FramesASecond)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
