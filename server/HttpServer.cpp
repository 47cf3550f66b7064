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

using Clock = std::chrono::steady_clock;

// A request line and headers together may not exceed this.
constexpr std::size_t kMaxRequestHead = 16 * 1024;
constexpr int kListenBacklog = 511;
// A full port tells this many clients at a time that it is full; past that they are just closed.
constexpr std::size_t kMaxRefusals = 128;
// How long a client that is turned away may take to send its request (and TLS handshake), and
// how long it should wait before it tries again.
constexpr int kRefusalSeconds = 2;
constexpr std::string_view kRetryAfterSeconds = "5";
// A connection still on its first request keeps its place this long before it may be closed to
// make room: long enough for any honest client to send its head, short next to the head timeout.
constexpr auto kFirstRequestGrace = std::chrono::seconds(1);
// TLS records start with their content type; 22 is a handshake.
constexpr char kTlsHandshakeRecord = '\x16';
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

std::string Seconds(Clock::duration duration) {
    auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count() / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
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
    std::string path;  // normalised, relative to the root
    int error = 0;     // errno of a lookup that failed
};

// How reading a request head ended.
struct HttpServer::HeadRead {
    enum class Status { Complete, Invalid, TooSlow, Idle, Closed, Failed, TlsOnPlainPort };
    Status status = Status::Failed;
    ParseOutcome outcome;  // for Complete and Invalid
};

HttpServer::HttpServer(ServerOptions options, ServerLog& log, const TlsContext* tls)
    : options_(std::move(options)),
      log_(log),
      tls_(tls),
      http_(Scheme::Http, static_cast<std::size_t>(options_.maxConnections), kMaxRefusals, kFirstRequestGrace),
      https_(Scheme::Https, static_cast<std::size_t>(options_.maxConnections), kMaxRefusals, kFirstRequestGrace) {}

HttpServer::~HttpServer() {
    Stop();
    for (auto& worker : workers_)
        if (worker.thread.joinable()) worker.thread.join();
    for (int descriptor : {http_.listener, https_.listener, stopFd_, rootFd_})
        if (descriptor >= 0) ::close(descriptor);
}

// --- Lifetime -----------------------------------------------------------------------------

std::string HttpServer::Open() {
    char* resolved = ::realpath(options_.root.c_str(), nullptr);
    if (resolved == nullptr) return "cannot use --root " + options_.root + ": " + std::strerror(errno);
    rootRealPath_ = resolved;
    std::free(resolved);
    // The folder is held open from now on: requests are looked up beneath this descriptor,
    // never by a name that could be changed under us.
    rootFd_ = ::open(rootRealPath_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootFd_ < 0) {
        return errno == ENOTDIR ? "--root " + options_.root + " is not a folder"
                                : "cannot use --root " + options_.root + ": " + std::strerror(errno);
    }
    bool openat2Works = Openat2Works(rootFd_);
    switch (options_.pathLookup) {
        case PathLookup::Auto: resolver_ = openat2Works ? PathResolver::Openat2 : PathResolver::Walk; break;
        case PathLookup::Openat2:
            if (!openat2Works) return "--path-lookup openat2: this system does not let us use openat2";
            resolver_ = PathResolver::Openat2;
            break;
        case PathLookup::Walk: resolver_ = PathResolver::Walk; break;
    }

    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) return std::string("cannot create the stop signal: ") + std::strerror(errno);
    if (auto error = Listen(options_.httpPort, "http", http_.listener, http_.number); !error.empty()) return error;
    if (tls_ != nullptr)
        if (auto error = Listen(options_.httpsPort, "https", https_.listener, https_.number); !error.empty()) return error;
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
    pollfd watched[3] = {{http_.listener, POLLIN, 0}, {https_.listener, POLLIN, 0}, {stopFd_, POLLIN, 0}};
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
        if (watched[0].revents & POLLIN) AcceptAll(http_);
        if (watched[1].revents & POLLIN) AcceptAll(https_);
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

