/*
 * Moves bytes between one non-blocking client socket and the server, either directly or through
 * OpenSSL. Both stream classes follow one pattern: try the operation, and only when it would block
 * call Wait, which polls the socket together with the stop descriptor, then try again. ToStatus
 * turns an unsuccessful wait into the status the caller receives. A TLS stream needs Handshake
 * before it carries data, and its broken_ flag passes a fatal failure on to Close. The socket is
 * closed once, by LingeringClose or else by the destructor.
 */
#include "server/Stream.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <errno.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "server/Tls.h"

namespace server {
namespace {

// The most one sendfile call is asked for: a 2.5 MiB range takes at least three calls.
constexpr std::size_t kFileChunk = 1024 * 1024;
// Also caps the heap buffer that Stream::WriteFile allocates for a transfer.
constexpr std::size_t kTlsFileChunk = 64 * 1024;
// How long a closing connection keeps reading what the client still sends.
constexpr int kLingerMilliseconds = 2000;

class PlainStream final : public Stream {
public:
    using Stream::Stream;

    // Waits only after recv has found nothing, so bytes already queued come back at once whatever
    // the timeout. Done carries at least one byte but may carry fewer than size.
    ReadResult Read(char* buffer, std::size_t size, int timeoutMilliseconds) override {
        while (true) {
            ssize_t received = ::recv(socket_, buffer, size, 0);
            if (received > 0) return {IoStatus::Done, static_cast<std::size_t>(received)};
            if (received == 0) return {IoStatus::PeerClosed, 0};
            if (errno == EINTR) continue;
            // A reset gets the same status as an orderly end of stream, so callers need not tell
            // the two apart.
            if (errno == ECONNRESET) return {IoStatus::PeerClosed, 0};
            if (errno != EAGAIN && errno != EWOULDBLOCK) return {IoStatus::Failed, 0};
            WaitResult waited = Wait(POLLIN, timeoutMilliseconds);
            if (waited != WaitResult::Ready) return {ToStatus(waited), 0};
        }
    }

    IoStatus Write(std::string_view data) override {
        while (!data.empty()) {
            // The kernel may take only part: if it accepts 4000 of 10000 bytes, the loop goes on
            // with the remaining 6000. MSG_NOSIGNAL turns a vanished peer into an error return
            // instead of a SIGPIPE.
            ssize_t written = ::send(socket_, data.data(), data.size(), MSG_NOSIGNAL);
            if (written > 0) {
                data.remove_prefix(static_cast<std::size_t>(written));
                continue;
            }
            if (written < 0 && errno == EINTR) continue;
            if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // Each wait gets the full idle timeout again, so it limits one stall and not the
                // whole transfer.
                WaitResult waited = Wait(POLLOUT, idleTimeoutMilliseconds_);
                if (waited != WaitResult::Ready) return ToStatus(waited);
                continue;
            }
            return IoStatus::Failed;
        }
        return IoStatus::Done;
    }

    IoStatus WriteFile(int fileDescriptor, std::uint64_t offset, std::uint64_t count, std::uint64_t& sent) override {
        sent = 0;
        off_t position = static_cast<off_t>(offset);
        while (sent < count) {
            auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(count - sent, kFileChunk));
            // sendfile advances position by what it sent, so a retry resumes at the right byte,
            // and the descriptor's own file offset stays untouched.
            ssize_t written = ::sendfile(socket_, fileDescriptor, &position, chunk);
            if (written > 0) {
                sent += static_cast<std::uint64_t>(written);
                continue;
            }
            // The file got shorter than we announced: nothing honest is left to send.
            if (written == 0) return IoStatus::Failed;
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                WaitResult waited = Wait(POLLOUT, idleTimeoutMilliseconds_);
                if (waited != WaitResult::Ready) return ToStatus(waited);
                continue;
            }
            return IoStatus::Failed;
        }
        return IoStatus::Done;
    }
};

class TlsStream final : public Stream {
public:
    TlsStream(SSL* ssl, int socket, int stopFd, int idleTimeoutMilliseconds)
        : Stream(socket, stopFd, idleTimeoutMilliseconds), ssl_(ssl) {}
    // Runs before the base destructor, while the socket is still open. SSL_set_fd does not hand
    // over the descriptor, so freeing the session leaves closing it to Stream.
    ~TlsStream() override { SSL_free(ssl_); }

