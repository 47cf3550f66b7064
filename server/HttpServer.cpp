#include "server/HttpServer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>

namespace server {
namespace {

// A request line and headers together may not exceed this.
constexpr std::size_t kMaxRequestHead = 16 * 1024;
// Connections beyond this are turned away rather than each getting a thread.
constexpr std::size_t kMaxConnections = 256;
constexpr int kListenBacklog = 128;
constexpr std::string_view kServerName = "quillet-content-server";

const char* SchemeName(Scheme scheme) { return scheme == Scheme::Http ? "http" : "https"; }

// Builds a status line and header fields; Finish adds the connection header and the blank line.
class ResponseHead {
public:
    explicit ResponseHead(int status) {
        text_ = "HTTP/1.1 " + std::to_string(status) + " " + std::string(ReasonPhrase(status)) + "\r\n";
        Add("Date", HttpDate(std::time(nullptr)));
        Add("Server", kServerName);
        Add("Accept-Ranges", "bytes");
    }
    void Add(std::string_view name, std::string_view value) {
        text_.append(name).append(": ").append(value).append("\r\n");
    }
    void AddRaw(std::string_view fields) { text_.append(fields); }
    std::string Finish(AfterResponse after, int minorVersion) {
        if (after != AfterResponse::KeepAlive) {
            Add("Connection", "close");
        } else if (minorVersion == 0) {
            Add("Connection", "keep-alive");
        }
        text_ += "\r\n";
        return std::move(text_);
    }

private:
    std::string text_;
};

// HTTP/1.1 stays open unless asked to close; HTTP/1.0 only when asked to stay.
AfterResponse Persistence(const Request& request) {
    const std::string* connection = request.Find("connection");
    if (request.minorVersion == 0)
        return connection != nullptr && HasToken(*connection, "keep-alive") ? AfterResponse::KeepAlive : AfterResponse::Close;
    return connection != nullptr && HasToken(*connection, "close") ? AfterResponse::Close : AfterResponse::KeepAlive;
}

std::string PeerName(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

}  // namespace

// One request on one connection, with what is needed to answer and log it.
struct HttpServer::Exchange {
    Stream& stream;
    Scheme scheme = Scheme::Http;
    const std::string& peer;
    const Request& request;
    bool headOnly = false;
    AfterResponse persistence = AfterResponse::KeepAlive;
};

// A file opened for serving; closes itself.
struct HttpServer::OpenedFile {
    OpenedFile() = default;
    ~OpenedFile() {
        if (descriptor >= 0) ::close(descriptor);
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    int descriptor = -1;
    struct stat info {};
    std::string path;  // resolved, inside the root
};

HttpServer::HttpServer(ServerOptions options, ServerLog& log, const TlsContext* tls)
    : options_(std::move(options)), log_(log), tls_(tls) {}

HttpServer::~HttpServer() {
    Stop();
    for (auto& worker : workers_)
        if (worker.thread.joinable()) worker.thread.join();
    for (int descriptor : {httpListener_, httpsListener_, stopFd_})
        if (descriptor >= 0) ::close(descriptor);
}

// --- Lifetime -----------------------------------------------------------------------------

std::string HttpServer::Open() {
    char* resolved = ::realpath(options_.root.c_str(), nullptr);
    if (resolved == nullptr) return "cannot use --root " + options_.root + ": " + std::strerror(errno);
    rootRealPath_ = resolved;
    std::free(resolved);
    struct stat info {};
    if (::stat(rootRealPath_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return "--root " + options_.root + " is not a folder";

    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) return std::string("cannot create the stop signal: ") + std::strerror(errno);
    if (auto error = Listen(options_.httpPort, "http", httpListener_, httpPort_); !error.empty()) return error;
    if (tls_ != nullptr)
        if (auto error = Listen(options_.httpsPort, "https", httpsListener_, httpsPort_); !error.empty()) return error;
    return {};
}

std::string HttpServer::Listen(std::uint16_t port, const char* name, int& listener, std::uint16_t& boundPort) {
    auto failure = [&](const char* what) {
        return std::string("cannot ") + what + " for " + name + " on 127.0.0.1:" + std::to_string(port) + ": " +
               std::strerror(errno);
    };
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener < 0) return failure("open a socket");
    // Lets a restarted server take its port back from connections still in TIME_WAIT; a port
    // some other program listens on stays refused.
    int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return failure("bind");
    if (::listen(listener, kListenBacklog) != 0) return failure("listen");
    socklen_t length = sizeof address;
    if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) return failure("read the port");
    boundPort = ntohs(address.sin_port);
    return {};
}

void HttpServer::Run() {
    pollfd watched[3] = {{httpListener_, POLLIN, 0}, {httpsListener_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    while (true) {
        ReapFinished();
        // The timeout only bounds how long finished connection threads wait to be joined.
        int ready = ::poll(watched, 3, 1000);
        if (ready < 0) {
            if (errno == EINTR) continue;
            log_.Write(std::string("accepting stopped: ") + std::strerror(errno));
            break;
        }
        if (watched[2].revents != 0) break;
        if (watched[0].revents & POLLIN) AcceptAll(httpListener_, Scheme::Http);
        if (watched[1].revents & POLLIN) AcceptAll(httpsListener_, Scheme::Https);
    }
    for (auto& worker : workers_) worker.thread.join();
    workers_.clear();
}

void HttpServer::Stop() {
    if (stopFd_ < 0) return;
    // The eventfd is never read, so once set it wakes every wait for good.
    std::uint64_t one = 1;
    ssize_t ignored = ::write(stopFd_, &one, sizeof one);
    (void)ignored;
}

// --- Connections --------------------------------------------------------------------------

void HttpServer::AcceptAll(int listener, Scheme scheme) {
    while (true) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        int socket = ::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            // Out of descriptors or memory: say so and give running connections a moment to finish.
            log_.Write(std::string("cannot accept a connection: ") + std::strerror(errno));
            pollfd stop{stopFd_, POLLIN, 0};
            ::poll(&stop, 1, 100);
            return;
        }
        std::string peer = PeerName(address);
        if (workers_.size() >= kMaxConnections) {
            log_.Write(std::string("refused ") + SchemeName(scheme) + " " + peer + ": too many connections");
            ::close(socket);
            continue;
        }
        int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Spawn(socket, scheme, std::move(peer));
    }
}

void HttpServer::Spawn(int socket, Scheme scheme, std::string peer) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread thread([this, socket, scheme, peer, finished] {
            ServeConnection(socket, scheme, peer);
            finished->store(true);
        });
        workers_.push_back({std::move(thread), std::move(finished)});
    } catch (const std::system_error& error) {
        log_.Write(std::string("refused ") + SchemeName(scheme) + " " + peer + ": cannot start a thread: " + error.what());
        ::close(socket);
    }
}

