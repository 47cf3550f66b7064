#pragma once
// One client connection as a byte stream, plain or TLS. Sockets are non-blocking and every
// wait also watches the server's stop signal, so that stopping never hangs on a client.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

typedef struct ssl_ctx_st SSL_CTX;

namespace server {

enum class IoStatus { Done, PeerClosed, TimedOut, Stopped, Failed };

struct ReadResult {
    IoStatus status = IoStatus::Failed;
    std::size_t bytes = 0;
};

// Graceful ends TLS with close_notify; Abrupt just drops the connection, like a network fault.
enum class CloseMode { Graceful, Abrupt };

// Waits with no time limit (until the peer or the server ends the connection).
inline constexpr int kWaitForever = -1;

class Stream {
public:
    // Takes ownership of the socket; stopFd becomes readable when the server stops.
    Stream(int socket, int stopFd, int idleTimeoutMilliseconds);
    virtual ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Completes the TLS handshake, if any, by the deadline (and within the idle timeout between
    // the client's messages); on failure error says why, and TimedOut tells a slow client apart.
    virtual IoStatus Handshake(std::string& error, std::chrono::steady_clock::time_point deadline);
    // Reads what has arrived, waiting up to timeoutMilliseconds for something to.
    virtual ReadResult Read(char* buffer, std::size_t size, int timeoutMilliseconds) = 0;
    // Sends all of data; a client that takes nothing for the idle timeout is dropped.
    virtual IoStatus Write(std::string_view data) = 0;
    // Sends count bytes of an open file from offset in chunks; sent says how many went out.
    virtual IoStatus WriteFile(int fileDescriptor, std::uint64_t offset, std::uint64_t count, std::uint64_t& sent);
    // Ends the connection, reading off what the client still sends so that it sees our last bytes.
    virtual void Close(CloseMode mode);

    // The idle timeout the stream was made with.
    int IdleTimeoutMilliseconds() const { return idleTimeoutMilliseconds_; }
    // The idle timeout, cut short to what is left before the deadline (0 once it has passed).
    int TimeoutBefore(std::chrono::steady_clock::time_point deadline) const;

protected:
    enum class WaitResult { Ready, TimedOut, Stopped, Failed };
    // Waits for events on the socket, the stop signal, or the timeout.
    WaitResult Wait(short events, int timeoutMilliseconds) const;
    static IoStatus ToStatus(WaitResult result);
    // Half-closes and drains for a short while before the socket is closed.
    void LingeringClose();

    int socket_ = -1;
    int stopFd_ = -1;
    int idleTimeoutMilliseconds_ = 30000;
};

// A plain TCP stream (files go out with sendfile).
std::unique_ptr<Stream> MakePlainStream(int socket, int stopFd, int idleTimeoutMilliseconds);
// A TLS stream over the socket, made from the shared context; null if OpenSSL fails (the socket
// then stays the caller's to close).
std::unique_ptr<Stream> MakeTlsStream(SSL_CTX* context, int socket, int stopFd, int idleTimeoutMilliseconds);

}  // namespace server
