/*
 * Runs a small HTTP or HTTPS server on the loopback address, with the TLS identity it can present.
 * The acceptor thread takes sockets and starts one handler thread for each; a handler reads a
 * whole request, records it by path, picks the stored reply and writes it part by part. Test
 * threads and handlers meet only in the maps, the release count and the stop flag, all under one
 * mutex, with one condition variable for the waits. Replies are shared immutable objects, so a
 * handler writes without the lock. Shutdown sets the flag, wakes every blocked call, then joins
 * the threads before the listening socket is closed.
 */
#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>

namespace http_test {

// --- certificates ---

TlsIdentity::TlsIdentity(const std::string& subjectAltNames) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    if (!key || !certificate) throw std::runtime_error("cannot make a test key");
    // The version field counts from zero, so 2 means X.509 v3, the first version that may carry
    // extensions such as subjectAltName.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Validity starts an hour in the past, so a small clock difference does not make the
    // certificate "not yet valid"; it ends 24 hours from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("loopback test server"), -1, -1, 0);
    // Issuer and subject are the same name, which makes the certificate self-signed: a client can
    // verify it only by trusting this very certificate.
    X509_set_issuer_name(certificate, name);
    X509V3_CTX extensionContext;
    X509V3_set_ctx_nodb(&extensionContext);
    X509V3_set_ctx(&extensionContext, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* alternativeNames =
        X509V3_EXT_conf_nid(nullptr, &extensionContext, NID_subject_alt_name, subjectAltNames.c_str());
    if (!alternativeNames) throw std::runtime_error("bad subjectAltName " + subjectAltNames);
    // X509_add_ext stores its own copy (-1 appends it), so the local extension is freed right
    // after.
    X509_add_ext(certificate, alternativeNames, -1);
    X509_EXTENSION_free(alternativeNames);
    // Signing comes last because the signature covers the names, dates, key and extensions set
    // above; a later change would invalidate it.
    if (X509_sign(certificate, key, EVP_sha256()) == 0) throw std::runtime_error("cannot sign");

    BIO* pem = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(pem, certificate);
    char* data = nullptr;
    // `data` points into the BIO's own buffer, so the text must be copied out before BIO_free.
    const long length = BIO_get_mem_data(pem, &data);
    certificatePem_.assign(data, size_t(length));
    BIO_free(pem);

    context_ = SSL_CTX_new(TLS_server_method());
    // The context takes its own references to the certificate and the key, so both local ones can
    // be released below.
    if (!context_ || SSL_CTX_use_certificate(context_, certificate) != 1 ||
        SSL_CTX_use_PrivateKey(context_, key) != 1)
        throw std::runtime_error("cannot make a TLS server context");
    X509_free(certificate);
    EVP_PKEY_free(key);
}

TlsIdentity::~TlsIdentity() { SSL_CTX_free(context_); }

// --- one connection, plain or TLS ---

class LoopbackServer::Connection {
public:
    // A null context means plain HTTP: `ssl_` stays null and the connection is usable at once.
    // Otherwise the TLS handshake runs here, on the handler's thread, and blocks until the client
    // has done its side.
    Connection(int socket, SSL_CTX* context) : socket_(socket) {
        if (!context) return;
        ssl_ = SSL_new(context);
        SSL_set_fd(ssl_, socket_);
        // A client that rejects the certificate ends the handshake here.
        handshakeFailed_ = SSL_accept(ssl_) != 1;
    }
    // Ends the TLS session but leaves the socket open, because SSL_set_fd does not hand over
    // ownership; Handle() closes it afterwards. The closing alert is sent only after a completed
    // handshake.
    ~Connection() {
        if (ssl_) {
            if (!handshakeFailed_) SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
    }
    bool usable() const { return !handshakeFailed_; }
    // Bytes read, or <= 0 when the peer is gone.
    long Read(char* buffer, size_t size) {
        if (ssl_) return SSL_read(ssl_, buffer, int(size));
        return long(recv(socket_, buffer, size, 0));
    }
    bool Write(const std::string& bytes) {
        size_t sent = 0;
        // One call may take only part of the bytes, so the loop goes on from `sent` until all are
        // written. An empty string succeeds without any call.
        while (sent < bytes.size()) {
            const long count = ssl_ ? SSL_write(ssl_, bytes.data() + sent, int(bytes.size() - sent))
                                    : long(send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL));
            if (count <= 0) return false;
            sent += size_t(count);
        }
        return true;
    }

private:
    int socket_;
    SSL* ssl_ = nullptr;
    bool handshakeFailed_ = false;
};

std::string Response(const std::string& statusLine, const std::string& body, long announcedLength,
                     const std::string& extraHeaders) {
    // Zero counts as an announced length; only a negative value means "use the body's size". Body
    // "abc" with announcedLength 10 gives "Content-Length: 10" and three bytes, which a client
    // sees as a cut-off body.
    const long length = announcedLength >= 0 ? announcedLength : long(body.size());
    // `extraHeaders` is followed directly by the blank line that ends the head, so each header in
    // it must bring its own "\r\n".
    return "HTTP/1.1 " + statusLine + "\r\nContent-Length: " + std::to_string(length) +
           "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

// --- server ---

LoopbackServer::LoopbackServer(const TlsIdentity* identity) : identity_(identity) {
    // A client that hangs up while we write must not kill the test binary (TLS writes raise SIGPIPE).
    std::signal(SIGPIPE, SIG_IGN);
    listenSocket_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, so several servers can run side by side;
    // getsockname() below tells which one it was.
    address.sin_port = 0;
    if (listenSocket_ < 0 || bind(listenSocket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listenSocket_, 16) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    socklen_t length = sizeof address;
    getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, when the socket already listens and `port_` is set. A client may connect as
    // soon as the constructor returns, since the backlog holds it until accept().
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer() { Stop(); }

// The flag is set under the mutex so that no waiting thread can miss it between testing its
// condition and going to sleep. The joins happen without the mutex, because the handlers need it
// to finish.
void LoopbackServer::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Wakes accept() and every blocked read of a held connection.
        shutdown(listenSocket_, SHUT_RDWR);
        for (int socket : openSockets_) shutdown(socket, SHUT_RDWR);
    }
    released_.notify_all();
    // The acceptor goes first: once it has ended, nothing adds to `handlers_` and the loop below
    // can walk it without the lock.
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& handler : handlers_) handler.join();
    // Closed only after the joins, so the descriptor number cannot be reused while the acceptor
    // might still pass it to accept().
    close(listenSocket_);
}

void LoopbackServer::Serve(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    // Replaces an earlier reply for the path. A connection that already chose the old one keeps it
    // alive through its own shared pointer.
    replies_[path] = std::make_shared<const Reply>(std::move(reply));
}

void LoopbackServer::ReleasePart() {
    {
        std::lock_guard lock(mutex_);
        // A release is counted, not just signalled, so one given before a connection starts
        // waiting is not lost. The count is shared by all connections, whatever their path.
        ++releasedParts_;
    }
    released_.notify_all();
}

std::string LoopbackServer::Url(const std::string& path) const {
    return std::string(identity_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::string LoopbackServer::LastRequest(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto found = lastRequests_.find(path);
    return found == lastRequests_.end() ? std::string() : found->second;
}

int LoopbackServer::RequestCount(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto found = requestCounts_.find(path);
    return found == requestCounts_.end() ? 0 : found->second;
}

void LoopbackServer::AcceptLoop() {
    for (;;) {
        const int socket = accept(listenSocket_, nullptr, nullptr);
        // accept() blocks without the lock; the stop flag is looked at only after it returns. A
        // client that slips in during shutdown is closed here without a handler.
        std::lock_guard lock(mutex_);
        if (stopping_) {
            if (socket >= 0) close(socket);
            return;
        }
        if (socket < 0) continue;
        // Registered before the handler starts and under the same lock as the stop check, so
        // Stop() finds every socket it has to wake.
        openSockets_.insert(socket);
        handlers_.emplace_back([this, socket] { Handle(socket); });
    }
}

// The inner block destroys the Connection before the socket is closed, because the TLS closing
// alert still needs an open descriptor.
void LoopbackServer::Handle(int socket) {
    {
        Connection connection(socket, identity_ ? identity_->context() : nullptr);
        std::string request;
        char buffer[4096];
        // The head may arrive in pieces, so the end marker is searched for in everything read so
        // far, not in the last piece.
        while (connection.usable() && request.find("\r\n\r\n") == std::string::npos) {
            const long count = connection.Read(buffer, sizeof buffer);
            if (count <= 0) break;
            request.append(buffer, size_t(count));
        }
        if (request.find("\r\n\r\n") != std::string::npos) {
            // "GET /path HTTP/1.1"
            const size_t pathStart = request.find(' ') + 1;
            // The path is the text between the first two spaces: in "GET /a HTTP/1.1" it starts at
            // 4 and the next space is at 6, which gives "/a". A query string stays part of it and
            // so of the map key.
            const std::string path = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
            // A request with a body (a POST) is read whole before the answer, as a server would.
            const size_t headEnd = request.find("\r\n\r\n") + 4;
            size_t bodyLength = 0;
            for (size_t at = request.find("\r\n"); at != std::string::npos && at < headEnd;
                 at = request.find("\r\n", at + 2)) {
                static const std::string kLength = "content-length:";
                std::string line = request.substr(at + 2, request.find("\r\n", at + 2) - at - 2);
                // Header names ignore case, so the line is lowered before the comparison:
                // "Content-Length: 12" becomes "content-length: 12", and stoul skips the space and
                // gives 12.
                for (char& c : line) c = char(std::tolower(static_cast<unsigned char>(c)));
                if (line.rfind(kLength, 0) == 0) bodyLength = std::stoul(line.substr(kLength.size()));
            }
            // The first reads may already have brought part of the body, so the total is what
            // counts: a 60-byte head with a 12-byte body is complete at 72 bytes.
            while (connection.usable() && request.size() < headEnd + bodyLength) {
                const long count = connection.Read(buffer, sizeof buffer);
                if (count <= 0) break;
                request.append(buffer, size_t(count));
            }
            {
                // Recorded before anything is sent, so a client that has its answer can already
                // find its request in LastRequest().
                std::lock_guard lock(mutex_);
                lastRequests_[path] = request;
            }
            static const auto notFound = std::make_shared<const Reply>(Reply{{Response("404 Not Found", "no such path")}});
            std::shared_ptr<const Reply> chosen = notFound;
            {
                // The lock covers the count and the lookup only; the slow writes below must not
                // block other connections or the test's own calls.
                std::lock_guard lock(mutex_);
                ++requestCounts_[path];
                if (const auto found = replies_.find(path); found != replies_.end()) chosen = found->second;
            }
            const Reply& reply = *chosen;
            bool connected = true;
            if (reply.delayMilliseconds > 0) {
                std::unique_lock lock(mutex_);
                // Waits on the same condition variable as the parts, but only for the stop flag: a
                // ReleasePart() wakes this wait without shortening it.
                released_.wait_for(lock, std::chrono::milliseconds(reply.delayMilliseconds), [this] { return stopping_; });
                connected = !stopping_;
            }
            for (size_t index = 0; connected && index < reply.parts.size(); ++index) {
                // A reply of three parts needs two releases, since the first goes out without one.
                // Testing and lowering the count happen under one lock, so one release frees one
                // part.
                if (index > 0) {
                    std::unique_lock lock(mutex_);
                    released_.wait(lock, [this] { return stopping_ || releasedParts_ > 0; });
                    if (stopping_) break;
                    --releasedParts_;
                }
                connected = connection.Write(reply.parts[index]);
            }
            // Written from the one stored copy, so that an endless body costs the server nothing.
            while (connected && reply.ending == Ending::Endless && !reply.filler.empty()) {
                {
                    std::lock_guard lock(mutex_);
                    // Checked on every round, because a client that keeps reading would otherwise
                    // keep this handler, and the join in Stop(), going.
                    if (stopping_) break;
                }
                connected = connection.Write(reply.filler);
            }
            if (connected && reply.ending == Ending::Hold) {
                // Silence until the client hangs up (or the server stops).
                while (connection.Read(buffer, sizeof buffer) > 0) {
                }
            }
        }
    }
    // Erasing and closing share one lock: Stop() can never shut down a number that is closed here
    // and already belongs to another socket.
    std::lock_guard lock(mutex_);
    openSockets_.erase(socket);
    close(socket);
}

}  // namespace http_test