void HttpServer::ReapFinished() {
    for (auto worker = workers_.begin(); worker != workers_.end();) {
        if (worker->finished->load()) {
            worker->thread.join();
            worker = workers_.erase(worker);
        } else {
            ++worker;
        }
    }
}

void HttpServer::ServeConnection(int socket, Scheme scheme, const std::string& peer) noexcept {
    try {
        int idleMilliseconds = options_.idleTimeoutSeconds * 1000;
        std::unique_ptr<Stream> stream = scheme == Scheme::Https ? MakeTlsStream(tls_->Get(), socket, stopFd_, idleMilliseconds)
                                                                 : MakePlainStream(socket, stopFd_, idleMilliseconds);
        if (stream == nullptr) {
            log_.Write("refused https " + peer + ": cannot set up TLS");
            return;
        }
        std::string error;
        if (!stream->Handshake(error)) {
            log_.Write("refused https " + peer + ": TLS handshake failed: " + Printable(error));
            stream->Close(CloseMode::Abrupt);
            return;
        }
        AfterResponse after = Converse(*stream, scheme, peer);
        stream->Close(after == AfterResponse::Drop ? CloseMode::Abrupt : CloseMode::Graceful);
    } catch (const std::exception& error) {
        log_.Write(std::string("connection ") + SchemeName(scheme) + " " + peer + " ended by an error: " + error.what());
    } catch (...) {
        log_.Write(std::string("connection ") + SchemeName(scheme) + " " + peer + " ended by an unknown error");
    }
}

AfterResponse HttpServer::Converse(Stream& stream, Scheme scheme, const std::string& peer) {
    std::string buffer;  // may hold the start of a pipelined next request
    while (true) {
        ParseOutcome outcome = ParseRequestHead(buffer, kMaxRequestHead);
        while (outcome.status == ParseStatus::Incomplete) {
            char chunk[8192];
            ReadResult read = stream.Read(chunk, sizeof chunk, stream.IdleTimeoutMilliseconds());
            if (read.status == IoStatus::TimedOut) {
                log_.Write(std::string("dropped ") + SchemeName(scheme) + " " + peer + ": nothing received for " +
                           std::to_string(options_.idleTimeoutSeconds) + " s");
                return AfterResponse::Drop;
            }
            if (read.status == IoStatus::PeerClosed) return AfterResponse::Close;
            if (read.status != IoStatus::Done) return AfterResponse::Drop;
            buffer.append(chunk, read.bytes);
            outcome = ParseRequestHead(buffer, kMaxRequestHead);
        }
        if (outcome.status != ParseStatus::Complete) {
            // Nothing after a bad head can be trusted to start a request: answer and close.
            int status = outcome.status == ParseStatus::TooLarge      ? 431
                         : outcome.status == ParseStatus::UnsupportedVersion ? 505
                                                                               : 400;
            const char* reason = outcome.status == ParseStatus::TooLarge      ? "request head over 16 KiB"
                                 : outcome.status == ParseStatus::UnsupportedVersion ? "unsupported HTTP version"
                                                                                       : "malformed request head";
            Request none;
            Exchange exchange{stream, scheme, peer, none, false, AfterResponse::Close};
            LogRefusal(exchange, reason);
            return RespondShort(exchange, status);
        }
        buffer.erase(0, outcome.consumed);
        Exchange exchange{stream, scheme, peer, outcome.request, outcome.request.method == "HEAD", Persistence(outcome.request)};
        AfterResponse after = HandleRequest(exchange);
        if (after != AfterResponse::KeepAlive) return after;
    }
}

