// Loading the tracker data of 300 pages, as a tracker that registers a large book does: the
// files the build made for the book's pages, copied under new names until there are 300, are
// read, checked and decoded. Counters: the pages loaded and the megabytes their features take
// in memory (keypoints and descriptors).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/tracking/TrackerData.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPages = 300;

fs::path BuiltTrackerData() {
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return program.parent_path().parent_path() / "share" / "quillet" / "trackerdata";
}

// kPages files in a scratch folder, written once and removed when the program ends; no paths
// when the build's tracker data is not there.
struct Scratch {
    fs::path folder;
    std::vector<std::string> paths;
    ~Scratch() {
        std::error_code error;
        if (!folder.empty()) fs::remove_all(folder, error);
    }
};

const std::vector<std::string>& ThreeHundredFiles() {
    static const Scratch scratch = [] {
        Scratch made;
        std::vector<platform::PageFeatures> book;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(BuiltTrackerData(), error)) {
            platform::PageFeatures page;
            std::string reason;
            if (entry.path().extension() == platform::kTrackerDataExtension &&
                platform::ReadTrackerDataFile(entry.path().string(), &page, &reason))
                book.push_back(std::move(page));
        }
        if (book.empty()) return made;
        made.folder = fs::temp_directory_path() / ("quillet-bench-trackerdata-" + std::to_string(::getpid()));
        fs::create_directories(made.folder);
        for (int i = 0; i < kPages; ++i) {
            platform::PageFeatures page = book[static_cast<size_t>(i) % book.size()];
            page.name = std::to_string(i) + "_" + page.name;
            const std::string path = (made.folder / (page.name + platform::kTrackerDataExtension)).string();
            std::string reason;
            if (platform::WriteTrackerDataFile(path, page, &reason)) made.paths.push_back(path);
        }
        return made;
    }();
    return scratch.paths;
}

void BM_LoadTrackerDataOf300Pages(benchmark::State& state) {
    const std::vector<std::string>& paths = ThreeHundredFiles();
    if (paths.size() != static_cast<size_t>(kPages)) {
        state.SkipWithError("no tracker data in the build tree (build the target quillet_trackerdata)");
        return;
    }
    size_t pages = 0, bytes = 0;
    for (auto _ : state) {
        platform::TrackerDataLoad load = platform::LoadTrackerDataFiles(paths);
        pages = load.pages.size();
        bytes = 0;
        for (const platform::PageFeatures& page : load.pages)
            bytes += page.keypoints.capacity() * sizeof(platform::PageKeypoint) + page.descriptors.capacity() + page.name.capacity();
        benchmark::DoNotOptimize(load);
    }
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LoadTrackerDataOf300Pages)->Unit(benchmark::kMillisecond);

}  // namespace
