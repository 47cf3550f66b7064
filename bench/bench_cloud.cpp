// What a cloud query costs the app, against a fake service on 127.0.0.1 (HTTPS, a fresh
// connection per query, an answer at once), so the figures are the client's alone:
//   RoundTrip      a 640x480 camera frame offered until its answer is read: JPEG encoding,
//                  signing, a new TLS connection (the fake service closes each one), the POST and
//                  the answer, all on the client's own thread (wall time per query; the CPU
//                  column is the frame loop's share; `jpeg_kb` the body's size)
//   FrameInFlight  one frame of the frame loop (Offer and Poll) while a query waits for its
//                  answer: what the frame loop pays for a slow service
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/tracking/CloudRecognizer.h"
#include "tests/http/LoopbackServer.h"

namespace {

using namespace platform;

std::shared_ptr<const CameraFrame> NoiseFrame(uint64_t serial) {
    auto frame = std::make_shared<CameraFrame>();
    frame->serial = serial;
    frame->image.width = 640;
    frame->image.height = 480;
    frame->image.rgba.resize(640 * 480 * 4);
    std::mt19937 random(static_cast<uint32_t>(serial));
    // A page-like picture: smooth shading with some texture, not pure noise (which JPEG hates).
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            uint8_t* pixel = &frame->image.rgba[(static_cast<size_t>(y) * 640 + x) * 4];
            const int value = (x / 8 + y / 8) % 2 ? 200 : 60;
            pixel[0] = pixel[1] = pixel[2] = static_cast<uint8_t>(value + static_cast<int>(random() % 16));
            pixel[3] = 255;
        }
    return frame;
}

double Seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct FakeService {
    explicit FakeService(bool tls = true) : server(tls ? &identity : nullptr) { std::ofstream(ca) << identity.certificatePem(); }
    http_test::TlsIdentity identity{"IP:127.0.0.1"};
    http_test::LoopbackServer server;
    std::filesystem::path ca = std::filesystem::temp_directory_path() / "quillet-bench-cloud-ca.pem";
    ~FakeService() {
        std::error_code ignored;
        std::filesystem::remove(ca, ignored);
    }
    std::unique_ptr<CloudRecognitionSource> Client() {
        CloudOptions options;
        options.serviceUrl = server.Url("");
        options.caFile = ca.string();
        options.maxQueriesPerSecond = 1000;  // the pace is not what is measured
        options.clock = Seconds;
        auto source = std::make_unique<CloudRecognitionSource>(options);
        source->Authorise("0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210");
        return source;
    }
};

// Argument 1: HTTPS, as the app speaks to the service; 0: plain HTTP, to see what TLS costs.
void BM_CloudRoundTrip(benchmark::State& state) {
    FakeService service(state.range(0) == 1);
    service.server.Serve("/v1/query", {{http_test::Response("200 OK", R"({"found": null})")}});
    auto source = service.Client();
    uint64_t serial = 0;
    for (auto _ : state) {
        const int before = source->stats().answered + source->stats().failed;
        const auto frame = NoiseFrame(++serial);
        // The answer is read before the frame is offered again, so that no second query starts.
        while (true) {
            source->Settle(5);
            source->Poll();
            if (source->stats().answered + source->stats().failed != before) break;
            source->Offer(frame, {});
        }
    }
    if (source->stats().failed > 0) state.SkipWithError("a query failed");
    state.counters["jpeg_kb"] =
        static_cast<double>(service.server.LastRequest("/v1/query").size()) / 1024.0;
}
BENCHMARK(BM_CloudRoundTrip)->ArgName("tls")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100)->Repetitions(3)
    ->ReportAggregatesOnly(true);

constexpr int kInFlightFrames = 300;

void BM_CloudFrameInFlight(benchmark::State& state) {
    FakeService service;
    service.server.Serve("/v1/query", {{""}, http_test::Ending::Hold});  // reads the query, never answers
    auto source = service.Client();
    const auto frame = NoiseFrame(1);
    while (!source->busy() || service.server.RequestCount("/v1/query") == 0) {
        source->Settle(5);
        source->Offer(frame, {});
        source->Poll();
    }
    // Pictures drawn beforehand: a new camera frame every frame, as a live camera gives.
    std::vector<std::shared_ptr<const CameraFrame>> frames;
    for (uint64_t serial = 2; serial < 2 + kInFlightFrames; ++serial) frames.push_back(NoiseFrame(serial));
    size_t next = 0;
    for (auto _ : state) {
        source->Offer(frames[next++ % frames.size()], {});
        benchmark::DoNotOptimize(source->Poll());
    }
}
BENCHMARK(BM_CloudFrameInFlight)->Unit(benchmark::kMicrosecond)->Iterations(kInFlightFrames);

}  // namespace