// --- Requests -----------------------------------------------------------------------------

AfterResponse HttpServer::HandleRequest(Exchange& exchange) {
    const Request& request = exchange.request;

    int hosts = request.Count("host");
    if (hosts > 1 || (request.minorVersion == 1 && hosts == 0)) {
        exchange.persistence = AfterResponse::Close;
        LogRefusal(exchange, hosts > 1 ? "more than one Host header" : "no Host header");
        return RespondShort(exchange, 400);
    }

    // We never read request bodies, so a request that announces one ends the connection:
    // its bytes must not be taken for the next request.
    if (request.Find("transfer-encoding") != nullptr) exchange.persistence = AfterResponse::Close;
    std::optional<std::string> contentLength;
    for (const auto& header : request.headers) {
        if (!EqualsIgnoringCase(header.name, "content-length")) continue;
        bool digits = !header.value.empty() && header.value.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || (contentLength.has_value() && *contentLength != header.value)) {
            exchange.persistence = AfterResponse::Close;
            LogRefusal(exchange, "bad Content-Length");
            return RespondShort(exchange, 400);
        }
        contentLength = header.value;
    }
    if (contentLength.has_value() && contentLength->find_first_not_of('0') != std::string::npos)
        exchange.persistence = AfterResponse::Close;

    if (request.method != "GET" && request.method != "HEAD") {
        LogRefusal(exchange, "method not allowed");
        return RespondShort(exchange, 405, "Allow: GET, HEAD\r\n");
    }

    DecodedPath decoded = DecodeTargetPath(request.target);
    switch (decoded.problem) {
        case PathProblem::None: break;
        case PathProblem::BadTarget:
            LogRefusal(exchange, "target is not a path");
            return RespondShort(exchange, 400);
        case PathProblem::BadEncoding:
            LogRefusal(exchange, "bad percent-encoding");
            return RespondShort(exchange, 400);
        case PathProblem::NulByte:
            LogRefusal(exchange, "NUL in path");
            return RespondShort(exchange, 404);
        case PathProblem::DotDotSegment:
            LogRefusal(exchange, "'..' in path " + Printable(decoded.path));
            return RespondShort(exchange, 404);
    }

    const Fault* fault = nullptr;
    if (auto found = options_.faults.find(decoded.path); found != options_.faults.end()) fault = &found->second;
    if (fault != nullptr && fault->kind == FaultKind::Status) return RespondShort(exchange, fault->status);

    OpenedFile file;
    switch (OpenInsideRoot(decoded.path, file)) {
        case Lookup::Found: break;
        case Lookup::Missing:
        case Lookup::NotAFile: return RespondShort(exchange, 404);
        case Lookup::Outside:
            LogRefusal(exchange, "path " + Printable(decoded.path) + " resolves outside the root to " + Printable(file.path));
            return RespondShort(exchange, 404);
        case Lookup::Forbidden: return RespondShort(exchange, 403);
    }
    return ServeFile(exchange, file, fault);
}

HttpServer::Lookup HttpServer::OpenInsideRoot(const std::string& path, OpenedFile& file) const {
    std::string wanted = rootRealPath_ + path;
    char* resolved = ::realpath(wanted.c_str(), nullptr);
    if (resolved == nullptr) return errno == EACCES ? Lookup::Forbidden : Lookup::Missing;
    file.path = resolved;
    std::free(resolved);
    // Symlinks are followed, but what they lead to must still be inside the root.
    bool inside = rootRealPath_ == "/" || (file.path.size() > rootRealPath_.size() && file.path.starts_with(rootRealPath_) &&
                                           file.path[rootRealPath_.size()] == '/');
    if (!inside) return file.path == rootRealPath_ ? Lookup::NotAFile : Lookup::Outside;
    // O_NOFOLLOW: a link swapped in after realpath is not followed. O_NONBLOCK: a FIFO cannot hang us.
    file.descriptor = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (file.descriptor < 0) return errno == EACCES ? Lookup::Forbidden : Lookup::Missing;
    if (::fstat(file.descriptor, &file.info) != 0 || !S_ISREG(file.info.st_mode)) return Lookup::NotAFile;
    return Lookup::Found;
}

