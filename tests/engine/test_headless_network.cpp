// Headless frames and real transfers: a frame waits for a transfer that is moving bytes until
// its next bytes come, so that virtual time keeps to the transfer however busy the machine is;
// a stalled transfer holds frames no more, and its timeout still runs on the frames' clock.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "engine/Web.h"
#include "platform/http/HttpClient.h"
#include "tests/http/LoopbackServer.h"

namespace engine::testing {
namespace {

using http_test::Ending;
using http_test::LoopbackServer;
using http_test::Response;

class HeadlessNetworkTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A short low-speed limit, so that a stall fails within a few hundred frames.
        Web::Start({.lowSpeedSeconds = 2});
    }
    LoopbackServer server;
};

TEST_F(HeadlessNetworkTest, EveryFrameBringsTheNextBurstOfAMovingBody) {
    // Eight bursts 40 ms apart: eight times the short wait of a frame.
    std::vector<std::string> parts{Response("200 OK", std::string(100, '0'), 800)};
    for (char burst = '1'; burst <= '7'; ++burst) parts.push_back(std::string(100, burst));
    server.Serve("/bursts", {parts});
    auto request = WebRequest::Get(server.Url("/bursts"));
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        for (int part = 0; part < 7 && !stop; ++part) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            server.ReleasePart();
        }
    });
    int frames = 0;
    uint64_t before = 0;
    double firstFrameAt = 0.0;
    while (!request->isDone() && frames < 100) {
        Frames(1);
        if (++frames == 1) firstFrameAt = Time::unscaledTimeAsDouble();
        EXPECT_TRUE(request->isDone() || request->downloadedBytes() > before)
            << "frame " << frames << " went by with nothing at " << before << " bytes";
        before = request->downloadedBytes();
    }
    stop = true;
    feeder.join();
    EXPECT_TRUE(request->succeeded()) << request->error();
    EXPECT_EQ(request->text().size(), 800u);
    EXPECT_LE(frames, 9);
    // The frames' clock is the injected one, whatever the frames waited in real time.
    EXPECT_NEAR(Time::unscaledTimeAsDouble() - firstFrameAt, (frames - 1) / 60.0, 1e-6);
}

TEST_F(HeadlessNetworkTest, AStalledBodyTimesOutOnTheFramesClock) {
    server.Serve("/stall", {{Response("200 OK", "", 10)}, Ending::Hold});
    auto request = WebRequest::Get(server.Url("/stall"));
    while (request->responseCode() != 200 && Time::unscaledTimeAsDouble() < 1.0) Frames(1);
    ASSERT_EQ(request->responseCode(), 200);
    const double headersAt = Time::unscaledTimeAsDouble();
    // Just short of the limit after the headers: still waiting.
    while (Time::unscaledTimeAsDouble() < headersAt + 1.9) Frames(1);
    EXPECT_FALSE(request->isDone()) << request->error();
    while (Time::unscaledTimeAsDouble() < headersAt + 2.1) Frames(1);
    EXPECT_TRUE(request->isDone());
    EXPECT_TRUE(request->isNetworkError());
    EXPECT_NE(request->error().find("timed out"), std::string::npos) << request->error();
}

}  // namespace
}  // namespace engine::testing
