// From a page coming into the camera's view to the direct-play request, end to end through the
// app: the camera scene of the second grade (its pages' tracker data files as the build made
// them, the always-registered pages too), the camera delivering a 30 fps frame sequence on its
// own thread, the page recogniser on its worker behind the background recogniser, and the
// recognition listener on a frame loop paced at 60 frames a second in real time. The camera
// first shows the bare desk for half a second, then the page held over it (a slightly different
// view every frame, as a hand holds a phone); the time runs from the camera handing over the
// first frame with the page to the frame in which the listener asks for the page's video.
//
//   build/bin/quillet_bench --benchmark_filter=DirectPlay
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "FrameMaker.h"
#include "app/App.h"
#include "app/camera/ARListener.h"
#include "app/camera/CameraScene.h"
#include "app/core/AppServices.h"
#include "app/core/Data.h"
#include "app/core/PlayManager.h"
#include "engine/Engine.h"
#include "engine/ar/Tracking.h"
#include "platform/tracking/CameraSources.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kCameraFps = 30.0;
constexpr int kBareFrames = 15;  // half a second of desk before the page comes into view
constexpr int kViewsPerPage = 8;  // cycled while the page is in view
constexpr auto kFrameTime = std::chrono::microseconds(16667);  // the frame loop's 60 Hz
constexpr auto kGiveUp = std::chrono::seconds(5);

// A camera that delivers a fixed sequence at 30 fps in real time, from its first frame on, and
// notes when it handed over the first frame that shows the page.
class SequenceSource final : public platform::FrameSource {
public:
    SequenceSource(std::vector<std::shared_ptr<const platform::Image>> bare,
                   std::vector<std::shared_ptr<const platform::Image>> page)
        : bare_(std::move(bare)), page_(std::move(page)) {}
    std::string name() const override { return "sequence"; }
    Status Read(std::shared_ptr<const platform::Image>* picture, std::vector<std::string>*) override {
        if (!started_) {
            start_ = Clock::now();
            started_ = true;
        }
        const auto due = start_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(next_ / kCameraFps));
        std::this_thread::sleep_until(due);
        *picture = next_ < kBareFrames ? bare_[static_cast<size_t>(next_) % bare_.size()]
                                       : page_[static_cast<size_t>(next_ - kBareFrames) % page_.size()];
        if (next_ == kBareFrames) pageShownAt_.store(Clock::now().time_since_epoch().count());
        ++next_;
        return Status::Frame;
    }
    // When the first frame with the page was handed over, or none yet.
    std::optional<Clock::time_point> pageShownAt() const {
        const auto ticks = pageShownAt_.load();
        if (ticks == 0) return std::nullopt;
        return Clock::time_point(Clock::duration(ticks));
    }

private:
    std::vector<std::shared_ptr<const platform::Image>> bare_;
    std::vector<std::shared_ptr<const platform::Image>> page_;
    bool started_ = false;
    Clock::time_point start_;
    int next_ = 0;
    std::atomic<Clock::rep> pageShownAt_{0};
};

std::shared_ptr<const platform::Image> ToImage(const cv::Mat& bgr) {
    cv::Mat rgba;
    cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
    auto image = std::make_shared<platform::Image>();
    image->width = rgba.cols;
    image->height = rgba.rows;
    image->rgba.assign(rgba.data, rgba.data + rgba.total() * 4);
    return image;
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())))];
}

