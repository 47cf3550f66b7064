#pragma once
// The content server: one folder served read-only over HTTP and HTTPS on 127.0.0.1,
// a thread per connection so that videos stream while documents are fetched. Each port has a
// budget of connections of its own (ConnectionBudget); a full port answers 503.
#include <atomic>
#include <functional>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "server/ConnectionBudget.h"
#include "server/Http.h"
#include "server/Options.h"
#include "server/PathOpen.h"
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
    std::uint16_t HttpPort() const { return http_.number; }
    // The bound HTTPS port, 0 when HTTPS is off.
    std::uint16_t HttpsPort() const { return https_.number; }
    // How request paths are opened (after Open).
    PathResolver Resolver() const { return resolver_; }

private:
    using Clock = std::chrono::steady_clock;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    // One listening port and the places it has for connections.
    struct Port {
        Port(Scheme scheme, std::size_t limit, std::size_t refusalLimit, std::chrono::steady_clock::duration grace)
            : scheme(scheme), budget(limit, refusalLimit, grace) {}
        Scheme scheme;
        int listener = -1;
        std::uint16_t number = 0;
        ConnectionBudget budget;
    };
    // What a connection thread knows about its client.
    struct Client {
        Port& port;
        std::string peer;
        Clock::time_point acceptedAt;
    };
    struct Exchange;
    struct OpenedFile;
    struct HeadRead;
    enum class Lookup { Found, Missing, ThroughLink, Outside, NotAFile, Forbidden, Failed };

    // --- Connections ------------------------------------------------------------------------
    std::string Listen(std::uint16_t port, const char* name, int& listener, std::uint16_t& boundPort);
    void AcceptAll(Port& port);
    bool Spawn(std::function<void()> work, const std::string& what);
    void ReapFinished();
    void ServeConnection(int socket, const Client& client, ConnectionBudget::Ticket ticket) noexcept;
    void RefuseConnection(int socket, const Client& client) noexcept;
    std::unique_ptr<Stream> MakeStream(int socket, Scheme scheme, int idleMilliseconds) const;
    // Completes the TLS handshake (if any) within seconds of accept; logs why it failed.
    bool Handshake(Stream& stream, const Client& client, int seconds, std::optional<ConnectionBudget::Ticket> ticket);
    AfterResponse Converse(Stream& stream, const Client& client, ConnectionBudget::Ticket ticket);
    HeadRead ReadHead(Stream& stream, std::string& buffer, Scheme scheme, std::optional<Clock::time_point> deadline) const;

    // --- Requests ---------------------------------------------------------------------------
    AfterResponse HandleRequest(Exchange& exchange);
    AfterResponse ServeFile(Exchange& exchange, const OpenedFile& file, const Fault* fault);
    AfterResponse RespondShort(Exchange& exchange, int status, std::string_view extraFields = {},
                               std::string_view note = {});
    Lookup OpenInsideRoot(const std::string& path, OpenedFile& file) const;
    void LogRequest(const Exchange& exchange, int status, std::uint64_t bytes, std::string_view note = {});
    void LogRefusal(const Exchange& exchange, std::string_view reason);

    ServerOptions options_;
    ServerLog& log_;
    const TlsContext* tls_ = nullptr;
    std::string rootRealPath_;
    int rootFd_ = -1;  // every request path is opened beneath this descriptor
    PathResolver resolver_ = PathResolver::Openat2;
    Port http_;
    Port https_;
    int stopFd_ = -1;
    std::list<Worker> workers_;  // touched by the accepting thread only
};

}  // namespace server