void HttpServer::AcceptAll(Port& port) {
    const char* scheme = SchemeName(port.scheme);
    while (true) {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        int socket = ::accept4(port.listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            // Out of descriptors or memory: say so and give running connections a moment to finish.
            log_.Write(std::string("cannot accept a connection: ") + std::strerror(errno));
            pollfd stop{stopFd_, POLLIN, 0};
            ::poll(&stop, 1, 100);
            return;
        }
        int on = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        Client client{port, PeerName(address), Clock::now()};

        ConnectionBudget::Admission admission = port.budget.Admit(socket, client.peer, client.acceptedAt);
        if (admission.outcome == ConnectionBudget::Outcome::AdmittedInPlaceOfAnother) {
            log_.Write(std::string("dropped ") + scheme + " " + admission.evictedPeer + ": closed to make room for a new client (" +
                       Seconds(admission.evictedWaited) + " without a request)");
        }
        if (admission.outcome != ConnectionBudget::Outcome::Full) {
            ConnectionBudget::Ticket ticket = admission.ticket;
            bool started = Spawn([this, socket, client, ticket] { ServeConnection(socket, client, ticket); },
                                 std::string(scheme) + " " + client.peer);
            if (!started) {
                port.budget.BeginClose(ticket);
                ::close(socket);
                port.budget.Leave(ticket);
            }
            continue;
        }
        // Every place is busy answering: say so, unless too many are being told already.
        if (!port.budget.StartRefusal()) {
            log_.Write(std::string("refused ") + scheme + " " + client.peer + ": all " + std::to_string(port.budget.Limit()) +
                       " connections of the port are busy, closed without an answer");
            ::close(socket);
            continue;
        }
        bool started = Spawn([this, socket, client] { RefuseConnection(socket, client); }, std::string(scheme) + " " + client.peer);
        if (!started) {
            ::close(socket);
            port.budget.EndRefusal();
        }
    }
}