    IoStatus Handshake(std::string& error, std::chrono::steady_clock::time_point deadline) override {
        while (true) {
            // SSL_get_error also looks at this thread's error queue; an entry left by another
            // connection could make a mere would-block look fatal. The operations below clear it
            // for the same reason.
            ERR_clear_error();
            int result = SSL_accept(ssl_);
            if (result == 1) return IoStatus::Done;
            int reason = SSL_get_error(ssl_, result);
            IoStatus status = IoStatus::Failed;
            if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
                // Worked out anew each round, so a client that trickles its messages cannot
                // stretch the handshake past the deadline.
                int timeout = TimeoutBefore(deadline);
                WaitResult waited = timeout == 0 ? WaitResult::TimedOut
                                                 : Wait(reason == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, timeout);
                if (waited == WaitResult::Ready) continue;
                status = ToStatus(waited);
                error = waited == WaitResult::TimedOut ? "client too slow" : "stopped during the handshake";
            } else if (reason == SSL_ERROR_SYSCALL || reason == SSL_ERROR_ZERO_RETURN) {
                status = IoStatus::PeerClosed;
                error = "client went away";
                ERR_clear_error();
            } else {
                error = TakeTlsErrors();
            }
            // Failures of the handshake all pass here, which keeps Close from sending close_notify
            // on a session that was never established.
            broken_ = true;
            return status;
        }
    }

    ReadResult Read(char* buffer, std::size_t size, int timeoutMilliseconds) override {
        while (true) {
            ERR_clear_error();
            std::size_t received = 0;
            if (SSL_read_ex(ssl_, buffer, size, &received) == 1) return {IoStatus::Done, received};
            int reason = SSL_get_error(ssl_, 0);
            // Reading can require a write and the reverse, for instance during a TLS 1.3 key
            // update, so OpenSSL's answer picks the poll direction, not the method's name.
            if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
                WaitResult waited = Wait(reason == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, timeoutMilliseconds);
                if (waited != WaitResult::Ready) return {ToStatus(waited), 0};
                continue;
            }
            // broken_ stays false here: the peer ended its side in order, and a graceful Close may
            // still send our close_notify.
            if (reason == SSL_ERROR_ZERO_RETURN) return {IoStatus::PeerClosed, 0};
            broken_ = true;
            ERR_clear_error();
            return {reason == SSL_ERROR_SYSCALL ? IoStatus::PeerClosed : IoStatus::Failed, 0};
        }
    }

    IoStatus Write(std::string_view data) override {
        while (!data.empty()) {
            ERR_clear_error();
            std::size_t written = 0;
            if (SSL_write_ex(ssl_, data.data(), data.size(), &written) == 1) {
                data.remove_prefix(written);
                continue;
            }
            int reason = SSL_get_error(ssl_, 0);
            if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
                // OpenSSL wants the very same buffer again once the socket is ready.
                WaitResult waited = Wait(reason == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, idleTimeoutMilliseconds_);
                if (waited != WaitResult::Ready) return ToStatus(waited);
                continue;
            }
            broken_ = true;
            ERR_clear_error();
            return IoStatus::Failed;
        }
        return IoStatus::Done;
    }

    void Close(CloseMode mode) override {
        // close_notify is only sent on a healthy connection and never waited for.
        if (mode == CloseMode::Graceful && !broken_) {
            ERR_clear_error();
            // Called once, so it sends our alert without waiting for the peer's; the result is
            // ignored because the lingering close follows either way.
            SSL_shutdown(ssl_);
            ERR_clear_error();
        }
        LingeringClose();
    }

private:
    SSL* ssl_ = nullptr;
    bool broken_ = false;
};

}  // namespace

Stream::Stream(int socket, int stopFd, int idleTimeoutMilliseconds)
    : socket_(socket), stopFd_(stopFd), idleTimeoutMilliseconds_(idleTimeoutMilliseconds) {}

Stream::~Stream() {
    if (socket_ >= 0) ::close(socket_);
}

// Plain connections have nothing to negotiate, so callers can run Handshake on either kind.
IoStatus Stream::Handshake(std::string&, std::chrono::steady_clock::time_point) { return IoStatus::Done; }

