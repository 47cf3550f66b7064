// Page recognition on the book's own pages (share/quillet/pages, drawn by the build) seen as
// the frame maker sees them (tools/frames): search time with grade 1 and the always-registered
// pages, the same among the whole book's pages as the camera scene hands them over (the other
// grades' known, never reported), and with 300 pages (the book's and made-up ones to fill
// up); recall on moderate and hard views (the right page with every corner within 10 px);
// wrong pages per frame and after confirmation; negatives after confirmation; the load of 300
// tracker data files.
//
//   build/bin/quillet_bench --benchmark_filter=Book
//   QUILLET_BENCH_NEGATIVES=10000 build/bin/quillet_bench --benchmark_filter=Book_Negatives
//
// The frames are made on QUILLET_BENCH_FRAME_THREADS threads (default: half the cores); the
// searches themselves run on two.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "FrameMaker.h"
#include "PageArt.h"
#include "platform/tracking/PageFeatures.h"
#include "platform/tracking/PageRecognizer.h"
#include "platform/tracking/TrackerData.h"
#include "tests/tracking/SyntheticViews.h"

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

struct BookPage {
    std::string name;
    cv::Mat picture;
    bool registered = false;  // grade 1 and the always-registered pages
};

bool AlwaysRegistered(const std::string& name) { return pages::PageGrade(name) == 0; }

const std::vector<BookPage>& Book() {
    static const std::vector<BookPage> book = [] {
        std::vector<BookPage> out;
        std::vector<fs::path> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(QUILLET_BENCH_PAGES_DIR, error))
            if (entry.path().extension() == ".png") files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            BookPage page{file.stem().string(), cv::imread(file.string(), cv::IMREAD_COLOR), false};
            if (page.picture.empty()) continue;
            page.registered = AlwaysRegistered(page.name) || pages::PageGrade(page.name) == 1;
            out.push_back(std::move(page));
        }
        return out;
    }();
    return book;
}

const std::vector<PageFeatures>& BookFeatures() {
    static const std::vector<PageFeatures> features = [] {
        std::vector<PageFeatures> out;
        for (const BookPage& page : Book()) out.push_back(ExtractPageFeatures(quillet::test::ToImage(page.picture), page.name));
        return out;
    }();
    return features;
}

// The registered set: grade 1 and the always-registered pages; with `fillTo`, also the other
// grades' pages and made-up pages up to that many.
std::vector<PageFeatures> Registered(int fillTo = 0) {
    std::vector<PageFeatures> out;
    for (size_t i = 0; i < Book().size(); ++i)
        if (Book()[i].registered || fillTo > 0) out.push_back(BookFeatures()[i]);
    for (uint32_t extra = 0; static_cast<int>(out.size()) < fillTo; ++extra)
        out.push_back(ExtractPageFeatures(quillet::test::ToImage(quillet::test::MakePage(100 + extra / 30, extra % 30, 1240, 1754)),
                                          "extra_" + std::to_string(extra)));
    return out;
}

std::vector<std::string> NamesOf(const std::vector<PageFeatures>& pages) {
    std::vector<std::string> names;
    for (const auto& p : pages) names.push_back(p.name);
    return names;
}

struct Sample {
    Image frame;
    std::string name;  // empty: a negative
    std::array<cv::Point2f, 4> corners{};
};

// Frames take the frame maker ~170 ms each: they are made on several threads (each frame is
// fixed by its own seed, so the set is the same whatever the number of threads).
// QUILLET_BENCH_FRAME_THREADS sets how many (default: half the machine's cores).
void MakeInParallel(int count, const std::function<void(int)>& make) {
    const char* asked = std::getenv("QUILLET_BENCH_FRAME_THREADS");
    const int threads = std::max(1, asked ? std::atoi(asked) : static_cast<int>(std::thread::hardware_concurrency() / 2));
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < std::min(threads, count); ++t)
        pool.emplace_back([&] {
            for (int i; (i = next++) < count;) make(i);
        });
    for (std::thread& t : pool) t.join();
}