AfterResponse HttpServer::ServeFile(Exchange& exchange, const OpenedFile& file, const Fault* fault) {
    const Request& request = exchange.request;
    auto size = static_cast<std::uint64_t>(file.info.st_size);
    std::string lastModified = HttpDate(file.info.st_mtime);

    ByteRange range;
    if (const std::string* rangeHeader = request.Find("range")) {
        // If-Range: the range only applies to the version of the file the client already has.
        const std::string* ifRange = request.Find("if-range");
        if (ifRange == nullptr || *ifRange == lastModified) range = ParseRange(*rangeHeader, size);
    }
    if (range.kind == RangeKind::Unsatisfiable)
        return RespondShort(exchange, 416, "Content-Range: bytes */" + std::to_string(size) + "\r\n");

    bool partial = range.kind == RangeKind::Satisfiable;
    std::uint64_t first = partial ? range.first : 0;
    std::uint64_t length = partial ? range.last - range.first + 1 : size;
    int status = partial ? 206 : 200;

    AfterResponse after = exchange.persistence;
    if (fault != nullptr) after = AfterResponse::Drop;
    ResponseHead head(status);
    head.Add("Content-Type", ContentTypeFor(file.path));
    head.Add("Content-Length", std::to_string(length));
    head.Add("Last-Modified", lastModified);
    if (partial)
        head.Add("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                                      std::to_string(size));
    if (exchange.stream.Write(head.Finish(after, request.minorVersion)) != IoStatus::Done) {
        LogRequest(exchange, status, 0, "client went away");
        return AfterResponse::Drop;
    }

    if (fault != nullptr && fault->kind == FaultKind::Stall) {
        // Headers only, then silence until the client gives up or we stop.
        char scratch[4096];
        while (exchange.stream.Read(scratch, sizeof scratch, kWaitForever).status == IoStatus::Done) {}
        LogRequest(exchange, status, 0, "fault: stalled");
        return AfterResponse::Drop;
    }

    std::uint64_t toSend = exchange.headOnly ? 0 : length;
    if (fault != nullptr && fault->kind == FaultKind::Truncate) toSend /= 2;
    std::uint64_t sent = 0;
    IoStatus result = toSend == 0 ? IoStatus::Done : exchange.stream.WriteFile(file.descriptor, first, toSend, sent);
    if (fault != nullptr && fault->kind == FaultKind::Truncate) {
        LogRequest(exchange, status, sent, "fault: truncated");
        return AfterResponse::Drop;
    }
    if (result != IoStatus::Done) {
        LogRequest(exchange, status, sent, result == IoStatus::TimedOut ? "client stopped reading" : "transfer cut short");
        return AfterResponse::Drop;
    }
    LogRequest(exchange, status, sent);
    return after;
}

AfterResponse HttpServer::RespondShort(Exchange& exchange, int status, std::string_view extraFields) {
    // 204 and 304 carry no body by definition.
    bool bodyless = status == 204 || status == 304;
    std::string body = bodyless ? std::string() : std::to_string(status) + " " + std::string(ReasonPhrase(status)) + "\n";
    ResponseHead head(status);
    if (!bodyless) {
        head.Add("Content-Type", "text/plain; charset=utf-8");
        head.Add("Content-Length", std::to_string(body.size()));
    }
    head.AddRaw(extraFields);
    std::string response = head.Finish(exchange.persistence, exchange.request.minorVersion);
    bool sendBody = !exchange.headOnly;
    if (sendBody) response += body;
    if (exchange.stream.Write(response) != IoStatus::Done) {
        LogRequest(exchange, status, 0, "client went away");
        return AfterResponse::Drop;
    }
    LogRequest(exchange, status, sendBody ? body.size() : 0);
    return exchange.persistence;
}

void HttpServer::LogRequest(const Exchange& exchange, int status, std::uint64_t bytes, std::string_view note) {
    const Request& request = exchange.request;
    std::string line = std::string(SchemeName(exchange.scheme)) + " " + exchange.peer + " " +
                       (request.method.empty() ? "-" : Printable(request.method)) + " " +
                       (request.target.empty() ? "-" : Printable(request.target)) + " " + std::to_string(status) + " " +
                       std::to_string(bytes);
    if (!note.empty()) line.append(" (").append(note).append(")");
    log_.Write(line);
}

void HttpServer::LogRefusal(const Exchange& exchange, std::string_view reason) {
    const Request& request = exchange.request;
    std::string line = std::string("refused ") + SchemeName(exchange.scheme) + " " + exchange.peer;
    if (!request.method.empty()) line += " " + Printable(request.method) + " " + Printable(request.target);
    line.append(": ").append(reason);
    log_.Write(line);
}

}  // namespace server
