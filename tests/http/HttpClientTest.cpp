#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LoopbackServer.h"
#include "platform/Files.h"
#include "platform/http/HttpClient.h"

namespace platform {
namespace {

using http_test::Ending;
using http_test::LoopbackServer;
using http_test::Reply;
using http_test::Response;
using http_test::TlsIdentity;

namespace fs = std::filesystem;

class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern = (fs::temp_directory_path() / "quillet-http-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

void WriteFile(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

// A port on 127.0.0.1 with nobody listening.
int ClosedPort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

const std::string kHello = "hello world";

// Records what the client logs.
struct LogRecorder {
    std::vector<std::pair<HttpLogLevel, std::string>> entries;

    HttpLogCallback Callback() {
        return [this](HttpLogLevel level, const std::string& message) { entries.emplace_back(level, message); };
    }
    // True when a message at `level` holds every one of `pieces`.
    bool Has(HttpLogLevel level, const std::vector<std::string>& pieces) const {
        for (const auto& [entryLevel, message] : entries) {
            if (entryLevel != level) continue;
            bool all = true;
            for (const std::string& piece : pieces) all = all && message.find(piece) != std::string::npos;
            if (all) return true;
        }
        return false;
    }
};

// The process's memory from /proc/self/status, in bytes; 0 when the field is missing.
uint64_t StatusBytes(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
    return 0;
}

// How far the resident memory rose above where it stood when the watch began. The kernel's
// peak is reset first, so a peak between two looks counts too; where it cannot be reset, the
// looks alone count.
class MemoryWatch {
public:
    MemoryWatch() {
        peakWasReset_ = static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5" << std::flush);
        start_ = StatusBytes("VmRSS");
        highest_ = start_;
    }
    uint64_t Growth() {
        highest_ = std::max(highest_, StatusBytes("VmRSS"));
        if (peakWasReset_) highest_ = std::max(highest_, StatusBytes("VmHWM"));
        return highest_ - start_;
    }

private:
    bool peakWasReset_ = false;
    uint64_t start_ = 0;
    uint64_t highest_ = 0;
};

constexpr uint64_t kMegabyte = 1024 * 1024;
// What a refused body may cost at most: far below what an unchecked one would take in the same time.
constexpr uint64_t kMemoryBudget = 64 * kMegabyte;

class HttpClientTest : public ::testing::Test {
protected:
    HttpClientTest() {
        server_.Serve("/hello", {{Response("200 OK", kHello)}});
        server_.Serve("/missing", {{Response("404 Not Found", "no such page")}});
        server_.Serve("/broken", {{Response("500 Internal Server Error", "it broke")}});
        server_.Serve("/truncated", {{Response("200 OK", std::string(40, 'x'), 100)}});
        server_.Serve("/moved", {{Response("302 Found", "", -1, "Location: /hello\r\n")}});
        server_.Serve("/silent", {{}, Ending::Hold});
        server_.Serve("/stall", {{Response("200 OK", "", 10)}, Ending::Hold});
        // 100 bytes in four parts of 25; the test releases each part after the first.
        server_.Serve("/drip", {{Response("200 OK", std::string(25, 'a'), 100), std::string(25, 'b'),
                                 std::string(25, 'c'), std::string(25, 'd')}});
        // No Content-Length: the body ends when the server closes.
        server_.Serve("/unsized", {{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nfirst second"}});
        server_.Serve("/unsized-drip", {{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nfirst", " second"}});
    }

    // Polls with the caller's clock held at now_ until `done` holds; false if it never did.
    // The real-time limit only keeps a broken client from hanging the suite.
    bool PollUntil(HttpClient& client, const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            client.Poll(now_, 20);
        }
        return true;
    }
    bool PollUntilDone(HttpClient& client, const HttpRequest& request) {
        return PollUntil(client, [&] { return request.isDone(); });
    }

    LoopbackServer server_;
    TemporaryDirectory directory_;
    double now_ = 0;
    LogRecorder log_;
    HttpClient client_{{.log = log_.Callback()}};
};

// --- responses into memory ---

struct MemoryCase {
    const char* path;
    HttpResult result;
    long status;
    std::string body;
    std::string error;
};

void PrintTo(const MemoryCase& value, std::ostream* out) { *out << value.path; }

class MemoryResponses : public HttpClientTest, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(MemoryResponses, EndAsTheServerAnswered) {
    const MemoryCase& expected = GetParam();
    auto request = client_.Get(server_.Url(expected.path));
    EXPECT_EQ(request->result(), HttpResult::InProgress);
    EXPECT_EQ(client_.activeCount(), 1u);
    ASSERT_TRUE(PollUntilDone(client_, *request));
    EXPECT_EQ(request->result(), expected.result);
    EXPECT_EQ(request->status(), expected.status);
    EXPECT_EQ(request->body(), expected.body);
    EXPECT_EQ(request->error(), expected.error);
    EXPECT_EQ(request->url(), server_.Url(expected.path));
    EXPECT_EQ(client_.activeCount(), 0u);
    if (expected.result == HttpResult::Success) {
        EXPECT_EQ(request->progress(), 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Canned, MemoryResponses,
    ::testing::Values(MemoryCase{"/hello", HttpResult::Success, 200, kHello, ""},
                      MemoryCase{"/missing", HttpResult::HttpError, 404, "no such page", "HTTP 404"},
                      MemoryCase{"/broken", HttpResult::HttpError, 500, "it broke", "HTTP 500"},
                      MemoryCase{"/truncated", HttpResult::NetworkError, 200, std::string(40, 'x'),
                                 "body shorter than announced (40 of 100 bytes)"},
                      MemoryCase{"/moved", HttpResult::Success, 200, kHello, ""},
                      MemoryCase{"/unsized", HttpResult::Success, 200, "first second", ""}),
    [](const auto& info) { return std::string(info.param.path + 1); });

TEST_F(HttpClientTest, RefusedConnectionIsANetworkError) {
    auto request = client_.Get("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/hello");
    ASSERT_TRUE(PollUntilDone(client_, *request));
    EXPECT_EQ(request->result(), HttpResult::NetworkError);
    EXPECT_EQ(request->status(), 0);
    EXPECT_FALSE(request->error().empty());
    EXPECT_EQ(request->error().find("timed out"), std::string::npos) << request->error();
    EXPECT_EQ(client_.activeCount(), 0u);
}

// --- bodies kept in memory have a limit ---

// A response that never ends: its headers (and a first bit of body), then filler for as long as the client reads.
Reply Endless(const std::string& head) { return {{head}, Ending::Endless, std::string(64 * 1024, 'z')}; }

const std::string kUnsizedHead = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
const std::string kLimitText = "body larger than " + std::to_string(kDefaultMaxBodyBytes) + " bytes";

struct OversizeCase {
    const char* name;
    Reply reply;
    bool toFile;         // GetToFile: only the error body would be kept in memory
    bool announced;      // refused on its Content-Length, before any of the body is read
};

void PrintTo(const OversizeCase& value, std::ostream* out) { *out << value.name; }

class OversizedBodies : public HttpClientTest, public ::testing::WithParamInterface<OversizeCase> {};

TEST_P(OversizedBodies, FailWithAClearErrorAndBoundedMemory) {
    const OversizeCase& oversize = GetParam();
    server_.Serve("/big", oversize.reply);
    MemoryWatch memory;
    const std::string target = directory_.File("video.mp4");
    auto request = oversize.toFile ? client_.GetToFile(server_.Url("/big"), target) : client_.Get(server_.Url("/big"));
    // Stops early once the memory is past the budget: an unchecked client would take all there is.
    ASSERT_TRUE(PollUntil(client_, [&] { return request->isDone() || memory.Growth() > kMemoryBudget; }));
    EXPECT_LT(memory.Growth(), kMemoryBudget) << "after " << request->bytesReceived() << " bytes";
    ASSERT_TRUE(request->isDone()) << request->bytesReceived() << " bytes in";
    EXPECT_EQ(request->result(), HttpResult::NetworkError);
    EXPECT_NE(request->error().find(kLimitText), std::string::npos) << request->error();
    EXPECT_LE(request->body().size(), kDefaultMaxBodyBytes);
    if (oversize.announced) {
        EXPECT_EQ(request->bytesReceived(), 0u);
        EXPECT_NE(request->error().find("announced 10737418240"), std::string::npos) << request->error();
    }
    EXPECT_TRUE(log_.Has(HttpLogLevel::Warning, {kLimitText, server_.Url("/big")}));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(target + ".part"));
}

const std::string kTenGigabytes = "Content-Length: 10737418240\r\n";

INSTANTIATE_TEST_SUITE_P(
    Servers, OversizedBodies,
    ::testing::Values(
        OversizeCase{"EndlessWithoutLength", Endless(kUnsizedHead + "start"), false, false},
        OversizeCase{"TenGigabytesAnnounced",
                     Endless("HTTP/1.1 200 OK\r\nConnection: close\r\n" + kTenGigabytes + "\r\n"), false, true},
        OversizeCase{"EndlessErrorBodyOfAFileRequest",
                     Endless("HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n"), true, false},
        OversizeCase{"TenGigabyteErrorBodyOfAFileRequest",
                     Endless("HTTP/1.1 500 Oops\r\nConnection: close\r\n" + kTenGigabytes + "\r\n"), true, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct LimitCase {
    const char* name;
    uint64_t size;
    bool announced;                       // with a Content-Length, or ended by closing
    std::optional<uint64_t> maxBodyBytes;  // the request's own limit; none = the default
    bool fits;
};

void PrintTo(const LimitCase& value, std::ostream* out) { *out << value.name; }

class BodyLimits : public HttpClientTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(BodyLimits, ABodyUpToTheLimitArrivesAndOneByteMoreFails) {
    const LimitCase& limit = GetParam();
    std::string body(limit.size, 'q');
    body.back() = '!';  // the last byte is there, not just the length
    server_.Serve("/doc", {{limit.announced ? Response("200 OK", body) : kUnsizedHead + body}});
    RequestOptions options;
    if (limit.maxBodyBytes) options.maxBodyBytes = *limit.maxBodyBytes;
    auto request = client_.Get(server_.Url("/doc"), options);
    ASSERT_TRUE(PollUntilDone(client_, *request));
    if (limit.fits) {
        EXPECT_EQ(request->result(), HttpResult::Success) << request->error();
        EXPECT_TRUE(request->body() == body) << request->body().size() << " bytes";
    } else {
        EXPECT_EQ(request->result(), HttpResult::NetworkError);
        const std::string expected = "body larger than " + std::to_string(options.maxBodyBytes) + " bytes";
        EXPECT_NE(request->error().find(expected), std::string::npos) << request->error();
        EXPECT_LE(request->body().size(), options.maxBodyBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BodyLimits,
    ::testing::Values(LimitCase{"AnnouncedAtTheDefault", kDefaultMaxBodyBytes, true, std::nullopt, true},
                      LimitCase{"AnnouncedOneOver", kDefaultMaxBodyBytes + 1, true, std::nullopt, false},
                      LimitCase{"UnsizedAtTheDefault", kDefaultMaxBodyBytes, false, std::nullopt, true},
                      LimitCase{"UnsizedOneOver", kDefaultMaxBodyBytes + 1, false, std::nullopt, false},
                      LimitCase{"AnnouncedOverASmallLimit", 11, true, 10, false},
                      LimitCase{"UnsizedOverASmallLimit", 11, false, 10, false},
                      LimitCase{"UnsizedAtASmallLimit", 10, false, 10, true},
                      LimitCase{"LargerThanTheDefaultWhenAllowed", 3 * kDefaultMaxBodyBytes, true,
                                4 * kDefaultMaxBodyBytes, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpClientTest, AnAnnouncedBodyIsAllocatedOnceAtItsSize) {
    // Not a power of two, so a body grown by doubling would hold a buffer far larger than itself.
    const uint64_t size = 40 * kMegabyte + 12345;
    server_.Serve("/large", {{Response("200 OK", std::string(size, 'L'))}});
    auto request = client_.Get(server_.Url("/large"), {.maxBodyBytes = 64 * kMegabyte});
    ASSERT_TRUE(PollUntilDone(client_, *request));
    ASSERT_EQ(request->result(), HttpResult::Success) << request->error();
    EXPECT_EQ(request->body().size(), size);
    // Grown chunk by chunk it would end with 1.5 to 2 times its size (and have held both old and new
    // buffers on each growth); bench_http measures what a body costs in memory.
    EXPECT_LT(request->body().capacity(), size + size / 8) << request->body().capacity() << " bytes of room";
}

// --- downloads into files ---

struct FileCase {
    const char* path;
    HttpResult result;
};

void PrintTo(const FileCase& value, std::ostream* out) { *out << value.path; }

class FileDownloads : public HttpClientTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileDownloads, RenameOnlyACompleteBodyOverTheTarget) {
    const FileCase& expected = GetParam();
    const std::string target = directory_.File("video.mp4");
    WriteFile(target, "previous copy");
    auto request = client_.GetToFile(server_.Url(expected.path), target);
    ASSERT_TRUE(PollUntilDone(client_, *request));
    EXPECT_EQ(request->result(), expected.result) << request->error();
    EXPECT_FALSE(fs::exists(target + ".part"));
    if (expected.result == HttpResult::Success) {
        EXPECT_EQ(ReadFile(target), kHello);
        EXPECT_EQ(request->body(), "");
        EXPECT_EQ(request->bytesReceived(), kHello.size());
    } else {
        EXPECT_EQ(ReadFile(target), "previous copy");
    }
}

INSTANTIATE_TEST_SUITE_P(Canned, FileDownloads,
                         ::testing::Values(FileCase{"/hello", HttpResult::Success},
                                           FileCase{"/missing", HttpResult::HttpError},
                                           FileCase{"/truncated", HttpResult::NetworkError}),
                         [](const auto& info) { return std::string(info.param.path + 1); });

TEST_F(HttpClientTest, ErrorBodyOfAFileRequestStaysInMemory) {
    auto request = client_.GetToFile(server_.Url("/missing"), directory_.File("page.html"));
    ASSERT_TRUE(PollUntilDone(client_, *request));
    EXPECT_EQ(request->result(), HttpResult::HttpError);
    EXPECT_EQ(request->body(), "no such page");
    EXPECT_FALSE(fs::exists(directory_.File("page.html")));
}

TEST_F(HttpClientTest, UnwritableTargetFailsAtOnce) {
    auto request = client_.GetToFile(server_.Url("/hello"), directory_.File("no-such-folder/video.mp4"));
    EXPECT_EQ(request->result(), HttpResult::NetworkError);
    EXPECT_NE(request->error().find("cannot write"), std::string::npos) << request->error();
    EXPECT_EQ(client_.activeCount(), 0u);
}

// --- progress and cancelling ---

TEST_F(HttpClientTest, ProgressRisesWithTheAnnouncedLength) {
    auto request = client_.Get(server_.Url("/drip"));
    EXPECT_EQ(request->progress(), 0.0f);
    EXPECT_FALSE(request->bytesExpected());
    float previous = 0.0f;
    for (uint64_t parts = 1; parts <= 3; ++parts) {
        if (parts > 1) server_.ReleasePart();
        ASSERT_TRUE(PollUntil(client_, [&] { return request->bytesReceived() == 25 * parts; }));
        EXPECT_EQ(request->bytesExpected(), std::optional<uint64_t>(100));
        EXPECT_GT(request->progress(), previous);
        EXPECT_LT(request->progress(), 1.0f);
        EXPECT_FLOAT_EQ(request->progress(), 0.25f * float(parts));
        EXPECT_EQ(request->result(), HttpResult::InProgress);
        previous = request->progress();
    }
    server_.ReleasePart();
    ASSERT_TRUE(PollUntilDone(client_, *request));
    EXPECT_EQ(request->result(), HttpResult::Success);
    EXPECT_EQ(request->progress(), 1.0f);
    EXPECT_EQ(request->body(), std::string(25, 'a') + std::string(25, 'b') + std::string(25, 'c') +
                                   std::string(25, 'd'));
}

TEST_F(HttpClientTest, ProgressStaysZeroWhileTheLengthIsUnknown) {
    auto request = client_.Get(server_.Url("/unsized-drip"));
    ASSERT_TRUE(PollUntil(client_, [&] { return request->bytesReceived() > 0; }));
    EXPECT_FALSE(request->bytesExpected());
    EXPECT_EQ(request->progress(), 0.0f);
    server_.ReleasePart();
    ASSERT_TRUE(PollUntilDone(client_, *request));
    EXPECT_EQ(request->progress(), 1.0f);
}

TEST_F(HttpClientTest, CancelMidTransferRemovesThePartialFile) {
    const std::string target = directory_.File("video.mp4");
    auto request = client_.GetToFile(server_.Url("/drip"), target);
    ASSERT_TRUE(PollUntil(client_, [&] { return request->bytesReceived() == 25; }));
    EXPECT_TRUE(fs::exists(target + ".part"));
    EXPECT_FALSE(fs::exists(target));

    request->Cancel();
    EXPECT_EQ(request->result(), HttpResult::Cancelled);
    EXPECT_EQ(request->error(), "cancelled");
    EXPECT_EQ(client_.activeCount(), 0u);
    EXPECT_FALSE(fs::exists(target + ".part"));

    // The rest of the body, if the server still sends it, changes nothing.
    server_.ReleasePart();
    client_.Poll(now_, 20);
    request->Cancel();
    EXPECT_EQ(request->result(), HttpResult::Cancelled);
    EXPECT_EQ(request->bytesReceived(), 25u);
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(HttpClientTest, CancelAfterSuccessChangesNothing) {
    auto request = client_.Get(server_.Url("/hello"));
    ASSERT_TRUE(PollUntilDone(client_, *request));
    request->Cancel();
    EXPECT_EQ(request->result(), HttpResult::Success);
    EXPECT_EQ(request->error(), "");
}

TEST_F(HttpClientTest, CancelAllEndsEveryRunningRequest) {
    const std::string target = directory_.File("video.mp4");
    auto silent = client_.Get(server_.Url("/silent"));
    auto stalled = client_.GetToFile(server_.Url("/stall"), target);
    ASSERT_TRUE(PollUntil(client_, [&] { return stalled->status() == 200; }));
    client_.CancelAll();
    EXPECT_EQ(silent->result(), HttpResult::Cancelled);
    EXPECT_EQ(stalled->result(), HttpResult::Cancelled);
    EXPECT_EQ(client_.activeCount(), 0u);
    EXPECT_FALSE(fs::exists(target + ".part"));
}

TEST_F(HttpClientTest, RequestsOutliveTheirClient) {
    const std::string target = directory_.File("video.mp4");
    std::shared_ptr<HttpRequest> finished;
    std::shared_ptr<HttpRequest> running;
    {
        HttpClient client;
        finished = client.Get(server_.Url("/hello"));
        ASSERT_TRUE(PollUntilDone(client, *finished));
        running = client.GetToFile(server_.Url("/stall"), target);
        ASSERT_TRUE(PollUntil(client, [&] { return running->status() == 200; }));
    }
    EXPECT_EQ(finished->result(), HttpResult::Success);
    EXPECT_EQ(finished->body(), kHello);
    EXPECT_EQ(running->result(), HttpResult::Cancelled);
    EXPECT_FALSE(fs::exists(target + ".part"));
    running->Cancel();
    EXPECT_EQ(running->result(), HttpResult::Cancelled);
}

// --- timeouts on the caller's clock ---

struct TimeoutCase {
    const char* name;
    const char* path;
    bool waitForHeaders;  // the limit runs from the response's last byte, not from the start
    double limit;         // connectTimeoutSeconds or lowSpeedSeconds of the default options
};

void PrintTo(const TimeoutCase& value, std::ostream* out) { *out << value.name; }

class Timeouts : public HttpClientTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(Timeouts, FailWhenTheClockPassesTheLimitAndNotBefore) {
    const TimeoutCase& timeout = GetParam();
    auto request = client_.Get(server_.Url(timeout.path));
    ASSERT_TRUE(PollUntil(client_, [&] {
        return server_.RequestCount(timeout.path) == 1 && (!timeout.waitForHeaders || request->status() == 200);
    }));
    now_ = timeout.limit - 0.5;
    client_.Poll(now_);
    EXPECT_EQ(request->result(), HttpResult::InProgress) << request->error();
    now_ = timeout.limit + 0.5;
    client_.Poll(now_);
    EXPECT_EQ(request->result(), HttpResult::NetworkError);
    EXPECT_NE(request->error().find("timed out"), std::string::npos) << request->error();
    EXPECT_EQ(client_.activeCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Stalls, Timeouts,
                         ::testing::Values(TimeoutCase{"NoResponse", "/silent", false, HttpOptions{}.connectTimeoutSeconds},
                                           TimeoutCase{"HeadersThenSilence", "/stall", true, HttpOptions{}.lowSpeedSeconds}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpClientTest, ArrivingBytesPushTheLowSpeedLimitBack) {
    const double limit = HttpOptions{}.lowSpeedSeconds;
    auto request = client_.Get(server_.Url("/drip"));
    ASSERT_TRUE(PollUntil(client_, [&] { return request->bytesReceived() == 25; }));
    now_ = limit - 1;
    server_.ReleasePart();
    ASSERT_TRUE(PollUntil(client_, [&] { return request->bytesReceived() == 50; }));
    now_ = 2 * limit - 1.5;  // past the limit since the start, not since the last byte
    client_.Poll(now_);
    EXPECT_EQ(request->result(), HttpResult::InProgress) << request->error();
    now_ = 2 * limit;
    client_.Poll(now_);
    EXPECT_EQ(request->result(), HttpResult::NetworkError);
    EXPECT_NE(request->error().find("timed out"), std::string::npos) << request->error();
}

// --- how long a Poll waits in real time ---

// Releases the loopback server's parts one by one at a steady pace, as a server sending a body
// in bursts would, until stopped.
class PartFeeder {
public:
    PartFeeder(LoopbackServer& server, int parts, std::chrono::milliseconds gap)
        : thread_([&server, parts, gap, this] {
              for (int part = 0; part < parts && !stop_; ++part) {
                  std::this_thread::sleep_for(gap);
                  server.ReleasePart();
              }
          }) {}
    ~PartFeeder() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(HttpClientTest, AMovingTransferIsWaitedForUntilItsNextBytes) {
    // Ten bursts of 25 bytes, 30 ms apart: far more than a short wait of 1 ms.
    std::vector<std::string> parts{Response("200 OK", std::string(25, '0'), 250)};
    for (char burst = '1'; burst <= '9'; ++burst) parts.push_back(std::string(25, burst));
    server_.Serve("/bursts", {parts});
    auto request = client_.Get(server_.Url("/bursts"));
    PartFeeder feeder(server_, 9, std::chrono::milliseconds(30));
    const PollWait wait{.idleMilliseconds = 1, .flowingMilliseconds = 5000, .flowingWindowMilliseconds = 5000};
    // Every Poll brings bytes (or the end) until the body is whole: none comes back empty-handed.
    uint64_t before = 0;
    int polls = 0;
    while (!request->isDone() && polls < 50) {
        client_.Poll(now_, wait);
        ++polls;
        EXPECT_TRUE(request->isDone() || request->bytesReceived() > before)
            << "poll " << polls << " came back with nothing at " << before << " bytes";
        before = request->bytesReceived();
    }
    EXPECT_EQ(request->result(), HttpResult::Success) << request->error();
    EXPECT_EQ(request->body().size(), 250u);
    EXPECT_LE(polls, 11);
}

TEST_F(HttpClientTest, AStalledTransferHoldsPollsNoLongerThanTheWindow) {
    auto request = client_.GetToFile(server_.Url("/stall"), directory_.File("video.mp4"));
    ASSERT_TRUE(PollUntil(client_, [&] { return request->status() == 200; }));
    // A wait on bytes that never come would hold each Poll for a minute; the window of 200 ms
    // since the last bytes holds them for that long in all.
    const PollWait wait{.idleMilliseconds = 1, .flowingMilliseconds = 60000, .flowingWindowMilliseconds = 200};
    const auto start = std::chrono::steady_clock::now();
    for (int poll = 0; poll < 20; ++poll) client_.Poll(now_, wait);
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_LT(spent, std::chrono::seconds(10));
    EXPECT_EQ(request->result(), HttpResult::InProgress);
    // The caller's clock still decides when the stall is a failure.
    now_ = HttpOptions{}.lowSpeedSeconds + 1;
    client_.Poll(now_, wait);
    EXPECT_EQ(request->result(), HttpResult::NetworkError);
    EXPECT_NE(request->error().find("timed out"), std::string::npos) << request->error();
}

// --- HTTPS ---

class HttpsTest : public ::testing::Test {
protected:
    bool PollUntilDone(HttpClient& client, const HttpRequest& request) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!request.isDone()) {
            if (std::chrono::steady_clock::now() > giveUp) return false;
            client.Poll(0, 20);
        }
        return true;
    }
    // Options that trust `identity` on top of the system's certificates.
    HttpOptions Trusting(const TlsIdentity& identity) {
        HttpOptions options;
        options.caFile = directory_.File("extra-ca.pem");
        WriteFile(options.caFile, identity.certificatePem());
        return options;
    }

    TemporaryDirectory directory_;
};

struct TrustCase {
    const char* name;
    const char* subjectAltNames;
    bool trusted;  // the test's certificate given as caFile
    HttpResult result;
};

void PrintTo(const TrustCase& value, std::ostream* out) { *out << value.name; }

class Trust : public HttpsTest, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(Trust, OnlyAVerifiedPeerAndHostGetTheBody) {
    const TrustCase& trust = GetParam();
    TlsIdentity identity(trust.subjectAltNames);
    LoopbackServer server(&identity);
    server.Serve("/hello", {{Response("200 OK", kHello)}});
    HttpClient client(trust.trusted ? Trusting(identity) : HttpOptions{});
    auto request = client.Get(server.Url("/hello"));
    ASSERT_TRUE(PollUntilDone(client, *request));
    EXPECT_EQ(request->result(), trust.result) << request->error();
    if (trust.result == HttpResult::Success) {
        EXPECT_EQ(request->body(), kHello);
    } else {
        EXPECT_NE(request->error().find("certificate"), std::string::npos) << request->error();
        EXPECT_EQ(server.RequestCount("/hello"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, Trust,
    ::testing::Values(TrustCase{"Untrusted", "IP:127.0.0.1", false, HttpResult::NetworkError},
                      TrustCase{"TrustedThroughCaFile", "IP:127.0.0.1", true, HttpResult::Success},
                      TrustCase{"TrustedButForAnotherHost", "DNS:elsewhere.invalid", true, HttpResult::NetworkError}),
    [](const auto& info) { return std::string(info.param.name); });

// --- redirects ---

TEST_F(HttpClientTest, FollowedRedirectsAreLoggedWithTheirTarget) {
    server_.Serve("/twice", {{Response("301 Moved Permanently", "", -1, "Location: " + server_.Url("/moved") + "\r\n")}});
    auto request = client_.Get(server_.Url("/twice"));
    ASSERT_TRUE(PollUntilDone(client_, *request));
    ASSERT_EQ(request->result(), HttpResult::Success) << request->error();
    EXPECT_EQ(request->body(), kHello);
    // The second hop's Location is relative; the log names the address it leads to.
    EXPECT_TRUE(log_.Has(HttpLogLevel::Info, {"301", server_.Url("/twice"), "to " + server_.Url("/moved")}));
    EXPECT_TRUE(log_.Has(HttpLogLevel::Info, {"302", server_.Url("/moved"), "to " + server_.Url("/hello")}));
    EXPECT_EQ(log_.entries.size(), 2u);
}

// The address with a user and password in it: "http://reader:s3cret@127.0.0.1:port/path".
std::string WithPassword(const std::string& url) {
    const size_t host = url.find("://") + 3;
    return url.substr(0, host) + "reader:s3cret@" + url.substr(host);
}

TEST_F(HttpClientTest, LoggedAddressesHideTheirPassword) {
    // A redirect that keeps the credentials (relative), one that names them itself, and a body too large.
    server_.Serve("/keeps", {{Response("302 Found", "", -1, "Location: /hello\r\n")}});
    server_.Serve("/names", {{Response("302 Found", "", -1, "Location: " + WithPassword(server_.Url("/hello")) + "\r\n")}});
    server_.Serve("/huge", {{"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 10737418240\r\n\r\n"}});
    for (const char* path : {"/keeps", "/names", "/huge"}) {
        auto request = client_.Get(WithPassword(server_.Url(path)));
        ASSERT_TRUE(PollUntilDone(client_, *request)) << path;
    }
    ASSERT_EQ(log_.entries.size(), 3u);
    for (const auto& [level, message] : log_.entries) {
        EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
        EXPECT_NE(message.find("reader:***@127.0.0.1"), std::string::npos) << message;
    }
}

struct SchemeCase {
    const char* name;
    bool startSecure;  // the request asks for HTTPS and is sent to plain HTTP, or the other way round
};

void PrintTo(const SchemeCase& value, std::ostream* out) { *out << value.name; }

class SchemeChanges : public HttpsTest, public ::testing::WithParamInterface<SchemeCase> {};

TEST_P(SchemeChanges, AreRefusedAndLogged) {
    TlsIdentity identity("IP:127.0.0.1");
    LoopbackServer plain;
    LoopbackServer secure(&identity);
    LoopbackServer& first = GetParam().startSecure ? secure : plain;
    LoopbackServer& second = GetParam().startSecure ? plain : secure;
    second.Serve("/hello", {{Response("200 OK", kHello)}});
    first.Serve("/moved", {{Response("302 Found", "", -1, "Location: " + second.Url("/hello") + "\r\n")}});
    LogRecorder log;
    HttpOptions options = Trusting(identity);
    options.log = log.Callback();
    HttpClient client(options);
    auto request = client.Get(first.Url("/moved"));
    ASSERT_TRUE(PollUntilDone(client, *request));
    EXPECT_EQ(request->result(), HttpResult::NetworkError);
    EXPECT_NE(request->error().find("another scheme: " + second.Url("/hello")), std::string::npos)
        << request->error();
    EXPECT_NE(request->body(), kHello);
    EXPECT_EQ(second.RequestCount("/hello"), 0);
    EXPECT_TRUE(log.Has(HttpLogLevel::Warning, {"refused", first.Url("/moved"), second.Url("/hello")}));
}

INSTANTIATE_TEST_SUITE_P(Redirects, SchemeChanges,
                         ::testing::Values(SchemeCase{"HttpsToHttp", true}, SchemeCase{"HttpToHttps", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpsTest, UnreadableCaFileFailsHttpsRequests) {
    HttpOptions options;
    options.caFile = directory_.File("missing.pem");
    HttpClient client(options);
    auto request = client.Get("https://127.0.0.1:1/hello");
    EXPECT_EQ(request->result(), HttpResult::NetworkError);
    EXPECT_NE(request->error().find(options.caFile), std::string::npos) << request->error();
}

}  // namespace
}  // namespace platform