// The app on a headless engine without drawing, at real time, with its services in a fresh
// data folder and the second grade chosen; the video scene is a stand-in, since what is measured
// ends with the request for it.
class App {
public:
    bool Start(std::string* error) {
        folder_ = fs::temp_directory_path() / ("quillet-bench-direct-" + std::to_string(std::random_device{}()));
        quillet::AppConfig config;
        config.data_dir = (folder_ / "data").string();
        config.cache_dir = (folder_ / "cache").string();
        config.content_dir = (fs::path(QUILLET_BENCH_PAGES_DIR).parent_path() / "content").string();
        config.network = "none";
        engine::Log::SetConsoleEnabled(false);
        if (!quillet::AppServices::Start(config, error)) return false;
        engine::EngineOptions options;
        options.display = engine::DisplayMode::Headless;
        options.needFonts = false;
        options.needRenderer = false;
        if (!engine_.Init(options, error)) return false;
        quillet::ConfigureDevice(config, quillet::DeviceMode::Headless);
        engine::Resources::SetContentRoot(config.content_dir);
        quillet::RegisterApp();
        engine::SceneManager::Register(quillet::Data::scene_video, [](engine::Scene&) { engine::GameObject::Create("video"); });
        quillet::Data::SetSelectGrade(1);
        quillet::Data::SetFlag("StartCameraGuidePopup", true);  // the guide was seen on an earlier visit
        return true;
    }
    ~App() {
        quillet::AppServices::Stop();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    // One frame, then a sleep to the next 60 Hz tick.
    void Frame() {
        engine_.RunFrame();
        next_ += kFrameTime;
        const auto now = Clock::now();
        if (next_ < now) next_ = now;
        std::this_thread::sleep_until(next_);
    }
    // The camera scene, listening for pages; false when it does not get there in 10 s.
    bool EnterCamera() {
        quillet::PlayManager* manager = quillet::PlayManager::Instance();
        for (int i = 0; i < 600 && manager->isLoadScene; ++i) Frame();
        manager->isDirectPlay = false;
        engine_.world().LoadNow(quillet::Data::scene_camera, engine::LoadSceneMode::Single);
        next_ = Clock::now();
        for (int i = 0; i < 600; ++i) {
            Frame();
            if (quillet::ARListener* listener = quillet::ARListener::instance(); listener && listener->isListener) return true;
        }
        return false;
    }
    // Frames until the listener asks for a video; the moment it did, or none within the time.
    std::optional<Clock::time_point> RunUntilDirectPlay(Clock::time_point deadline) {
        quillet::PlayManager* manager = quillet::PlayManager::Instance();
        while (Clock::now() < deadline) {
            Frame();
            if (manager->isDirectPlay) return Clock::now();
        }
        return std::nullopt;
    }

private:
    fs::path folder_;
    engine::RealClock clock_;
    engine::Engine engine_{clock_};
    Clock::time_point next_ = Clock::now();
};

// The second grade's pages that start their video at once (two-choice pages open a choice).
std::vector<std::string> DirectPages() {
    quillet::PlayManager* manager = quillet::PlayManager::Instance();
    if (!manager->isDataLoad) manager->GetData();
    const quillet::CameraPageSets sets = quillet::CameraPages(manager->videoDatas);
    std::vector<std::string> names;
    for (const std::string& name : sets.grades[1]) {
        bool twoChoice = false;
        for (const quillet::TwoChoice& choice : quillet::kTwoChoices) twoChoice = twoChoice || name.find(choice.key) != std::string::npos;
        if (!twoChoice) names.push_back(name);
    }
    return names;
}

// A view of the page as held over the desk: the trial's pose, moved a little every frame.
frames::ViewParams HeldView(int trial, int frame, pages::Random& random) {
    frames::ViewParams params;
    if (trial % 2 == 0) {
        params.tilt = 20;
        params.tiltDirection = 40;
        params.rotation = 8;
        params.heightShare = 0.65;
        params.blur = 0.6;
        params.noise = 3;
    } else {
        pages::Random drawn(1000 + static_cast<uint64_t>(trial));
        params = frames::DrawViewParams(frames::ViewKind::Moderate, drawn);
    }
    params.centred = true;
    params.tilt += random.Uniform(-1.5, 1.5);
    params.rotation += random.Uniform(-1, 1) + 0.2 * frame;
    params.heightShare *= random.Uniform(0.98, 1.02);
    return params;
}

void DirectPlay_PageInViewToRequest(benchmark::State& state) {
    cv::setNumThreads(2);
    App app;
    std::string error;
    if (!app.Start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::vector<std::string> names = DirectPages();
    std::vector<double> seconds;
    int trials = 0, missed = 0, early = 0;
    for (auto _ : state) {
        for (size_t p = 0; p < names.size(); ++p) {
            for (int view = 0; view < 2; ++view) {
                const int trial = static_cast<int>(p) * 2 + view;
                const cv::Mat picture = cv::imread((fs::path(QUILLET_BENCH_PAGES_DIR) / (names[p] + ".png")).string());
                if (picture.empty()) continue;
                pages::Random random(7000 + static_cast<uint64_t>(trial));
                std::vector<std::shared_ptr<const platform::Image>> bare, held;
                for (int i = 0; i < 3; ++i) bare.push_back(ToImage(frames::MakeBackdrop(frames::Backdrop::Desk, random)));
                for (int i = 0; i < kViewsPerPage; ++i)
                    held.push_back(ToImage(frames::MakeView(picture, HeldView(trial, i, random), random).frame));
                engine::CameraDevice::ShowDarkPicture();  // nothing of the page before from here on
                if (!app.EnterCamera()) {
                    state.SkipWithError("the camera scene did not start listening");
                    return;
                }
                auto source = std::make_shared<SequenceSource>(std::move(bare), std::move(held));
                engine::TrackerManager::tracker().camera().SetSource(source);
                quillet::UseCameraRecognizer();
                quillet::PlayManager::Instance()->isDirectPlay = false;
                ++trials;
                const std::optional<Clock::time_point> asked = app.RunUntilDirectPlay(Clock::now() + kGiveUp);
                const std::optional<Clock::time_point> shown = source->pageShownAt();
                if (!asked) {
                    ++missed;
                    continue;
                }
                if (!shown || *asked < *shown) {
                    ++early;  // asked for a video while the camera saw the bare desk
                    continue;
                }
                seconds.push_back(std::chrono::duration<double>(*asked - *shown).count());
            }
        }
    }
    state.counters["pages"] = static_cast<double>(names.size());
    state.counters["trials"] = trials;
    state.counters["not_asked_within_5s"] = missed;
    state.counters["asked_before_the_page"] = early;
    state.counters["median_s"] = Percentile(seconds, 0.5);
    state.counters["p90_s"] = Percentile(seconds, 0.9);
    state.counters["max_s"] = seconds.empty() ? -1 : *std::max_element(seconds.begin(), seconds.end());
}
BENCHMARK(DirectPlay_PageInViewToRequest)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