std::vector<Sample> Views(frames::ViewKind kind, int count, const std::string& set) {
    std::vector<const BookPage*> mine;
    for (const BookPage& page : Book())
        if (page.registered) mine.push_back(&page);
    std::vector<Sample> out;
    if (mine.empty()) return out;
    out.resize(static_cast<size_t>(count));
    MakeInParallel(count, [&](int i) {
        pages::Random random(frames::FrameSeed(1, set, i));
        const BookPage& page = *mine[static_cast<size_t>(i) % mine.size()];
        const frames::View view = frames::MakeView(page.picture, frames::DrawViewParams(kind, random), random);
        out[static_cast<size_t>(i)] = {quillet::test::ToImage(view.frame), page.name, view.corners};
    });
    return out;
}

// Half the pages of the other grades (not registered), half other pictures and bare backdrops.
Sample Negative(int index) {
    std::vector<const BookPage*> others;
    for (const BookPage& page : Book())
        if (!page.registered) others.push_back(&page);
    pages::Random random(frames::FrameSeed(1, "negative", index));
    if (index % 2 == 0 && !others.empty()) {
        const BookPage& page = *others[static_cast<size_t>(index / 2) % others.size()];
        return {quillet::test::ToImage(
                    frames::MakeView(page.picture, frames::DrawViewParams(frames::ViewKind::Moderate, random), random).frame),
                "", {}};
    }
    return {quillet::test::ToImage(frames::MakeNegative(random).frame), "", {}};
}

bool Right(const PageDetection& found, const Sample& sample) {
    if (found.name != sample.name) return false;
    for (size_t c = 0; c < 4; ++c)
        if (std::hypot(found.corners[c].x - sample.corners[c].x, found.corners[c].y - sample.corners[c].y) > 10) return false;
    return true;
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())))];
}

// `reference`: the camera scene's set, the registered pages searched among the whole book's
// (the other grades' pages are known to the detector but never reported).
void Search(benchmark::State& state, int fillTo, frames::ViewKind kind, int count, bool reference = false) {
    cv::setNumThreads(2);
    PageDetector detector;
    const std::vector<PageFeatures> registered = Registered(fillTo);
    const std::vector<std::string> names = NamesOf(registered);
    const std::unordered_set<std::string> allowed(names.begin(), names.end());
    detector.Add(registered);
    if (reference)
        for (size_t i = 0; i < Book().size(); ++i)
            if (!allowed.count(Book()[i].name)) detector.Add({BookFeatures()[i]});
    detector.Prepare();
    const std::vector<Sample> samples = Views(kind, count, kind == frames::ViewKind::Hard ? "hard" : "moderate");
    if (samples.empty()) {
        state.SkipWithError("no book pages: build target quillet_pages first");
        return;
    }
    std::vector<double> ms;
    int right = 0, wrong = 0;
    for (auto _ : state) {
        for (const Sample& sample : samples) {
            const auto start = Clock::now();
            const std::vector<PageDetection> found = detector.Detect(sample.frame, reference ? &allowed : nullptr);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (!found.empty() && Right(found.front(), sample)) ++right;
            for (const PageDetection& f : found) wrong += f.name != sample.name;
        }
    }
    state.counters["pages"] = detector.pageCount();
    state.counters["median_ms"] = Percentile(ms, 0.5);
    state.counters["p90_ms"] = Percentile(ms, 0.9);
    state.counters["recall_pct"] = 100.0 * right / static_cast<double>(samples.size());
    state.counters["wrong_pct"] = 100.0 * wrong / static_cast<double>(samples.size());
    state.counters["frames"] = static_cast<double>(samples.size());
}

void Book_SearchGrade1Moderate(benchmark::State& state) { Search(state, 0, frames::ViewKind::Moderate, 300); }
void Book_SearchGrade1Hard(benchmark::State& state) { Search(state, 0, frames::ViewKind::Hard, 300); }
void Book_Search300Moderate(benchmark::State& state) { Search(state, 300, frames::ViewKind::Moderate, 300); }
void Book_Search300Hard(benchmark::State& state) { Search(state, 300, frames::ViewKind::Hard, 300); }
void Book_SearchGrade1WithBookModerate(benchmark::State& state) { Search(state, 0, frames::ViewKind::Moderate, 300, true); }
void Book_SearchGrade1WithBookHard(benchmark::State& state) { Search(state, 0, frames::ViewKind::Hard, 300, true); }

