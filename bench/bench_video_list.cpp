// The video list's search on a long grade: 500 rows (250 a semester) in the real video scene,
// the search text changed back and forth between a syllable that half the titles hold and
// nothing. One iteration is one change: every row shown or hidden, both headers recounted.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "app/App.h"
#include "app/catalogue/list/VideoControl.h"
#include "app/core/AppServices.h"
#include "app/core/Data.h"
#include "engine/Engine.h"

namespace {

using namespace quillet;

constexpr int kRowsPerSemester = 250;

// Builds the catalogue as JSON text: grade "one" gets two semesters of 250 rows each, and the
// other two grades get empty lists. Ids such as v0_17 join the semester and the row number, so no
// two rows share one.
std::string LongCatalogue() {
    nlohmann::json grade;
    for (int semester = 0; semester < 2; ++semester) {
        nlohmann::json rows = nlohmann::json::array();
        for (int i = 0; i < kRowsPerSemester; ++i) {
            std::string id = "v";
            id.append(std::to_string(semester)).append("_").append(std::to_string(i));
            // Every other title holds 물.
            std::string title = i % 2 == 0 ? "물질의 상태 변화 " : "빛과 파동 실험 ";
            title += std::to_string(i);
            // The page numbers start at 10, so row 0 is on page 10 and row 249 on page 259.
            rows.push_back({{"id", id}, {"type", semester == 0 ? "1-1" : "1-2"}, {"title", title},
                            {"title_sub", "관찰하기"}, {"page", std::to_string(10 + i) + "쪽"}, {"size", "12.5MB"},
                            {"video_time", "03:41"}, {"info", ""}, {"url", "http://127.0.0.1:9/" + id + ".mp4"}});
        }
        grade[semester == 0 ? "video_data_one" : "video_data_two"] = rows;
    }
    nlohmann::json empty = {{"video_data_one", nlohmann::json::array()}, {"video_data_two", nlohmann::json::array()}};
    return nlohmann::json{{"one", grade}, {"two", empty}, {"three", empty}}.dump();
}

// Owns all that one run needs: scratch folder, app services, engine and the loaded video scene.
// The constructor throws if a step fails, so a finished object has its full list on screen.
struct LongList {
    // The engine receives this clock by reference and reads it every frame, so it has to exist for
    // as long as the engine does.
    engine::ManualClock clock;
    std::unique_ptr<engine::Engine> engine;
    std::filesystem::path folder;
    VideoControl* control = nullptr;

    LongList() {
        engine::Log::SetConsoleEnabled(false);
        std::string pattern = (std::filesystem::temp_directory_path() / "quillet-bench-list-XXXXXX").string();
        // mkdtemp writes the real name over the X characters in place, which is why the folder is
        // taken from the pattern only afterwards.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a scratch folder");
        folder = pattern;
        AppConfig config;
        config.data_dir = (folder / "data").string();
        config.cache_dir = (folder / "cache").string();
        std::string error;
        if (!AppServices::Start(config, &error)) throw std::runtime_error(error);
        engine = std::make_unique<engine::Engine>(clock);
        engine::EngineOptions options;
        // Without fonts and a renderer the timings cover the list's own work and layout, not
        // drawing.
        options.needFonts = false;
        options.needRenderer = false;
        if (!engine->Init(options, &error)) throw std::runtime_error(error);
        RegisterApp();
        // The long catalogue is registered before the scene is loaded, so that it is in place when
        // the list is built.
        engine::Resources::RegisterText("VideoData", LongCatalogue());
        Data::SetGradeSemester(0, 0, true);
        Data::SetGradeSemester(0, 1, true);
        Data::SetSelectGrade(0);
        engine->world().LoadNow(Data::scene_video, engine::LoadSceneMode::Single);
        // Ten frames give the scene time to build its rows; the check below then insists on 2 *
        // 250 = 500 of them.
        for (int i = 0; i < 10; ++i) Step();
        control = VideoControl::instance();
        if (!control || control->activeOneLists.size() + control->activeTwoLists.size() != 2 * kRowsPerSemester)
            throw std::runtime_error("the list was not built");
        control->Click_Search(0.f);
        Step();
    }
    ~LongList() {
        // The engine is reset by hand because members are destroyed only after this body, when the
        // services would already be stopped. The folder goes last, once nothing uses it.
        engine.reset();
        AppServices::Stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // Moves the manual clock by a sixtieth of a second and runs one undrawn frame, so game time
    // does not depend on the machine's speed.
    void Step() {
        clock.Advance(1.0 / 60.0);
        engine->RunFrame(false);
    }
};

void BM_SearchRefilter500Rows(benchmark::State& state) {
    LongList list;
    engine::InputField* field = list.control->inputField.Get();
    field->setText("물");
    state.counters["rows_left_by_the_syllable"] =
        static_cast<double>(list.control->semesters[0]->count + list.control->semesters[1]->count);
    // Back to the full list, so the first timed change really narrows it.
    field->setText("");
    bool narrow = false;
    for (auto _ : state) {
        // Flipping each time makes every iteration a real change; setting the same text twice
        // would not measure a refilter.
        narrow = !narrow;
        field->setText(narrow ? "물" : "");
    }
}
// Each repetition calls the function again and so builds a fresh LongList, outside the timed loop.
BENCHMARK(BM_SearchRefilter500Rows)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same change and the frame after it, whose layout closes the list up.
void BM_SearchRefilterAndFrame500Rows(benchmark::State& state) {
    LongList list;
    engine::InputField* field = list.control->inputField.Get();
    bool narrow = false;
    for (auto _ : state) {
        narrow = !narrow;
        field->setText(narrow ? "물" : "");
        // The frame is inside the timed loop here, so the difference from the benchmark above is
        // the cost of layout and the rest of the frame.
        list.Step();
    }
}
BENCHMARK(BM_SearchRefilterAndFrame500Rows)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
