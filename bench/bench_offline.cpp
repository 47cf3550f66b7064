// Offline store: a 200 MB video downloaded by the app's downloader (headless frame loop, the
// real content server on 127.0.0.1, streamed to disk with its prefix, synced and renamed) against
// `curl -o` from the same server; and the playable copy (LoadVideo) against `cp`. Counters:
//   MB_per_s       throughput of the whole operation
//   rss_growth_MiB the rise of the process's resident memory while the app downloads
// Compare the app's rows with the tool's rows (the goal: at least 0.9 of their speed, and the
// app's memory growing by at most 32 MiB). The app syncs each download to the disk before it
// counts; BM_DownloadCurlToolThenSync is curl with the same sync after it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/catalogue/offline/PopupDownload.h"
#include "app/catalogue/offline/VideoDownloader.h"
#include "app/core/AppServices.h"
#include "app/popups/Popups.h"
#include "engine/Engine.h"

namespace {

namespace fs = std::filesystem;
constexpr uint64_t kVideoBytes = 200ull * 1024 * 1024;

uint64_t ResidentBytes() {
    std::ifstream in("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    in >> size >> resident;
    return resident * uint64_t(sysconf(_SC_PAGESIZE));
}

int Run(std::vector<std::string> arguments, bool quiet = true) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A 200 MB file served by the content server, made once per run of the benchmarks.
struct Fixture {
    fs::path folder;
    pid_t server = -1;
    int port = 0;
    std::string url;

    Fixture() {
        folder = fs::temp_directory_path() / ("quillet-bench-offline-" + std::to_string(getpid()));
        const fs::path videos = folder / "served/appData/quillet_tolvane/video";
        fs::create_directories(videos);
        {
            std::ofstream out(videos / "big.mp4", std::ios::binary);
            std::mt19937_64 generator(3);
            std::vector<uint64_t> chunk(1 << 17);
            for (uint64_t written = 0; written < kVideoBytes; written += chunk.size() * 8) {
                for (auto& word : chunk) word = generator();
                out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size() * 8));
            }
        }
        const std::string binary = (fs::read_symlink("/proc/self/exe").parent_path() / "quillet-content-server").string();
        int pipes[2];
        if (pipe2(pipes, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipes[1], STDOUT_FILENO);
        std::vector<std::string> arguments{binary, "--root", (folder / "served").string(), "--http-port", "0"};
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn(&server, binary.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipes[1]);
        std::string line;
        char byte = 0;
        while (read(pipes[0], &byte, 1) == 1 && byte != '\n') line += byte;
        close(pipes[0]);
        std::sscanf(line.c_str(), "http %d", &port);
        url = "http://127.0.0.1:" + std::to_string(port) + "/appData/quillet_tolvane/video/big.mp4";
    }
    ~Fixture() {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// The app's downloader in a headless engine over a fresh data folder.
struct App {
    engine::ManualClock clock;
    engine::Engine engine{clock};
    quillet::VideoDownloader* downloader = nullptr;

    explicit App(const fs::path& folder) {
        engine::Log::SetConsoleEnabled(false);
        engine::EngineOptions options;
        options.needFonts = false;
        options.needRenderer = false;
        std::string error;
        engine.Init(options, &error);
        quillet::AppConfig config;
        config.data_dir = (folder / "data").string();
        config.cache_dir = (folder / "cache").string();
        quillet::AppServices::Start(config, &error);
        quillet::RegisterSimplePopups();
        quillet::RegisterPopupDownload();
        engine::SceneManager::Register("3_Video", [](engine::Scene&) {});
        engine.world().LoadNow("3_Video", engine::LoadSceneMode::Single);
        engine.RunFrame();
        downloader = quillet::VideoDownloader::instance();
    }
    ~App() { quillet::AppServices::Stop(); }
    void Frame() {
        clock.Advance(1.0 / 60.0);
        engine.RunFrame();
    }
};

void BM_DownloadApp(benchmark::State& state) {
    Fixture& fixture = Shared();
    const fs::path folder = fixture.folder / "app";
    App app(folder);
    quillet::VideoData video;
    video.id = "big";
    video.size = "200MB";
    video.url = fixture.url;
    uint64_t growth = 0;
    for (auto _ : state) {
        const uint64_t before = ResidentBytes();
        app.downloader->VideoDownload(video);
        uint64_t peak = before;
        while (app.downloader->isDownload || app.downloader->_PopupDownload) {
            app.Frame();
            peak = std::max(peak, ResidentBytes());
        }
        growth = std::max(growth, peak - before);
        state.PauseTiming();
        if (fs::file_size(folder / "data/Video/big.mp4") != kVideoBytes + 4) state.SkipWithError("not stored");
        fs::remove(folder / "data/Video/big.mp4");
        state.ResumeTiming();
    }
    state.counters["MB_per_s"] = benchmark::Counter(double(kVideoBytes) / (1024 * 1024), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["rss_growth_MiB"] = double(growth) / (1024 * 1024);
}
BENCHMARK(BM_DownloadApp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_DownloadCurlTool(benchmark::State& state) {
    Fixture& fixture = Shared();
    const fs::path target = fixture.folder / "curl.mp4";
    for (auto _ : state) {
        if (Run({"curl", "-s", "-o", target.string(), fixture.url}) != 0) state.SkipWithError("curl failed");
        state.PauseTiming();
        fs::remove(target);
        state.ResumeTiming();
    }
    state.counters["MB_per_s"] = benchmark::Counter(double(kVideoBytes) / (1024 * 1024), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DownloadCurlTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same with the file flushed to the disk afterwards (`sync FILE`), as the app does before
// it counts a video as stored: the like-for-like figure.
void BM_DownloadCurlToolThenSync(benchmark::State& state) {
    Fixture& fixture = Shared();
    const fs::path target = fixture.folder / "curl.mp4";
    for (auto _ : state) {
        if (Run({"curl", "-s", "-o", target.string(), fixture.url}) != 0) state.SkipWithError("curl failed");
        if (Run({"sync", target.string()}) != 0) state.SkipWithError("sync failed");
        state.PauseTiming();
        fs::remove(target);
        state.ResumeTiming();
    }
    state.counters["MB_per_s"] = benchmark::Counter(double(kVideoBytes) / (1024 * 1024), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DownloadCurlToolThenSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A stored copy: 4 bytes, then the video.
fs::path StoredCopy(const fs::path& folder) {
    const fs::path stored = folder / "data/Video/big.mp4";
    if (fs::exists(stored) && fs::file_size(stored) == kVideoBytes + 4) return stored;
    fs::create_directories(stored.parent_path());
    std::ofstream(stored, std::ios::binary) << "PREF" << std::ifstream(Shared().folder / "served/appData/quillet_tolvane/video/big.mp4", std::ios::binary).rdbuf();
    return stored;
}

void BM_LoadVideoApp(benchmark::State& state) {
    Fixture& fixture = Shared();
    const fs::path folder = fixture.folder / "load";
    StoredCopy(folder);
    App app(folder);
    for (auto _ : state) {
        if (!app.downloader->LoadVideo("big")) state.SkipWithError("no playable copy");
        state.PauseTiming();
        fs::remove(quillet::VideoDownloader::TempPath());
        state.ResumeTiming();
    }
    state.counters["MB_per_s"] = benchmark::Counter(double(kVideoBytes) / (1024 * 1024), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadVideoApp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_LoadVideoCpTool(benchmark::State& state) {
    Fixture& fixture = Shared();
    const fs::path stored = StoredCopy(fixture.folder / "load");
    const fs::path target = fixture.folder / "cp.mp4";
    for (auto _ : state) {
        if (Run({"cp", stored.string(), target.string()}) != 0) state.SkipWithError("cp failed");
        state.PauseTiming();
        fs::remove(target);
        state.ResumeTiming();
    }
    state.counters["MB_per_s"] = benchmark::Counter(double(kVideoBytes) / (1024 * 1024), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadVideoCpTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same job done by a tool: everything after the 4-byte prefix (`tail -c +5`). Unlike `cp`,
// it has to shift every byte off the page alignment, as LoadVideo does.
void BM_LoadVideoTailTool(benchmark::State& state) {
    Fixture& fixture = Shared();
    const fs::path stored = StoredCopy(fixture.folder / "load");
    const fs::path target = fixture.folder / "tail.mp4";
    for (auto _ : state) {
        if (Run({"sh", "-c", "tail -c +5 \"$0\" > \"$1\"", stored.string(), target.string()}) != 0)
            state.SkipWithError("tail failed");
        state.PauseTiming();
        fs::remove(target);
        state.ResumeTiming();
    }
    state.counters["MB_per_s"] = benchmark::Counter(double(kVideoBytes) / (1024 * 1024), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadVideoTailTool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