// The whole generated set at once: 300 moderate views, 300 hard views and 300 negatives, search
// time over all of them and over each kind. As the camera scene searches it (the book known,
// grade 1 and the always-registered pages asked for), or with `fillTo` pages registered (the
// book's and made-up ones) and all of them asked for.
void AllKinds(benchmark::State& state, int fillTo) {
    cv::setNumThreads(2);
    PageDetector detector;
    const std::vector<PageFeatures> registered = Registered(fillTo);
    if (fillTo > 0) detector.Add(registered);
    else detector.Add(BookFeatures());
    const std::vector<std::string> names = NamesOf(registered);
    const std::unordered_set<std::string> allowed(names.begin(), names.end());
    detector.Prepare();
    const std::vector<Sample> moderate = Views(frames::ViewKind::Moderate, 300, "moderate");
    const std::vector<Sample> hard = Views(frames::ViewKind::Hard, 300, "hard");
    std::vector<Sample> negatives(300);
    // With every page of the book registered, only the pictures that are no page are negatives.
    MakeInParallel(300, [&](int i) { negatives[static_cast<size_t>(i)] = Negative(fillTo > 0 ? 2 * i + 1 : i); });
    if (moderate.empty()) {
        state.SkipWithError("no book pages: build target quillet_pages first");
        return;
    }
    std::vector<double> all, byKind[3];
    int right = 0, wrong = 0;
    for (auto _ : state) {
        const std::vector<Sample>* sets[3] = {&moderate, &hard, &negatives};
        for (int kind = 0; kind < 3; ++kind)
            for (const Sample& sample : *sets[kind]) {
                const auto start = Clock::now();
                const std::vector<PageDetection> found = detector.Detect(sample.frame, &allowed);
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                all.push_back(ms);
                byKind[kind].push_back(ms);
                if (!sample.name.empty() && !found.empty() && Right(found.front(), sample)) ++right;
                for (const PageDetection& f : found) wrong += f.name != sample.name;
            }
    }
    state.counters["frames"] = static_cast<double>(all.size());
    state.counters["median_ms"] = Percentile(all, 0.5);
    state.counters["p90_ms"] = Percentile(all, 0.9);
    state.counters["moderate_median_ms"] = Percentile(byKind[0], 0.5);
    state.counters["moderate_p90_ms"] = Percentile(byKind[0], 0.9);
    state.counters["hard_median_ms"] = Percentile(byKind[1], 0.5);
    state.counters["hard_p90_ms"] = Percentile(byKind[1], 0.9);
    state.counters["negative_median_ms"] = Percentile(byKind[2], 0.5);
    state.counters["negative_p90_ms"] = Percentile(byKind[2], 0.9);
    state.counters["recall_pct"] = 100.0 * right / 600.0;
    state.counters["wrong_pct"] = 100.0 * wrong / static_cast<double>(all.size());
    state.counters["pages"] = detector.pageCount();
}
void Book_SearchGrade1WithBookAllKinds(benchmark::State& state) { AllKinds(state, 0); }
void Book_Search300AllKinds(benchmark::State& state) { AllKinds(state, 300); }

// Runs of 8 frames of one view (the page held still, each frame with its own noise) through the
// camera's recogniser as the camera scene sets it up (the whole book known, grade 1 and the
// always-registered pages asked for): wrong pages reported after confirmation, and frames until
// the right page is first reported (30 fps: 33 ms a frame, plus the search of the last one).
void Book_ConfirmedViews(benchmark::State& state) {
    cv::setNumThreads(2);
    const std::vector<PageFeatures>& pages = BookFeatures();
    const std::vector<std::string> names = NamesOf(Registered());
    std::vector<const BookPage*> mine;
    for (const BookPage& page : Book())
        if (page.registered) mine.push_back(&page);
    const int views = 120, run = 8;
    int wrong = 0, frames = 0;
    std::vector<double> firstReport;
    for (auto _ : state) {
        for (int v = 0; v < views; ++v) {
            PageRecognizer recognizer;
            recognizer.AddPages(pages);
            const BookPage& page = *mine[static_cast<size_t>(v) % mine.size()];
            const frames::ViewKind kind = v % 2 ? frames::ViewKind::Hard : frames::ViewKind::Moderate;
            pages::Random paramsRandom(frames::FrameSeed(2, "confirm", v));
            const frames::ViewParams params = frames::DrawViewParams(kind, paramsRandom);
            int first = -1;
            std::vector<Image> shots(static_cast<size_t>(run));
            MakeInParallel(run, [&](int f) {
                pages::Random random(frames::FrameSeed(3, "confirm", v * run + f));
                shots[static_cast<size_t>(f)] = quillet::test::ToImage(frames::MakeView(page.picture, params, random).frame);
            });
            for (int f = 0; f < run; ++f) {
                const auto found = recognizer.Recognize(shots[static_cast<size_t>(f)], names);
                ++frames;
                for (const auto& r : found) {
                    if (r.name != page.name) ++wrong;
                    else if (first < 0) first = f;
                }
            }
            if (first >= 0) firstReport.push_back(first + 1);
        }
    }
    state.counters["frames"] = frames;
    state.counters["wrong_reported"] = wrong;
    state.counters["views_found_pct"] = 100.0 * static_cast<double>(firstReport.size()) / views;
    state.counters["median_frames_to_report"] = Percentile(firstReport, 0.5);
    state.counters["p90_frames_to_report"] = Percentile(firstReport, 0.9);
}

