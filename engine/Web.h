#pragma once
// HTTP requests for sequences: start one, await it, read the result. Requests are
// driven by the frame loop; a request dropped by its owner is cancelled.
//
//   auto request = WebRequest::Get(url);
//   co_await request->Send();
//   if (request->succeeded()) use(request->text());
#include <memory>
#include <string>

#include "engine/Coroutine.h"

namespace platform {
class HttpClient;
class HttpRequest;
struct HttpOptions;
}

namespace engine {

class WebRequest {
public:
    // A GET into memory, or streamed into a file.
    static std::shared_ptr<WebRequest> Get(const std::string& url);
    static std::shared_ptr<WebRequest> GetToFile(const std::string& url, const std::string& path);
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
    const std::string& text() const;
    float downloadProgress() const;
    void Abort();
    const std::string& url() const { return url_; }

private:
    std::shared_ptr<platform::HttpRequest> request_;
    std::string url_;
};

// The engine's HTTP client: made by the engine at start-up, polled once per frame.
class Web {
public:
    static void Start(const platform::HttpOptions& options);
    static void Stop();
    // Drives transfers; headless runs may wait a few milliseconds so virtual time keeps to real I/O.
    static void Poll(double nowSeconds, int waitMilliseconds);
    static platform::HttpClient* client();
};

}  // namespace engine
