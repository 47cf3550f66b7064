#pragma once
// GET (and POST) requests that never block the frame loop. A screen starts a request and
// looks at it once per frame; the client is driven by one Poll() a frame.
//
//   platform::HttpClient http({.caFile = certsDir + "/server.crt"});
//   auto index = http.Get("https://127.0.0.1:8443/catalogue.json");
//   auto big = http.Get(url, {.maxBodyBytes = 8 << 20});  // a document allowed to be larger
//   auto video = http.GetToFile(url, dataDir + "/videos/v1.mp4");
//   ... every frame:
//   http.Poll(engineClock.unscaledSeconds());
//   if (index->isDone() && index->result() == platform::HttpResult::Success) Parse(index->body());
//
// Timeouts run on the caller's clock, not wall time, so that a stalled transfer
// fails when the app's clock says so (and a test can step a fake clock). curl's
// own connect and low-speed limits stay armed at four times the values, in wall
// time, as a backstop for a clock that stops.
//
// TLS: peer and host name are always verified. `caFile` adds to the system's
// trusted certificates (it never replaces them), and a request never falls back
// to plain HTTP: redirects are followed (at most 5) only within the same scheme.
// Every redirect goes to the log hook with its target, the refused ones as warnings.
//
// Memory: a body kept in memory (a document, or the error body of a file request)
// may not grow past the request's `maxBodyBytes`, so a server that sends an endless
// or huge body cannot take the app's memory. A Content-Length over the limit fails
// the request before the body is read; a body without one fails as soon as it
// passes the limit. Files have no limit. A body is stored once: read it through
// body(), which never copies.
//
// Threads: main thread only. The client, its requests and their accessors are
// not synchronised; curl's global setup happens once, whichever client comes first.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct HttpClientCore;

// --- options ---

// Severity of a message sent to the client's log hook; the app maps it onto its own log.
enum class HttpLogLevel { Info, Warning };

using HttpLogCallback = std::function<void(HttpLogLevel, const std::string&)>;

struct HttpOptions {
    std::string caFile = {};            // extra PEM bundle trusted for HTTPS on top of the system's; empty = system only
    double connectTimeoutSeconds = 10;  // on the caller's clock, until the first byte of the response
    double lowSpeedSeconds = 20;        // abort when no byte arrived for this long (after the response began)
    std::string userAgent = "Quillet/1.0";
    // Told about what the caller would not see in a result: redirects followed and refused,
    // bodies refused for their size. Called from Poll on the main thread; empty = silent.
    HttpLogCallback log = {};
};

// Documents the app reads are small; anything larger must say so per request.
constexpr uint64_t kDefaultMaxBodyBytes = 1024 * 1024;

// Settings of one request.
struct RequestOptions {
    // The most bytes a body kept in memory may have; a longer one fails the request as a
    // NetworkError "body larger than N bytes". For a file request, only its error body is in memory.
    uint64_t maxBodyBytes = kDefaultMaxBodyBytes;

    // --- file requests only ---
    // Written to the file before the first body byte (the file is then prefix + body).
    std::string filePrefix = {};
    // Flush the file to the disk (fsync) before it is renamed into place, and the folder after,
    // so that a crash or power cut never leaves a renamed file without its bytes.
    bool syncToDisk = false;
    // When the response announces its length, fail the request before writing the body if the
    // folder's file system has less room than prefix + body: NetworkError "not enough space ...".
    bool checkFreeSpace = false;
};

// How long one Poll may wait in real time for the transfers (only while requests are active).
// A caller that runs on a clock of its own (headless frames) uses it so that its time does not
// outrun real transfers, without a stalled one holding it up.
struct PollWait {
    // Waits at most this long for socket activity, whatever the transfers do.
    int idleMilliseconds = 0;
    // While a transfer is moving bytes (some arrived within the last `flowingWindowMilliseconds`
    // of real time, or it has just started) and nothing arrived in this Poll yet: waits on until
    // its next bytes arrive or a request ends, at most this long in all, and never past the end
    // of that window: a transfer that stops holds the caller for at most the window.
    int flowingMilliseconds = 0;
    int flowingWindowMilliseconds = 250;
};