// Negative frames in a row through the camera's recogniser as the camera scene sets it up (the
// whole book known, grade 1 and the always-registered pages asked for): pages reported after
// confirmation, and the share of single frames in which a page was found.
void Book_Negatives(benchmark::State& state) {
    cv::setNumThreads(2);
    const std::vector<PageFeatures>& pages = BookFeatures();
    const std::vector<std::string> names = NamesOf(Registered());
    const std::unordered_set<std::string> allowed(names.begin(), names.end());
    const char* asked = std::getenv("QUILLET_BENCH_NEGATIVES");
    const int count = asked ? std::max(1, std::atoi(asked)) : 1000;
    PageDetector detector;
    detector.Add(pages);
    int reported = 0, singleFrame = 0;
    // Made a batch at a time on several threads (10,000 frames would not fit in memory at once),
    // then shown to the recogniser one after the other, in order.
    const int batch = 256;
    std::vector<Sample> frames(static_cast<size_t>(batch));
    for (auto _ : state) {
        PageRecognizer recognizer;
        recognizer.AddPages(pages);
        for (int first = 0; first < count; first += batch) {
            const int made = std::min(batch, count - first);
            MakeInParallel(made, [&](int i) { frames[static_cast<size_t>(i)] = Negative(first + i); });
            for (int i = 0; i < made; ++i) {
                const Sample& sample = frames[static_cast<size_t>(i)];
                reported += static_cast<int>(recognizer.Recognize(sample.frame, names).size());
                if (first + i < 1000) singleFrame += detector.Detect(sample.frame, &allowed).empty() ? 0 : 1;
            }
        }
    }
    state.counters["frames"] = count;
    state.counters["reported_after_confirmation"] = reported;
    state.counters["single_frame_found_pct"] = 100.0 * singleFrame / std::min(count, 1000);
}

// 300 tracker data files (the book's and made-up pages), loaded as the tracker loads them.
void Book_Load300TrackerData(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / "quillet-bench-trackerdata";
    fs::create_directories(folder);
    std::vector<std::string> paths;
    for (const PageFeatures& page : Registered(300)) {
        const std::string path = (folder / (page.name + kTrackerDataExtension)).string();
        std::string reason;
        if (!WriteTrackerDataFile(path, page, &reason)) {
            state.SkipWithError(reason.c_str());
            return;
        }
        paths.push_back(path);
    }
    double ms = 0, bytes = 0, fileBytes = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        TrackerDataLoad load = LoadTrackerDataFiles(paths);
        PageDetector detector;
        detector.Add(std::move(load.pages));
        detector.Prepare();  // ready to search: the index is part of the load
        ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        bytes = static_cast<double>(detector.memoryBytes());
        benchmark::DoNotOptimize(detector);
    }
    for (const auto& path : paths) fileBytes += static_cast<double>(fs::file_size(path));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    state.counters["files"] = static_cast<double>(paths.size());
    state.counters["load_and_index_ms"] = ms;
    state.counters["memory_MB"] = bytes / (1024 * 1024);
    state.counters["files_MB"] = fileBytes / (1024 * 1024);
}

BENCHMARK(Book_SearchGrade1Moderate)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Book_SearchGrade1Hard)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Book_Search300Moderate)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Book_Search300Hard)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Book_SearchGrade1WithBookModerate)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Book_SearchGrade1WithBookHard)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Book_SearchGrade1WithBookAllKinds)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Book_Search300AllKinds)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Book_ConfirmedViews)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Book_Negatives)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Book_Load300TrackerData)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