bool HttpServer::Spawn(std::function<void()> work, const std::string& what) {
    auto finished = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread thread([work = std::move(work), finished] {
            work();
            finished->store(true);
        });
        workers_.push_back({std::move(thread), std::move(finished)});
        return true;
    } catch (const std::system_error& error) {
        log_.Write("refused " + what + ": cannot start a thread: " + error.what());
        return false;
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

std::unique_ptr<Stream> HttpServer::MakeStream(int socket, Scheme scheme, int idleMilliseconds) const {
    return scheme == Scheme::Https ? MakeTlsStream(tls_->Get(), socket, stopFd_, idleMilliseconds)
                                   : MakePlainStream(socket, stopFd_, idleMilliseconds);
}

bool HttpServer::Handshake(Stream& stream, const Client& client, int seconds, std::optional<ConnectionBudget::Ticket> ticket) {
    Clock::time_point deadline = client.acceptedAt + std::chrono::seconds(seconds);
    std::string error;
    IoStatus status = stream.Handshake(error, deadline);
    if (status == IoStatus::Done) return true;
    // A connection closed to make room was logged when it was closed.
    if (ticket.has_value() && client.port.budget.Evicted(*ticket)) return false;
    if (status == IoStatus::TimedOut) {
        error = Clock::now() >= deadline ? "no complete handshake within " + std::to_string(seconds) + " s"
                                         : "nothing received for " + std::to_string(options_.idleTimeoutSeconds) + " s";
    }
    if (status != IoStatus::Stopped) log_.Write("refused https " + client.peer + ": TLS handshake failed: " + Printable(error));
    return false;
}

void HttpServer::ServeConnection(int socket, const Client& client, ConnectionBudget::Ticket ticket) noexcept {
    const char* scheme = SchemeName(client.port.scheme);
    std::unique_ptr<Stream> stream;
    AfterResponse after = AfterResponse::Drop;
    try {
        stream = MakeStream(socket, client.port.scheme, options_.idleTimeoutSeconds * 1000);
        if (stream == nullptr) {
            log_.Write("refused https " + client.peer + ": cannot set up TLS");
        } else if (Handshake(*stream, client, options_.headTimeoutSeconds, ticket)) {
            after = Converse(*stream, client, ticket);
        }
    } catch (const std::exception& error) {
        log_.Write(std::string("connection ") + scheme + " " + client.peer + " ended by an error: " + error.what());
    } catch (...) {
        log_.Write(std::string("connection ") + scheme + " " + client.peer + " ended by an unknown error");
    }
    // The place is given up only once the socket is closed: until then its number is ours.
    client.port.budget.BeginClose(ticket);
    if (stream != nullptr) {
        stream->Close(after == AfterResponse::Drop ? CloseMode::Abrupt : CloseMode::Graceful);
        stream.reset();
    } else {
        ::close(socket);
    }
    client.port.budget.Leave(ticket);
}

void HttpServer::RefuseConnection(int socket, const Client& client) noexcept {
    try {
        // Quick about it: the client gets a short while for its handshake and request, and a
        // slow one is simply closed.
        std::unique_ptr<Stream> stream = MakeStream(socket, client.port.scheme, kRefusalSeconds * 1000);
        if (stream == nullptr) {
            ::close(socket);
        } else {
            int seconds = std::min(kRefusalSeconds, options_.headTimeoutSeconds);
            auto deadline = client.acceptedAt + std::chrono::seconds(seconds);
            std::string why = "all " + std::to_string(client.port.budget.Limit()) + " connections of the port are busy";
            if (Handshake(*stream, client, seconds, std::nullopt)) {
                std::string buffer;
                HeadRead head = ReadHead(*stream, buffer, client.port.scheme, deadline);
                Request none;
                const Request& request = head.status == HeadRead::Status::Complete ? head.outcome.request : none;
                Exchange exchange{*stream, client.port.scheme, client.peer, request, request.method == "HEAD", AfterResponse::Close};
                if (head.status == HeadRead::Status::Closed || head.status == HeadRead::Status::Failed) {
                    LogRefusal(exchange, why + ", and the client went away");
                } else if (head.status == HeadRead::Status::TlsOnPlainPort) {
                    LogRefusal(exchange, "a TLS handshake on the plain HTTP port");
                } else {
                    RespondShort(exchange, 503, "Retry-After: " + std::string(kRetryAfterSeconds) + "\r\n", why);
                }
            }
            stream->Close(CloseMode::Graceful);
        }
    } catch (const std::exception& error) {
        log_.Write(std::string("refusing ") + SchemeName(client.port.scheme) + " " + client.peer + " failed: " + error.what());
    } catch (...) {
        log_.Write(std::string("refusing ") + SchemeName(client.port.scheme) + " " + client.peer + " failed");
    }
    client.port.budget.EndRefusal();
}

HttpServer::HeadRead HttpServer::ReadHead(Stream& stream, std::string& buffer, Scheme scheme,
                                          std::optional<Clock::time_point> deadline) const {
    HeadRead head;
    while (true) {
        // No request starts with this byte, but every TLS client does: say so at once instead
        // of waiting for a head that never comes while the client waits for our hello.
        if (scheme == Scheme::Http && !buffer.empty() && buffer.front() == kTlsHandshakeRecord) {
            head.status = HeadRead::Status::TlsOnPlainPort;
            return head;
        }
        head.outcome = ParseRequestHead(buffer, kMaxRequestHead);
        if (head.outcome.status == ParseStatus::Complete) {
            head.status = HeadRead::Status::Complete;
            return head;
        }
        if (head.outcome.status != ParseStatus::Incomplete) {
            head.status = HeadRead::Status::Invalid;
            return head;
        }
        // The head has its deadline from its first byte on (from accept for a new connection):
        // sending a byte now and then does not make it longer.
        if (!deadline.has_value() && !buffer.empty()) deadline = Clock::now() + std::chrono::seconds(options_.headTimeoutSeconds);
        int timeout = deadline.has_value() ? stream.TimeoutBefore(*deadline) : stream.IdleTimeoutMilliseconds();
        if (timeout == 0) {
            head.status = HeadRead::Status::TooSlow;
            return head;
        }
        char chunk[8192];
        ReadResult read = stream.Read(chunk, sizeof chunk, timeout);
        if (read.status == IoStatus::TimedOut) {
            bool pastDeadline = deadline.has_value() && Clock::now() >= *deadline;
            head.status = pastDeadline ? HeadRead::Status::TooSlow : HeadRead::Status::Idle;
            return head;
        }
        if (read.status == IoStatus::PeerClosed) {
            head.status = HeadRead::Status::Closed;
            return head;
        }
        if (read.status != IoStatus::Done) {
            head.status = HeadRead::Status::Failed;
            return head;
        }
        buffer.append(chunk, read.bytes);
    }
}

AfterResponse HttpServer::Converse(Stream& stream, const Client& client, ConnectionBudget::Ticket ticket) {
    const Scheme scheme = client.port.scheme;
    const std::string& peer = client.peer;
    std::string buffer;  // may hold the start of a pipelined next request
    // The first head (with the TLS handshake before it) is due a fixed time after accept.
    std::optional<Clock::time_point> deadline = client.acceptedAt + std::chrono::seconds(options_.headTimeoutSeconds);
    while (true) {
        HeadRead head = ReadHead(stream, buffer, scheme, deadline);
        deadline.reset();
        Request none;
        Exchange refused{stream, scheme, peer, none, false, AfterResponse::Close};
        switch (head.status) {
            case HeadRead::Status::Complete: break;
            case HeadRead::Status::Invalid: {
                // Nothing after a bad head can be trusted to start a request: answer and close.
                ParseStatus status = head.outcome.status;
                int code = status == ParseStatus::TooLarge ? 431 : status == ParseStatus::UnsupportedVersion ? 505 : 400;
                const char* reason = status == ParseStatus::TooLarge             ? "request head over 16 KiB"
                                     : status == ParseStatus::UnsupportedVersion ? "unsupported HTTP version"
                                                                                 : "malformed request head";
                LogRefusal(refused, reason);
                return RespondShort(refused, code);
            }
            case HeadRead::Status::TooSlow:
                if (client.port.budget.Evicted(ticket)) return AfterResponse::Drop;
                LogRefusal(refused, "no complete request within " + std::to_string(options_.headTimeoutSeconds) + " s");
                // A client that sent part of a head is told why it is cut off.
                if (buffer.empty()) return AfterResponse::Drop;
                return RespondShort(refused, 408);
            case HeadRead::Status::Idle:
                if (client.port.budget.Evicted(ticket)) return AfterResponse::Drop;
                log_.Write(std::string("dropped ") + SchemeName(scheme) + " " + peer + ": nothing received for " +
                           std::to_string(options_.idleTimeoutSeconds) + " s");
                return AfterResponse::Drop;
            case HeadRead::Status::Closed: return AfterResponse::Close;
            case HeadRead::Status::Failed: return AfterResponse::Drop;
            case HeadRead::Status::TlsOnPlainPort:
                log_.Write("refused http " + peer + ": a TLS handshake on the plain HTTP port");
                return AfterResponse::Drop;
        }
        // Closed to make room between the end of the head and now: the client sees the close.
        if (!client.port.budget.StartWork(ticket)) return AfterResponse::Drop;
        buffer.erase(0, head.outcome.consumed);
        const Request& request = head.outcome.request;
        Exchange exchange{stream, scheme, peer, request, request.method == "HEAD", Persistence(request)};
        AfterResponse after = HandleRequest(exchange);
        if (after != AfterResponse::KeepAlive) return after;
        client.port.budget.WaitAgain(ticket, Clock::now());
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

    // Faults are kept in the same spelling, so "/a//b" and "/a/./b" fail as "/a/b" does.
    std::string path = NormalisePath(decoded.path);
    const Fault* fault = nullptr;
    if (auto found = options_.faults.find(path); found != options_.faults.end()) fault = &found->second;
    if (fault != nullptr && fault->kind == FaultKind::Status) return RespondShort(exchange, fault->status);

    OpenedFile file;
    switch (OpenInsideRoot(path, file)) {
        case Lookup::Found: break;
        case Lookup::Missing:
        case Lookup::NotAFile: return RespondShort(exchange, 404);
        case Lookup::ThroughLink:
            LogRefusal(exchange, "path " + Printable(decoded.path) + " passes a symbolic link");
            return RespondShort(exchange, 404);
        case Lookup::Outside:
            LogRefusal(exchange, "path " + Printable(decoded.path) + " leads outside the root");
            return RespondShort(exchange, 404);
        case Lookup::Forbidden: return RespondShort(exchange, 403);
        case Lookup::Failed:
            LogRefusal(exchange, "cannot open " + Printable(decoded.path) + ": " + std::strerror(file.error));
            // Out of descriptors or memory passes; anything else is ours to look into.
            if (file.error == EMFILE || file.error == ENFILE || file.error == ENOMEM)
                return RespondShort(exchange, 503, "Retry-After: " + std::string(kRetryAfterSeconds) + "\r\n");
            return RespondShort(exchange, 500);
    }
    return ServeFile(exchange, file, fault);
}

HttpServer::Lookup HttpServer::OpenInsideRoot(const std::string& path, OpenedFile& file) const {
    file.path = path;
    // No name is checked first and opened later: every folder on the way is opened from the one
    // before it, and a symbolic link anywhere ends the lookup. O_NONBLOCK: a FIFO cannot hang us.
    // The normalised path starts with its one '/'.
    std::string_view relative = std::string_view(path).substr(1);
    file.descriptor = OpenBeneath(rootFd_, relative, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, resolver_);
    if (file.descriptor < 0) {
        file.error = errno;
        switch (file.error) {
            case ENOENT:
            case ENOTDIR:
            case ENAMETOOLONG: return Lookup::Missing;
            case ELOOP: return Lookup::ThroughLink;
            case EXDEV: return Lookup::Outside;
            case EACCES:
            case EPERM: return Lookup::Forbidden;
            default: return Lookup::Failed;
        }
    }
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

AfterResponse HttpServer::RespondShort(Exchange& exchange, int status, std::string_view extraFields, std::string_view note) {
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
        LogRequest(exchange, status, 0, note.empty() ? std::string("client went away") : std::string(note) + "; client went away");
        return AfterResponse::Drop;
    }
    LogRequest(exchange, status, sendBody ? body.size() : 0, note);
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