// The version for streams that must encrypt in user space: it reads a chunk and passes it to the
// virtual Write. For 150 KiB the chunks are at most 64, 64 and 22 KiB; a count of 0 sends nothing
// and returns Done.
IoStatus Stream::WriteFile(int fileDescriptor, std::uint64_t offset, std::uint64_t count, std::uint64_t& sent) {
    sent = 0;
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(count, kTlsFileChunk)));
    while (sent < count) {
        auto want = static_cast<std::size_t>(std::min<std::uint64_t>(count - sent, buffer.size()));
        // pread takes an explicit position, so the descriptor's shared offset is neither used nor
        // moved, and a short read simply makes the next round start further on.
        ssize_t got = ::pread(fileDescriptor, buffer.data(), want, static_cast<off_t>(offset + sent));
        if (got < 0 && errno == EINTR) continue;
        // A read error or a file that got shorter: stop rather than send wrong bytes.
        if (got <= 0) return IoStatus::Failed;
        IoStatus status = Write(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        if (status != IoStatus::Done) return status;
        // Counted only once Write has taken the whole chunk.
        sent += static_cast<std::uint64_t>(got);
    }
    return IoStatus::Done;
}

void Stream::Close(CloseMode) { LingeringClose(); }

void Stream::LingeringClose() {
    if (socket_ < 0) return;
    // Closing with unread input would reset the connection and could destroy the response
    // the client has not read yet; half-close and read off what is still coming instead.
    ::shutdown(socket_, SHUT_WR);
    // One deadline covers the entire drain, so a client that keeps sending cannot hold the
    // connection open by restarting the timeout.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLingerMilliseconds);
    char scratch[4096];
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        // A stop signal ends the drain early too, since Wait then returns Stopped.
        if (Wait(POLLIN, static_cast<int>(left.count())) != WaitResult::Ready) break;
        ssize_t received = ::recv(socket_, scratch, sizeof scratch, 0);
        if (received == 0) break;
        if (received < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) break;
    }
    ::close(socket_);
    // Marks the socket as gone, so the destructor does not close a descriptor number that may
    // already belong to another connection.
    socket_ = -1;
}

Stream::WaitResult Stream::Wait(short events, int timeoutMilliseconds) const {
    // The stop descriptor is only polled, never read, so it stays readable for the other
    // connections watching it. A negative timeout makes poll wait without limit.
    pollfd watched[2] = {{socket_, events, 0}, {stopFd_, POLLIN, 0}};
    while (true) {
        int ready = ::poll(watched, 2, timeoutMilliseconds);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return WaitResult::Failed;
        }
        if (ready == 0) return WaitResult::TimedOut;
        // Checked before the socket, so stopping wins even when client data is ready at the same
        // moment.
        if (watched[1].revents != 0) return WaitResult::Stopped;
        // Errors and hang-ups count as ready: the next call on the socket reports them.
        if (watched[0].revents != 0) return WaitResult::Ready;
    }
}

int Stream::TimeoutBefore(std::chrono::steady_clock::time_point deadline) const {
    // Rounds up, so 0.4 ms left gives 1 and not 0, which callers take to mean that the deadline
    // has passed. With 12000 ms left and an idle timeout of 30000 the result is 12000.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return 0;
    return static_cast<int>(std::min<long long>(left, idleTimeoutMilliseconds_));
}

IoStatus Stream::ToStatus(WaitResult result) {
    switch (result) {
        case WaitResult::Ready: return IoStatus::Done;
        case WaitResult::TimedOut: return IoStatus::TimedOut;
        case WaitResult::Stopped: return IoStatus::Stopped;
        case WaitResult::Failed: return IoStatus::Failed;
    }
    return IoStatus::Failed;
}

std::unique_ptr<Stream> MakePlainStream(int socket, int stopFd, int idleTimeoutMilliseconds) {
    return std::make_unique<PlainStream>(socket, stopFd, idleTimeoutMilliseconds);
}

std::unique_ptr<Stream> MakeTlsStream(SSL_CTX* context, int socket, int stopFd, int idleTimeoutMilliseconds) {
    SSL* ssl = SSL_new(context);
    if (ssl == nullptr || SSL_set_fd(ssl, socket) != 1) {
        // Accepts null, so one branch serves both failures. The queue is then cleared so that the
        // errors do not surface in a later call on this thread.
        SSL_free(ssl);
        ERR_clear_error();
        return nullptr;
    }
    return std::make_unique<TlsStream>(ssl, socket, stopFd, idleTimeoutMilliseconds);
}

}  // namespace server
