// Frame costs of a long list screen: 500 rows of a picture and three labels in a
// clipped viewport, as the video list will be.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/Engine.h"
#include "engine/ui/Build.h"

namespace {

using namespace engine;
using namespace engine::ui;

// Keeps one loaded list scene alive for a benchmark. The clock is declared before the engine that
// is given it, so it is built first and destroyed last.
struct ListScreen {
    ManualClock clock;
    std::unique_ptr<Engine> engine;

    // The one flag switches both renderer and fonts, so a layout-only run sets up neither. A
    // failed Init throws, and no half-built screen reaches a timed loop.
    explicit ListScreen(bool withRenderer) {
        Log::SetConsoleEnabled(false);
        engine = std::make_unique<Engine>(clock);
        EngineOptions options;
        options.display = DisplayMode::Headless;
        options.needRenderer = withRenderer;
        options.needFonts = withRenderer;
        std::string error;
        if (!engine->Init(options, &error)) throw std::runtime_error(error);
        SceneManager::Register("List", [](Scene&) {
            GameObject* canvas = CanvasRoot("Canvas");
            ImageAt(canvas, "background", Rgb(0xffffff), {0, 0}, {0, 0}, {0, 0})->rect().Stretch();
            GameObject* viewport = GameObject::Create("viewport", canvas);
            viewport->rect().Stretch(0, 120, 0, 0);
            viewport->AddComponent<RectMask>();
            viewport->AddComponent<Image>()->color = Rgb(0xf0f0f0);
            GameObject* content = GameObject::Create("content", viewport);
            // Horizontal anchors 0 to 1 make the width follow the viewport, while the height is
            // fixed at 500 * 160 = 80000 units, far more than the clipped viewport is meant to
            // show.
            content->rect().anchorMin = {0, 0};
            content->rect().anchorMax = {1, 0};
            content->rect().pivot = {0.5f, 0};
            content->rect().sizeDelta = {0, 500 * 160.f};
            content->rect().anchoredPosition = {0, 0};
            for (int i = 0; i < 500; ++i) {
                GameObject* row = GameObject::Create("row" + std::to_string(i), content);
                row->rect().anchorMin = {0, 0};
                row->rect().anchorMax = {1, 0};
                row->rect().pivot = {0.5f, 0};
                // Each row is 20 units narrower than the content and 150 high on a 160 pitch,
                // leaving a gap of 10. The last row starts at 499 * 160 = 79840 and ends at 79990,
                // inside the content.
                row->rect().sizeDelta = {-20, 150};
                row->rect().anchoredPosition = {0, i * 160.f};
                row->AddComponent<Image>()->color = Rgb(0xffffff);
                ImageAt(row, "thumbnail", Rgb(0x457b9d), {0, 0.5f}, {100, 0}, {160, 120});
                // The row number makes every title different, so the rows cannot all share one
                // title text.
                Label(row, "title", "실험 영상 " + std::to_string(i + 1) + " 물질의 상태 변화", 30, Rgb(0x222222),
                      {0, 0}, {440, 35}, {440, 44}, TextAnchor::MiddleLeft);
                Label(row, "subtitle", "<b>1-1</b> 과학 교과서 " + std::to_string(12 + i) + "쪽", 24, Rgb(0x666666),
                      {0, 0}, {440, 80}, {440, 36}, TextAnchor::MiddleLeft);
                Label(row, "size", "12.5MB · 03:41", 22, Rgb(0x999999), {0, 0}, {440, 120}, {440, 30},
                      TextAnchor::MiddleLeft);
            }
        });
        engine->world().LoadNow("List", LoadSceneMode::Single);
        Step(true);  // first frame: hooks and text pictures
    }
    // Simulated time moves by exactly 1/60 s per call, however long the real frame takes, so every
    // run steps through the same times.
    void Step(bool draw) {
        clock.Advance(1.0 / 60.0);
        engine->RunFrame(draw);
    }
};

size_t CountObjects(Engine& engine) {
    size_t count = 0;
    engine.world().ForEachObject([&](GameObject*) { ++count; });
    return count;
}

// Building the screen, with its first frame, happens before the loop and stays out of the timing.
void BM_UpdateAndLayout500Rows(benchmark::State& state) {
    ListScreen screen(false);
    for (auto _ : state) screen.Step(false);
    state.counters["objects"] = static_cast<double>(CountObjects(*screen.engine));
}
BENCHMARK(BM_UpdateAndLayout500Rows)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Same scene with renderer and fonts on and drawing requested; comparing it with the layout-only
// figure shows what drawing adds.
void BM_HeadlessFrame500Rows(benchmark::State& state) {
    ListScreen screen(true);
    for (auto _ : state) screen.Step(true);
    state.counters["objects"] = static_cast<double>(CountObjects(*screen.engine));
}
BENCHMARK(BM_HeadlessFrame500Rows)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

// Supplies the program's main(), which also runs benchmarks registered in other files linked into
// it.
BENCHMARK_MAIN();
