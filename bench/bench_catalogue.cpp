// Reading the video catalogue: the shipped file, and one ten times its size (the same records
// repeated under new ids) to see how the start-up cost grows as the series adds videos.
// The shipped file is found under $QUILLET_SOURCE_DIR, else under the working directory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/catalogue/VideoData.h"
#include "platform/Files.h"

namespace {

using namespace quillet;

constexpr int kCopies = 10;

std::string ShippedCatalogueText() {
    const char* sourceDir = std::getenv("QUILLET_SOURCE_DIR");
    return platform::ReadFile(std::string(sourceDir ? sourceDir : ".") + "/content/VideoData.json").value_or("");
}

size_t VideoCount(const VideoClassDatas& catalogue) {
    size_t count = 0;
    for (const VideoDatas* grade : {&catalogue.one, &catalogue.two, &catalogue.three}) {
        count += grade->video_data_one.size() + grade->video_data_two.size();
    }
    return count;
}

// Every semester holds its records kCopies times; copies get ids "<id>_copy<n>" and matching urls.
std::string RepeatedCatalogueText(const std::string& shippedText) {
    VideoClassDatas catalogue;
    if (!ParseVideoClassDatas(shippedText, &catalogue, nullptr)) return {};
    for (VideoDatas* grade : {&catalogue.one, &catalogue.two, &catalogue.three}) {
        for (std::vector<VideoData>* semester : {&grade->video_data_one, &grade->video_data_two}) {
            const std::vector<VideoData> originals = *semester;
            for (int copy = 1; copy < kCopies; ++copy) {
                for (VideoData video : originals) {
                    const std::string newId = video.id + "_copy" + std::to_string(copy);
                    video.url.replace(video.url.rfind(video.id), video.id.size(), newId);
                    video.id = newId;
                    semester->push_back(std::move(video));
                }
            }
        }
    }
    return nlohmann::json(catalogue).dump(4);  // indented like the shipped file
}

void ParseCatalogue(benchmark::State& state, const std::string& text) {
    if (text.empty()) {
        state.SkipWithError("content/VideoData.json not found; set QUILLET_SOURCE_DIR");
        return;
    }
    VideoClassDatas catalogue;
    std::string error;
    for (auto _ : state) {
        const bool parsed = ParseVideoClassDatas(text, &catalogue, &error);
        benchmark::DoNotOptimize(parsed);
        benchmark::DoNotOptimize(catalogue);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["videos"] = static_cast<double>(VideoCount(catalogue));
    state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_ParseShippedCatalogue(benchmark::State& state) {
    static const std::string text = ShippedCatalogueText();
    ParseCatalogue(state, text);
}
BENCHMARK(BM_ParseShippedCatalogue)->Unit(benchmark::kMicrosecond);

void BM_ParseTenfoldCatalogue(benchmark::State& state) {
    static const std::string text = RepeatedCatalogueText(ShippedCatalogueText());
    ParseCatalogue(state, text);
}
BENCHMARK(BM_ParseTenfoldCatalogue)->Unit(benchmark::kMicrosecond);

}  // namespace
