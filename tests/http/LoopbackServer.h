#pragma once
// A tiny HTTP(S) server on 127.0.0.1 for the client's tests: one thread accepts,
// one thread per connection answers a canned reply chosen by the request path.
//
// A reply is a list of parts: the first is sent as soon as the request has been
// read, each later one only after the test calls ReleasePart(), so a test decides
// exactly when bytes arrive. After the last part the connection is either closed,
// held open in silence until the client goes away, or fed the same filler bytes
// again and again until the client goes away (an endless body).
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace http_test {

// --- certificates ---

// A self-signed certificate with its key, made in memory.
class TlsIdentity {
public:
    // `subjectAltNames` in OpenSSL's form, e.g. "IP:127.0.0.1,DNS:localhost".
    explicit TlsIdentity(const std::string& subjectAltNames);
    ~TlsIdentity();
    TlsIdentity(const TlsIdentity&) = delete;
    TlsIdentity& operator=(const TlsIdentity&) = delete;

    // The certificate in PEM form (what a client would be told to trust).
    const std::string& certificatePem() const { return certificatePem_; }
    // A server context presenting this certificate.
    SSL_CTX* context() const { return context_; }

private:
    std::string certificatePem_;
    SSL_CTX* context_ = nullptr;
};

// --- server ---

enum class Ending { Close, Hold, Endless };

struct Reply {
    std::vector<std::string> parts;  // raw bytes: status line, headers and body as sent
    Ending ending = Ending::Close;
    std::string filler = {};  // Endless: sent over and over after the parts, without waiting for releases
    int delayMilliseconds = 0;  // the first part waits this long after the request (a slow server)
};

// "HTTP/1.1 <statusLine>" with Content-Length of `body` (or `announcedLength` when given).
std::string Response(const std::string& statusLine, const std::string& body, long announcedLength = -1,
                     const std::string& extraHeaders = {});

class LoopbackServer {
public:
    // A plain HTTP server, or HTTPS when `identity` is given (it must outlive the server).
    explicit LoopbackServer(const TlsIdentity* identity = nullptr);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Answers requests for `path` with `reply` (unknown paths get a 404).
    void Serve(const std::string& path, Reply reply);
    // Lets one waiting connection send its next part.
    void ReleasePart();
    // "http(s)://127.0.0.1:<port><path>".
    std::string Url(const std::string& path) const;
    int port() const { return port_; }
    // Requests fully read for `path` so far.
    int RequestCount(const std::string& path) const;
    // The last request for `path` as it arrived: request line, headers and body.
    std::string LastRequest(const std::string& path) const;

private:
    class Connection;
    void AcceptLoop();
    void Handle(int socket);
    void Stop();

    const TlsIdentity* identity_ = nullptr;
    int listenSocket_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    int releasedParts_ = 0;
    bool stopping_ = false;
    std::map<std::string, std::shared_ptr<const Reply>> replies_;  // shared, so a big reply is never copied
    std::map<std::string, int> requestCounts_;
    std::map<std::string, std::string> lastRequests_;
    std::set<int> openSockets_;
    std::vector<std::thread> handlers_;
    std::thread acceptor_;
};

}  // namespace http_test
