#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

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
    HttpClient client_;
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

TEST_F(HttpsTest, RedirectToPlainHttpIsNotFollowed) {
    LoopbackServer plain;
    plain.Serve("/hello", {{Response("200 OK", kHello)}});
    TlsIdentity identity("IP:127.0.0.1");
    LoopbackServer secure(&identity);
    secure.Serve("/moved", {{Response("302 Found", "", -1, "Location: " + plain.Url("/hello") + "\r\n")}});
    HttpClient client(Trusting(identity));
    auto request = client.Get(secure.Url("/moved"));
    ASSERT_TRUE(PollUntilDone(client, *request));
    EXPECT_NE(request->result(), HttpResult::Success);
    EXPECT_NE(request->body(), kHello);
    EXPECT_EQ(plain.RequestCount("/hello"), 0);
}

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