// --- one request ---

enum class HttpResult { InProgress, Success, NetworkError, HttpError, Cancelled };

// Shared between the client and the caller. The client keeps an unfinished request
// alive (and running) even when the caller drops its pointer; a finished one stays
// readable after the client is gone.
class HttpRequest {
public:
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Where the request stands; InProgress until it ends.
    HttpResult result() const { return result_; }
    // True once the request has ended, however it ended.
    bool isDone() const { return result_ != HttpResult::InProgress; }
    // The HTTP status of the (last) response; 0 while none arrived.
    long status() const { return status_; }
    // Empty on Success and while in progress; otherwise curl's message, "HTTP 404", "timed out ...",
    // "cancelled", "body shorter than announced (n of m bytes)", "body larger than N bytes ...",
    // "not enough space for PATH: N bytes needed, M free" or "refused a redirect to another scheme: URL".
    const std::string& error() const { return error_; }
    // 0..1 of the announced length; 0 while the length is unknown; 1 once done successfully.
    float progress() const;
    // Body bytes received so far (into memory or the file).
    uint64_t bytesReceived() const { return bytesReceived_; }
    // The Content-Length of the response, when it announced one.
    std::optional<uint64_t> bytesExpected() const { return bytesExpected_; }
    // The body of an in-memory request; for a file request, only the body of an error response.
    // At most the request's maxBodyBytes long.
    const std::string& body() const { return body_; }
    // The address asked for.
    const std::string& url() const { return url_; }
    // Stops an unfinished request at once: result Cancelled, connection released, the partial
    // file removed. Does nothing to a request that has already ended.
    void Cancel();

private:
    friend class HttpClient;
    friend struct HttpClientCore;
    struct Transfer;

    explicit HttpRequest(std::string url);

    std::string url_;
    HttpResult result_ = HttpResult::InProgress;
    long status_ = 0;
    std::string error_;
    uint64_t bytesReceived_ = 0;
    std::optional<uint64_t> bytesExpected_;
    std::string body_;
    std::unique_ptr<Transfer> transfer_;  // live while in progress
};

// --- client ---

class HttpClient {
public:
    explicit HttpClient(HttpOptions options = {});
    // Cancels whatever is still running (partial files removed).
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts a GET whose body is kept in memory; the transfer begins at the next Poll.
    std::shared_ptr<HttpRequest> Get(const std::string& url, RequestOptions options = {});
    // Starts a POST of `body` (kept by the request until it ends) with extra `headers`
    // ("Name: value"); the answer's body is kept in memory like a GET's.
    std::shared_ptr<HttpRequest> Post(const std::string& url, std::string body, const std::vector<std::string>& headers,
                                      RequestOptions options = {});
    // Starts a GET streamed into "<path>.part", renamed to `path` on success and removed on any
    // failure (an existing `path` is replaced only by a complete download). A body shorter than
    // its Content-Length is a failure. See RequestOptions for a prefix, syncing and free space.
    std::shared_ptr<HttpRequest> GetToFile(const std::string& url, const std::string& path,
                                           RequestOptions options = {});
    // Once per frame: drives the transfers, updates status and progress, ends finished ones and
    // enforces the timeouts against `nowSeconds` (the engine's unscaled clock). With requests
    // active, `waitMilliseconds` > 0 lets the call wait up to that long for socket activity;
    // 0 never waits.
    void Poll(double nowSeconds, int waitMilliseconds = 0);
    // The same, waiting longer while a transfer is moving bytes (see PollWait).
    void Poll(double nowSeconds, const PollWait& wait);
    // Requests still in progress.
    size_t activeCount() const;
    // Cancels every request still in progress.
    void CancelAll();

private:
    std::unique_ptr<HttpClientCore> core_;
};

}  // namespace platform
