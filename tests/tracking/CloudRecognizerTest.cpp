// The cloud recogniser against a small fake recognition service on the loopback (HTTPS):
// how a query is signed, one query in flight at a time, the pace of queries, a found page
// followed without further queries until the picture changes, and a service that is down,
// slow, failing or talking nonsense. The credentials' form is checked by the tracker.
#include <gtest/gtest.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include <opencv2/imgcodecs.hpp>

#include "platform/tracking/CloudRecognizer.h"
#include "tests/http/LoopbackServer.h"

namespace platform {
namespace {

using http_test::Ending;
using http_test::LoopbackServer;
using http_test::Reply;
using http_test::Response;
using http_test::TlsIdentity;

const std::string kId = "0123456789abcdef0123456789abcdef";
const std::string kKey = "fedcba9876543210fedcba9876543210";

// A camera frame of noise around `level`: different seeds give different pictures (and bodies).
std::shared_ptr<const CameraFrame> MakeFrame(uint64_t serial, int level, int width = 640, int height = 480) {
    auto frame = std::make_shared<CameraFrame>();
    frame->serial = serial;
    frame->image.width = width;
    frame->image.height = height;
    frame->image.rgba.resize(static_cast<size_t>(width) * height * 4);
    std::mt19937 random(static_cast<uint32_t>(serial * 7919 + level));
    for (size_t i = 0; i < frame->image.rgba.size(); i += 4) {
        const int value = std::clamp(level + static_cast<int>(random() % 21) - 10, 0, 255);
        frame->image.rgba[i] = frame->image.rgba[i + 1] = frame->image.rgba[i + 2] = static_cast<uint8_t>(value);
        frame->image.rgba[i + 3] = 255;
    }
    return frame;
}

std::string Json(const std::string& body) {
    return Response("200 OK", body, -1, "Content-Type: application/json\r\n");
}

// Request headers by lowercase name, and the body, of a request as the server read it.
struct SeenRequest {
    std::string line;
    std::map<std::string, std::string> headers;
    std::string body;
};

SeenRequest Parse(const std::string& raw) {
    SeenRequest seen;
    const size_t headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos) return seen;
    seen.body = raw.substr(headEnd + 4);
    size_t start = 0;
    bool first = true;
    while (start < headEnd) {
        size_t end = raw.find("\r\n", start);
        if (end == std::string::npos || end > headEnd) end = headEnd;
        const std::string line = raw.substr(start, end - start);
        start = end + 2;
        if (first) {
            seen.line = line;
            first = false;
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        seen.headers[name] = value;
    }
    return seen;
}

class CloudRecognizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        caPath = std::filesystem::temp_directory_path() / ("quillet-cloud-ca-" + std::to_string(std::random_device{}()) + ".pem");
        std::ofstream(caPath) << identity.certificatePem();
    }
    void TearDown() override {
        source.reset();
        std::error_code ignored;
        std::filesystem::remove(caPath, ignored);
    }
    CloudRecognitionSource& Make(const std::string& url) {
        CloudOptions options;
        options.serviceUrl = url;
        options.caFile = caPath.string();
        options.knownNames = {"2a_magnet", "1a_snack_dolls", "icon_quillet"};
        options.clock = [this] { return now; };
        options.wallSeconds = [this] { return 1700000000 + static_cast<int64_t>(now); };
        options.log = [this](const std::string& line) { logged.push_back(line); };
        source = std::make_unique<CloudRecognitionSource>(options);
        source->Authorise(kId, kKey);
        return *source;
    }
    std::string Url() const { return server.Url(""); }
    // One frame of the frame loop: the newest picture offered, the answer read, 1/60 s on.
    std::vector<TrackableResult> Frame(const std::shared_ptr<const CameraFrame>& frame, int settleMilliseconds = 20) {
        source->Settle(settleMilliseconds);
        source->Offer(frame, {});
        std::vector<TrackableResult> results = source->Poll();
        now += 1.0 / 60.0;
        return results;
    }
    // Frames (a new picture each) until `done` holds or `seconds` of the clock have passed.
    template <class Predicate> bool RunUntil(Predicate done, double seconds, bool newPictures = true, int settle = 20) {
        const double until = now + seconds;
        while (now < until) {
            if (newPictures || !still) still = MakeFrame(++serial, 128);
            Frame(still, settle);
            if (done()) return true;
        }
        return done();
    }
    bool LogHas(const std::string& text) const {
        return std::any_of(logged.begin(), logged.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    TlsIdentity identity{"IP:127.0.0.1"};
    LoopbackServer server{&identity};
    std::filesystem::path caPath;
    double now = 100.0;
    uint64_t serial = 0;
    std::shared_ptr<const CameraFrame> still;
    std::vector<std::string> logged;
    std::unique_ptr<CloudRecognitionSource> source;
};

TEST_F(CloudRecognizerTest, QueryIsASignedShrunkJpegAndCarriesNoKey) {
    server.Serve("/v1/query", {{Json(R"({"found": null})")}});
    Make(Url());
    ASSERT_TRUE(RunUntil([&] { return source->stats().answered == 1; }, 2.0, false)) << ::testing::PrintToString(logged);
    const std::string raw = server.LastRequest("/v1/query");
    const SeenRequest seen = Parse(raw);
    EXPECT_EQ(seen.line, "POST /v1/query HTTP/1.1");
    EXPECT_EQ(seen.headers.at("content-type"), "image/jpeg");
    EXPECT_EQ(seen.headers.at("x-quillet-secret-id"), kId);
    const std::string timestamp = seen.headers.at("x-quillet-timestamp");
    EXPECT_EQ(timestamp, "1700000100");
    EXPECT_EQ(seen.headers.at("x-quillet-signature"),
              SignRequest(kKey, "POST", "/v1/query", timestamp, seen.body));
    EXPECT_EQ(raw.find(kKey), std::string::npos) << "the key never travels";
    for (const std::string& line : logged) EXPECT_EQ(line.find(kKey), std::string::npos) << line;

    std::vector<uchar> bytes(seen.body.begin(), seen.body.end());
    const cv::Mat picture = cv::imdecode(bytes, cv::IMREAD_COLOR);
    ASSERT_FALSE(picture.empty()) << "a JPEG picture";
    EXPECT_EQ(picture.cols, 640);
    EXPECT_EQ(picture.rows, 480);
    EXPECT_TRUE(source->Poll().empty()) << "nothing found";
}

TEST_F(CloudRecognizerTest, LargeFramesAreShrunkToTheLongSide) {
    server.Serve("/v1/query", {{Json(R"({"found": null})")}});
    Make(Url());
    const auto big = MakeFrame(1, 90, 720, 1280);
    for (int frame = 0; frame < 120 && source->stats().answered == 0; ++frame) Frame(big);
    ASSERT_EQ(source->stats().answered, 1);
    const std::string body = Parse(server.LastRequest("/v1/query")).body;
    const cv::Mat picture = cv::imdecode(std::vector<uchar>(body.begin(), body.end()), cv::IMREAD_COLOR);
    EXPECT_EQ(picture.rows, 640);
    EXPECT_EQ(picture.cols, 360);
}

TEST_F(CloudRecognizerTest, OneQueryInFlightWhileTheServiceIsSlowThenAFewASecond) {
    // The first answer waits until the test lets it go; later ones come at once.
    server.Serve("/v1/query", {{"", Json(R"({"found": null})")}});
    Make(Url());
    ASSERT_TRUE(RunUntil([&] { return server.RequestCount("/v1/query") == 1; }, 2.0));
    RunUntil([] { return false; }, 3.0, true, 2);  // 3 s of new pictures while the answer is held
    EXPECT_EQ(server.RequestCount("/v1/query"), 1) << "never a second query in flight";
    EXPECT_EQ(source->stats().sent, 1);
    EXPECT_TRUE(source->busy());
    server.ReleasePart();
    ASSERT_TRUE(RunUntil([&] { return source->stats().answered == 1; }, 2.0));

    // From now on every answer is released as soon as it is asked for.
    for (int i = 0; i < 64; ++i) server.ReleasePart();
    const int before = server.RequestCount("/v1/query");
    RunUntil([] { return false; }, 5.0);
    const int during = server.RequestCount("/v1/query") - before;
    EXPECT_LE(during, 11) << "at most two queries a second";
    EXPECT_GE(during, 3) << "queries go on while nothing is found";
}

TEST_F(CloudRecognizerTest, AFoundPageIsFollowedWithoutQueriesUntilThePictureChanges) {
    server.Serve("/v1/query",
                 {{Json(R"({"found": {"name": "2a_magnet", "corners": [[160,120],[480,120],[480,360],[160,360]], "score": 57}})")}});
    Make(Url());
    const auto page = MakeFrame(1, 128);
    std::vector<TrackableResult> results;
    for (int frame = 0; frame < 240 && results.empty(); ++frame) results = Frame(page);
    ASSERT_EQ(results.size(), 1u) << ::testing::PrintToString(logged);
    EXPECT_EQ(results[0].name, "2a_magnet");
    const Vec2 topLeft = results[0].pose.Project({-0.5f, -0.5f});
    const Vec2 bottomRight = results[0].pose.Project({0.5f, 0.5f});
    EXPECT_NEAR(topLeft.x, 0.25f, 1e-3);
    EXPECT_NEAR(topLeft.y, 0.25f, 1e-3);
    EXPECT_NEAR(bottomRight.x, 0.75f, 1e-3);
    EXPECT_NEAR(bottomRight.y, 0.75f, 1e-3);

    // The same view, with the camera's noise: still the page, and no query.
    for (int frame = 0; frame < 180; ++frame) {
        ASSERT_EQ(Frame(MakeFrame(100 + frame, 128)).size(), 1u) << "frame " << frame;
    }
    EXPECT_EQ(server.RequestCount("/v1/query"), 1);
    EXPECT_EQ(source->stats().sent, 1);

    // The camera turns away: the page is lost and the service is asked again.
    server.Serve("/v1/query", {{Json(R"({"found": null})")}});
    const auto elsewhere = MakeFrame(1000, 30);
    bool lost = false;
    for (int frame = 0; frame < 120 && !lost; ++frame) lost = Frame(elsewhere).empty();
    EXPECT_TRUE(lost);
    EXPECT_TRUE(LogHas("is out of view"));
    ASSERT_TRUE(RunUntil([&] { return server.RequestCount("/v1/query") == 2; }, 2.0));
}

TEST_F(CloudRecognizerTest, AStoppedTrackerForgetsTheFollowedPage) {
    server.Serve("/v1/query",
                 {{Json(R"({"found": {"name": "icon_quillet", "corners": [[0,0],[640,0],[640,480],[0,480]], "score": 9}})")}});
    Make(Url());
    const auto page = MakeFrame(1, 128);
    std::vector<TrackableResult> results;
    for (int frame = 0; frame < 240 && results.empty(); ++frame) results = Frame(page);
    ASSERT_EQ(results.size(), 1u);
    source->Forget();  // the tracker stopped (the app went to the background, the scene ended)
    EXPECT_TRUE(source->Poll().empty());
    EXPECT_FALSE(source->followed());
    // Started again, it asks the service afresh even for the same picture.
    for (int frame = 0; frame < 240 && server.RequestCount("/v1/query") < 2; ++frame) Frame(page);
    EXPECT_EQ(server.RequestCount("/v1/query"), 2);
}

struct BadAnswer {
    const char* name;
    std::string reply;
    const char* logged;
};

class CloudBadAnswerTest : public CloudRecognizerTest, public ::testing::WithParamInterface<BadAnswer> {};

TEST_P(CloudBadAnswerTest, LoggedNothingFoundAndRetriedAfterAPause) {
    server.Serve("/v1/query", {{GetParam().reply}});
    Make(Url());
    ASSERT_TRUE(RunUntil([&] { return source->stats().failed == 1; }, 3.0)) << ::testing::PrintToString(logged);
    EXPECT_EQ(source->stats().answered, 0);
    EXPECT_TRUE(LogHas(GetParam().logged)) << ::testing::PrintToString(logged);
    EXPECT_TRUE(LogHas("trying again in 1 s"));
    EXPECT_TRUE(source->Poll().empty()) << "nothing is reported";
    // Not at once: after the pause.
    RunUntil([] { return false; }, 0.8);
    EXPECT_EQ(server.RequestCount("/v1/query"), 1);
    ASSERT_TRUE(RunUntil([&] { return source->stats().failed == 2; }, 2.0));
    EXPECT_EQ(server.RequestCount("/v1/query"), 2);
    EXPECT_TRUE(LogHas("trying again in 2 s")) << "the pause grows";
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CloudBadAnswerTest,
    ::testing::Values(
        BadAnswer{"ServerError", Response("500 Internal Server Error", R"({"error":"boom"})"), "HTTP 500"},
        BadAnswer{"RateLimited", Response("429 Too Many Requests", R"({"error":"rate"})", -1, "Retry-After: 1\r\n"),
                  "too many queries"},
        BadAnswer{"Refused", Response("401 Unauthorized", R"({"error":"signature"})"), "not accepted"},
        BadAnswer{"NotJson", Json("\x01\x02garbage"), "not understood"},
        BadAnswer{"NoFoundMember", Json(R"({"page": "2a_magnet"})"), "not understood"},
        BadAnswer{"CornersMissing", Json(R"({"found": {"name": "2a_magnet", "score": 3}})"), "not understood"},
        BadAnswer{"CornersNotNumbers", Json(R"({"found": {"name": "2a_magnet", "corners": [[1,"a"],[2,2],[3,3],[4,4]]}})"),
                  "not understood"},
        BadAnswer{"UnknownPage",
                  Json(R"({"found": {"name": "9z_nowhere", "corners": [[0,0],[10,0],[10,10],[0,10]], "score": 9}})"),
                  "does not know: \"9z_nowhere\""}),
    [](const ::testing::TestParamInfo<BadAnswer>& info) { return std::string(info.param.name); });

TEST_F(CloudRecognizerTest, AServiceThatIsDownIsRetriedAtAGrowingPause) {
    // A port that nobody listens on: the server is made and gone again.
    std::string url;
    {
        LoopbackServer gone(&identity);
        url = gone.Url("");
    }
    Make(url);
    RunUntil([] { return false; }, 10.0);
    // Queries at 0, 1, 3 and 7 s: the pause doubles after each failure.
    EXPECT_EQ(source->stats().sent, 4);
    EXPECT_EQ(source->stats().failed, 4);
    EXPECT_TRUE(LogHas("query failed"));
    EXPECT_TRUE(LogHas("trying again in 4 s"));
    EXPECT_TRUE(source->Poll().empty());
}

TEST_F(CloudRecognizerTest, AServiceThatAnswersTooLateTimesOutOnTheCallersClock) {
    // The service reads the query and says nothing (it would answer after 10 s).
    server.Serve("/v1/query", {{""}, Ending::Hold});
    Make(Url());
    // The first frame hands the query over; the clock then stands still while it is made and
    // travels (which takes a while on a busy machine or under a sanitizer), so that the 5 s are
    // counted on the caller's clock alone.
    const double askedAt = now;
    Frame(MakeFrame(++serial, 128), 0);
    const auto realStart = std::chrono::steady_clock::now();
    while (server.RequestCount("/v1/query") < 1 &&
           std::chrono::steady_clock::now() - realStart < std::chrono::seconds(10))
        source->Settle(20);
    ASSERT_EQ(server.RequestCount("/v1/query"), 1);
    EXPECT_EQ(source->stats().sent, 1);
    // The same picture every frame: making a new one each frame costs real time, and the
    // transfer's own real-time backstop must not be what ends the query here.
    RunUntil([] { return false; }, askedAt + 4.0 - now, false, 2);
    EXPECT_EQ(source->stats().failed, 0) << "not yet: 5 s allowed";
    ASSERT_TRUE(RunUntil([&] { return source->stats().failed == 1; }, askedAt + 6.0 - now, false, 2));
    EXPECT_TRUE(LogHas("timed out")) << ::testing::PrintToString(logged);
    ASSERT_TRUE(RunUntil([&] { return server.RequestCount("/v1/query") == 2; }, 2.0)) << "asked again later";
}

// --- the tracker's side ------------------------------------------------------------

TEST(CloudTrackerTest, MalformedCredentialsAreRefusedAndTheRecogniserDoesNotStart) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"0123456789ABCDEF0123456789ABCDEF", kKey}, {kId, "short"}, {kId, kKey + "0"}, {"", ""},
        {kId, "fedcba9876543210fedcba987654321g"}};
    for (const auto& [id, key] : cases) {
        Tracker tracker;
        std::vector<std::string> logged;
        tracker.log = [&](const std::string& line) { logged.push_back(line); };
        tracker.SetCloudRecognitionSecretIdAndSecretKey(id, key);
        EXPECT_FALSE(tracker.StartTracker(TrackerKind::Cloud)) << id << " / " << key;
        EXPECT_FALSE(tracker.trackerRunning());
        ASSERT_FALSE(logged.empty());
        EXPECT_NE(logged.front().find("32 lowercase hexadecimal"), std::string::npos) << logged.front();
        EXPECT_NE(logged.back().find("does not start"), std::string::npos) << logged.back();
        for (const std::string& line : logged) {
            if (!key.empty()) {
                EXPECT_EQ(line.find(key), std::string::npos) << "the key is never logged: " << line;
            }
            if (!id.empty()) {
                EXPECT_EQ(line.find(id), std::string::npos) << line;
            }
        }
    }
}

TEST(CloudTrackerTest, ScriptedPagesAreReportedByCloudNameWithNoDataLoaded) {
    Tracker tracker;
    tracker.SetCloudRecognitionSecretIdAndSecretKey(kId, kKey);
    ASSERT_TRUE(tracker.StartTracker(TrackerKind::Cloud));
    tracker.camera().Start();
    ASSERT_TRUE(tracker.camera().WaitForCurrentFrame(2000));
    tracker.scripted()->SetNames({"2a_magnet", "icon_quillet"});
    const auto state = tracker.UpdateTrackingState();
    ASSERT_TRUE(state);
    ASSERT_EQ(state->count(), 2);
    EXPECT_EQ(state->trackable(0).name, "2a_magnet");
    EXPECT_EQ(state->trackable(0).id, "2a_magnet");
    EXPECT_EQ(state->trackable(1).name, "icon_quillet");
}

}  // namespace
}  // namespace platform
