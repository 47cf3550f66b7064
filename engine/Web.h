#pragma once
// HTTP requests for sequences: start one, await it, read the result. Requests are
// driven by the frame loop; a request dropped by its owner is cancelled.
//
//   auto request = WebRequest::Get(url);
//   co_await request->Send();
//   if (request->succeeded()) use(request->text());
#include <cstdint>
#include <memory>
#include <string>

#include "engine/Coroutine.h"

namespace platform {
class HttpClient;
class HttpRequest;
struct HttpOptions;
struct PollWait;
}

namespace engine {

class WebRequest {
public:
    // A GET into memory (a body over the client's default limit, 1 MB, fails the request), or
    // streamed into a file.
    static std::shared_ptr<WebRequest> Get(const std::string& url);
    // A GET into memory whose body may have up to `maxBodyBytes`.
    static std::shared_ptr<WebRequest> Get(const std::string& url, uint64_t maxBodyBytes);
    static std::shared_ptr<WebRequest> GetToFile(const std::string& url, const std::string& path);
    // How a file download is written.
    struct FileOptions {
        std::string prefix;           // bytes written before the body
        bool syncToDisk = false;      // flushed to the disk before it is renamed into place
        bool checkFreeSpace = false;  // refused when the announced length does not fit
    };
    // A GET streamed into "<path>.part", renamed to `path` once complete (never a cut copy).
    static std::shared_ptr<WebRequest> GetToFile(const std::string& url, const std::string& path,
                                                 const FileOptions& options);
    ~WebRequest();  // cancels a request still under way

    // Waits until the request has finished, however it finished.
    detail::WaitAwaiter Send();
    bool isDone() const;
    bool succeeded() const;
    // Network failure (no answer, broken transfer, timeout, certificate): not an HTTP status.
    bool isNetworkError() const;
    // The server answered with an error status.
    bool isHttpError() const;
    long responseCode() const;
    std::string error() const;
    // The body as the client keeps it (no copy); empty until the request has one.
    const std::string& text() const;
    float downloadProgress() const;
    // Body bytes received so far, and the length the response announced (-1 while unknown).
    uint64_t downloadedBytes() const;
    int64_t expectedBytes() const;
    void Abort();
    const std::string& url() const { return url_; }

private:
    std::shared_ptr<platform::HttpRequest> request_;
    std::string url_;
};

// The engine's HTTP client: made by the engine at start-up, polled once per frame.
class Web {
public:
    // Without a log hook of its own, the client reports redirects and refused bodies to the app log.
    static void Start(const platform::HttpOptions& options);
    static void Stop();
    // Drives transfers; headless runs may wait a little real time so virtual time keeps to real
    // I/O (longer while a transfer is moving bytes, see platform::PollWait).
    static void Poll(double nowSeconds, const platform::PollWait& wait);
    static platform::HttpClient* client();
};

}  // namespace engine
