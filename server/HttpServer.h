#pragma once
// The content server: one folder served read-only over HTTP and HTTPS on 127.0.0.1,
// a thread per connection so that videos stream while documents are fetched.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "server/Http.h"
#include "server/Options.h"
#include "server/ServerLog.h"
#include "server/Stream.h"
#include "server/Tls.h"

namespace server {

enum class Scheme { Http, Https };

// What a connection does after a response: wait for the next request, close, or drop it.
enum class AfterResponse { KeepAlive, Close, Drop };

class HttpServer {
public:
    // tls is null when HTTPS is off; log and tls must outlive the server.
    HttpServer(ServerOptions options, ServerLog& log, const TlsContext* tls);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // --- Lifetime ---------------------------------------------------------------------------
    // Checks the root and binds the listeners; returns a message for the user on failure.
    std::string Open();
    // Accepts connections until Stop, then waits for every connection to end.
    void Run();
    // Asks Run and every connection to finish; safe from any thread.
    void Stop();

    // --- Ports ------------------------------------------------------------------------------
    // The bound HTTP port (after Open).
    std::uint16_t HttpPort() const { return httpPort_; }
    // The bound HTTPS port, 0 when HTTPS is off.
    std::uint16_t HttpsPort() const { return httpsPort_; }

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    struct Exchange;
    struct OpenedFile;
    enum class Lookup { Found, Missing, Outside, NotAFile, Forbidden };

    // --- Connections ------------------------------------------------------------------------
    std::string Listen(std::uint16_t port, const char* name, int& listener, std::uint16_t& boundPort);
    void AcceptAll(int listener, Scheme scheme);
    void Spawn(int socket, Scheme scheme, std::string peer);
    void ReapFinished();
    void ServeConnection(int socket, Scheme scheme, const std::string& peer) noexcept;
    AfterResponse Converse(Stream& stream, Scheme scheme, const std::string& peer);

    // --- Requests ---------------------------------------------------------------------------
    AfterResponse HandleRequest(Exchange& exchange);
    AfterResponse ServeFile(Exchange& exchange, const OpenedFile& file, const Fault* fault);
    AfterResponse RespondShort(Exchange& exchange, int status, std::string_view extraFields = {});
    Lookup OpenInsideRoot(const std::string& path, OpenedFile& file) const;
    void LogRequest(const Exchange& exchange, int status, std::uint64_t bytes, std::string_view note = {});
    void LogRefusal(const Exchange& exchange, std::string_view reason);

    ServerOptions options_;
    ServerLog& log_;
    const TlsContext* tls_ = nullptr;
    std::string rootRealPath_;
    int httpListener_ = -1;
    int httpsListener_ = -1;
    int stopFd_ = -1;
    std::uint16_t httpPort_ = 0;
    std::uint16_t httpsPort_ = 0;
    std::list<Worker> workers_;  // touched by the accepting thread only
};

}  // namespace server
