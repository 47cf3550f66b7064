// Page recognition on 640x480 camera frames made from book pages (tests/tracking/SyntheticViews):
// search time per frame with one grade's pages and with 300 pages registered, tracking time per
// frame, recall on moderate and hard views (the right page with every corner within 10 px),
// wrong pages per frame and after confirmation, and pages reported from negative frames after
// confirmation. Each benchmark runs its whole set once and reports its figures as counters.
//
//   build/bin/quillet_bench --benchmark_filter=Recognition
//   QUILLET_BENCH_NEGATIVES=10000 build/bin/quillet_bench --benchmark_filter=Recognition_Negatives
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/tracking/PageFeatures.h"
#include "platform/tracking/PageRecognizer.h"
#include "tests/tracking/SyntheticViews.h"

namespace {

using namespace platform;
using namespace quillet::test;
using Clock = std::chrono::steady_clock;

constexpr int kGradePages = 28;  // one grade's direct and two-choice pages plus the always-registered ones
constexpr uint32_t kBook = 1;

std::string Name(uint32_t book, uint32_t page) {
    std::string name = "b";
    name += std::to_string(book);
    name += "_p";
    name += std::to_string(page);
    return name;
}

// Books of 30 pages each: a page picture is drawn once per process.
const cv::Mat& PagePicture(uint32_t book, uint32_t page) {
    static std::map<std::pair<uint32_t, uint32_t>, cv::Mat> pictures;
    auto& picture = pictures[{book, page}];
    if (picture.empty()) picture = MakePage(book, page);
    return picture;
}

// The registered pages: the first `count` pages over books 1, 2, ... (30 pages a book).
std::vector<PageFeatures> Registered(int count) {
    std::vector<PageFeatures> pages;
    for (int i = 0; i < count; ++i) {
        const uint32_t book = kBook + static_cast<uint32_t>(i / 30), page = static_cast<uint32_t>(i % 30);
        pages.push_back(ExtractPageFeatures(ToImage(PagePicture(book, page)), Name(book, page)));
    }
    return pages;
}

struct Sample {
    Image frame;
    std::string name;  // empty: a negative
    std::array<cv::Point2d, 4> corners{};
};

std::vector<Sample> Views(const ViewSettings& settings, int count, int pages, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Sample> out;
    for (int i = 0; i < count; ++i) {
        const uint32_t page = static_cast<uint32_t>(i % pages);
        View view = MakeView(PagePicture(kBook, page), settings, random);
        out.push_back({ToImage(view.frame), Name(kBook, page), view.corners});
    }
    return out;
}

// Frames with no registered page: pictures that are no page, and pages of another book (the
// other grades' pages, which share nothing) and of this book beyond the registered ones (which
// share the layout).
std::vector<Sample> Negatives(int count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Sample> out;
    for (int i = 0; i < count; ++i) {
        cv::Mat frame;
        if (i % 3 == 0) frame = MakeClutter(seed * 7919u + static_cast<uint32_t>(i), {640, 480});
        else {
            const uint32_t book = i % 3 == 1 ? 9 : kBook;
            const uint32_t page = i % 3 == 1 ? static_cast<uint32_t>(i % 30) : static_cast<uint32_t>(kGradePages + i % 2);
            frame = MakeView(PagePicture(book, page), ViewSettings::Moderate(), random).frame;
        }
        out.push_back({ToImage(frame), "", {}});
    }
    return out;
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

// One search per frame, as quillet-recognize does: time, recall and wrong pages.
void Search(benchmark::State& state, int registered, const ViewSettings& settings, int frames) {
    cv::setNumThreads(2);
    PageDetector detector;
    detector.Add(Registered(registered));
    detector.Prepare();
    const std::vector<Sample> samples = Views(settings, frames, std::min(registered, kGradePages), 11);
    std::vector<double> ms;
    int right = 0, wrong = 0;
    for (auto _ : state) {
        ms.clear();
        right = wrong = 0;
        for (const Sample& sample : samples) {
            const auto start = Clock::now();
            const std::vector<PageDetection> found = detector.Detect(sample.frame);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (!found.empty() && Right(found.front(), sample)) ++right;
            for (const PageDetection& f : found) wrong += f.name != sample.name;
        }
    }
    state.counters["median_ms"] = Percentile(ms, 0.5);
    state.counters["p90_ms"] = Percentile(ms, 0.9);
    state.counters["recall_pct"] = 100.0 * right / frames;
    state.counters["wrong_pct"] = 100.0 * wrong / frames;
    state.counters["frames"] = frames;
}

void Recognition_SearchOneGradeModerate(benchmark::State& state) { Search(state, kGradePages, ViewSettings::Moderate(), 400); }
void Recognition_SearchOneGradeHard(benchmark::State& state) { Search(state, kGradePages, ViewSettings::Hard(), 400); }
void Recognition_Search300PagesModerate(benchmark::State& state) { Search(state, 300, ViewSettings::Moderate(), 300); }
void Recognition_Search300PagesHard(benchmark::State& state) { Search(state, 300, ViewSettings::Hard(), 300); }

// The camera's recogniser over runs of frames of one view (the page held still, fresh noise
// each frame): wrong pages reported once confirmation is in the way, and the frames until the
// right page is first reported.
void Recognition_ConfirmedViews(benchmark::State& state) {
    cv::setNumThreads(2);
    const std::vector<PageFeatures> pages = Registered(kGradePages);
    std::vector<std::string> names;
    for (const auto& p : pages) names.push_back(p.name);
    std::mt19937 random(23);
    const int views = 150, run = 8;
    int wrong = 0, reported = 0, frames = 0;
    std::vector<double> firstReport;
    for (auto _ : state) {
        for (int v = 0; v < views; ++v) {
            PageRecognizer recognizer;
            recognizer.AddPages(pages);
            const uint32_t page = static_cast<uint32_t>(v % kGradePages);
            const ViewSettings settings = v % 2 ? ViewSettings::Hard() : ViewSettings::Moderate();
            std::mt19937 viewRandom(static_cast<uint32_t>(random()));
            int first = -1;
            for (int f = 0; f < run; ++f) {
                std::mt19937 same = viewRandom;  // the same view; the noise below differs
                View view = MakeView(PagePicture(kBook, page), settings, same);
                cv::Mat noise(view.frame.size(), CV_8UC3);
                cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(3));
                view.frame += noise;
                const auto found = recognizer.Recognize(ToImage(view.frame), names);
                ++frames;
                for (const auto& r : found) {
                    ++reported;
                    if (r.name != Name(kBook, page)) ++wrong;
                    else if (first < 0) first = f;
                }
            }
            if (first >= 0) firstReport.push_back(first + 1);
        }
    }
    state.counters["frames"] = frames;
    state.counters["reported"] = reported;
    state.counters["wrong_reported"] = wrong;
    state.counters["views_found_pct"] = 100.0 * static_cast<double>(firstReport.size()) / views;
    state.counters["median_frames_to_report"] = Percentile(firstReport, 0.5);
}

// A stream of negative frames through the camera's recogniser: pages reported after confirmation.
void Recognition_Negatives(benchmark::State& state) {
    cv::setNumThreads(2);
    const std::vector<PageFeatures> pages = Registered(kGradePages);
    std::vector<std::string> names;
    for (const auto& p : pages) names.push_back(p.name);
    const char* asked = std::getenv("QUILLET_BENCH_NEGATIVES");
    const int count = asked ? std::max(1, std::atoi(asked)) : 1500;
    const std::vector<Sample> pool = Negatives(std::min(count, 1500), 31);
    int reported = 0, singleFrame = 0;
    PageDetector detector;
    detector.Add(pages);
    for (auto _ : state) {
        PageRecognizer recognizer;
        recognizer.AddPages(pages);
        std::mt19937 random(3);
        for (int i = 0; i < count; ++i) {
            // Past the pool, frames come again in another order (each with its own noise).
            const Sample& sample = pool[static_cast<size_t>(i < static_cast<int>(pool.size()) ? i : random() % pool.size())];
            reported += static_cast<int>(recognizer.Recognize(sample.frame, names).size());
        }
        for (const Sample& sample : pool) singleFrame += detector.Detect(sample.frame).empty() ? 0 : 1;
    }
    state.counters["frames"] = count;
    state.counters["reported_after_confirmation"] = reported;
    state.counters["single_frame_found_pct"] = 100.0 * singleFrame / static_cast<double>(pool.size());
}

// Following a found page while it moves: time per frame.
void Recognition_Tracking(benchmark::State& state) {
    cv::setNumThreads(2);
    const std::vector<PageFeatures> pages = Registered(kGradePages);
    std::vector<std::string> names;
    for (const auto& p : pages) names.push_back(p.name);
    const cv::Mat& picture = PagePicture(kBook, 4);
    // The page drifts and turns slowly across the frame.
    std::vector<Image> frames;
    for (int f = 0; f < 120; ++f) {
        const double t = f / 120.0, s = 0.38 + 0.06 * std::sin(t * 6.28), a = 0.2 * std::sin(t * 3.14);
        const cv::Matx33d centre(1, 0, -310, 0, 1, -438.5, 0, 0, 1);
        const cv::Matx33d turn(s * std::cos(a), -s * std::sin(a), 0, s * std::sin(a), s * std::cos(a), 0, 0.0003, 0, 1);
        const cv::Matx33d place(1, 0, 260 + 120 * t, 0, 1, 240 + 20 * std::sin(t * 12), 0, 0, 1);
        frames.push_back(ToImage(WarpOnto(picture, place * turn * centre, 4)));
    }
    std::vector<double> ms;
    int tracked = 0;
    for (auto _ : state) {
        PageRecognizer recognizer;
        recognizer.AddPages(pages);
        for (int i = 0; i < 3; ++i) recognizer.Recognize(frames[0], names);
        for (size_t f = 1; f < frames.size(); ++f) {
            const auto start = Clock::now();
            const auto found = recognizer.Recognize(frames[f], names);
            const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (recognizer.lastStep() == PageRecognizer::Step::Tracked) {
                ms.push_back(took);
                ++tracked;
            }
        }
    }
    state.counters["median_ms"] = Percentile(ms, 0.5);
    state.counters["p90_ms"] = Percentile(ms, 0.9);
    state.counters["tracked_frames"] = tracked;
}

BENCHMARK(Recognition_SearchOneGradeModerate)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Recognition_SearchOneGradeHard)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Recognition_Search300PagesModerate)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Recognition_Search300PagesHard)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Recognition_ConfirmedViews)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Recognition_Negatives)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Recognition_Tracking)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
