#pragma once
// Helpers for the content server tests: a scratch folder, the real server binary started as a
// child process, and small raw-socket HTTP and OpenSSL HTTPS clients.
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

extern char** environ;

namespace server::testing {

// A generous bound on any wait, so that a broken server fails a test instead of hanging it.
inline constexpr int kSafetyMilliseconds = 10000;

// --- Files --------------------------------------------------------------------------------

// The folder of the built programs: QUILLET_BIN_DIR, or where this test binary lives.
inline std::filesystem::path BinaryDirectory() {
    if (const char* directory = std::getenv("QUILLET_BIN_DIR"); directory != nullptr && *directory != '\0')
        return directory;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}
inline std::string ServerBinary() { return (BinaryDirectory() / "quillet-content-server").string(); }
inline std::string CertificateFile() { return (BinaryDirectory().parent_path() / "certs" / "server.crt").string(); }
inline std::string KeyFile() { return (BinaryDirectory().parent_path() / "certs" / "server.key").string(); }

inline void WriteWholeFile(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Bytes that differ from position to position, so that a wrong offset shows.
inline std::string PatternBytes(std::size_t size, std::uint32_t seed = 1) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// A fresh folder under the system temporary directory, removed with everything in it afterwards.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillet-server-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create a temporary directory";
        path_ = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// --- The server process -------------------------------------------------------------------

struct ProcessEnd {
    int exitCode = -1;        // -1 when it did not exit by itself (killed by a signal or by us)
    std::string laterStdout;  // what came on stdout after the ports line
};

// Reads the pipe until it closes, for up to the safety bound.
inline bool ReadUntilClosed(int pipe, std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSafetyMilliseconds);
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd watched{pipe, POLLIN, 0};
        if (poll(&watched, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[4096];
        ssize_t got = read(pipe, chunk, sizeof chunk);
        if (got == 0) return true;
        if (got < 0) return false;
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

// The server binary run as a child; stdout comes through a pipe, stderr goes to a file.
class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (stdout_ >= 0) close(stdout_);
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts the binary with the arguments; stderr is written to stderrFile.
    bool Spawn(const std::vector<std::string>& arguments, const std::filesystem::path& stderrFile) {
        int pipes[2];
        if (pipe2(pipes, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipes[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::string binary = ServerBinary();
        std::vector<char*> argv{binary.data()};
        std::vector<std::string> copies = arguments;
        for (auto& argument : copies) argv.push_back(argument.data());
        argv.push_back(nullptr);
        int failed = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipes[1]);
        stdout_ = pipes[0];
        if (failed != 0) {
            pid_ = -1;
            ADD_FAILURE() << "cannot start " << binary;
            return false;
        }
        return true;
    }

    // Starts the server and reads its ports line; false (with a test failure) if it does not come.
    bool Start(const std::vector<std::string>& arguments, const std::filesystem::path& stderrFile) {
        if (!Spawn(arguments, stderrFile)) return false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSafetyMilliseconds);
        while (firstLine_.find('\n') == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd watched{stdout_, POLLIN, 0};
            char byte = 0;
            // One byte at a time: anything after the line belongs to laterStdout.
            if (left.count() <= 0 || poll(&watched, 1, static_cast<int>(left.count())) <= 0 || read(stdout_, &byte, 1) != 1) {
                ADD_FAILURE() << "the server printed no ports line; stderr:\n" << platform::ReadFile(stderrFile).value_or("");
                return false;
            }
            firstLine_.push_back(byte);
        }
        firstLine_.pop_back();
        unsigned http = 0;
        char https[16] = {};
        if (std::sscanf(firstLine_.c_str(), "http %u https %15s", &http, https) != 2) {
            ADD_FAILURE() << "unexpected ports line '" << firstLine_ << "'";
            return false;
        }
        httpPort_ = static_cast<std::uint16_t>(http);
        httpsPort_ = std::string(https) == "off" ? 0 : static_cast<std::uint16_t>(std::atoi(https));
        return true;
    }

    // Waits for the process to end by itself (closing stdout), killing it after the safety bound.
    ProcessEnd Wait() {
        ProcessEnd end;
        bool closed = ReadUntilClosed(stdout_, end.laterStdout);
        if (!closed) {
            ADD_FAILURE() << "the server did not exit in time";
            kill(pid_, SIGKILL);
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        if (closed && WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
        return end;
    }

    // Sends the signal and waits for the process to end.
    ProcessEnd Stop(int signal = SIGTERM) {
        if (pid_ <= 0) return {};
        kill(pid_, signal);
        return Wait();
    }

    bool Running() const { return pid_ > 0; }
    const std::string& FirstLine() const { return firstLine_; }
    std::uint16_t HttpPort() const { return httpPort_; }
    std::uint16_t HttpsPort() const { return httpsPort_; }

private:
    pid_t pid_ = -1;
    int stdout_ = -1;
    std::string firstLine_;
    std::uint16_t httpPort_ = 0;
    std::uint16_t httpsPort_ = 0;
};

// --- Clients ------------------------------------------------------------------------------

struct Response {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    bool complete = false;  // the whole announced body arrived

    // The value of a header, empty if it was not sent.
    std::string Header(const std::string& lowerCaseName) const {
        auto found = headers.find(lowerCaseName);
        return found == headers.end() ? std::string() : found->second;
    }
    bool HasHeader(const std::string& lowerCaseName) const { return headers.contains(lowerCaseName); }
};

enum class Body { Expected, None };

// A request with a Host header and any extra header lines ("Name: value\r\n").
inline std::string RequestFor(std::string_view method, std::string_view target, std::string_view extraHeaders = {}) {
    std::string text;
    text.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    text.append(extraHeaders).append("\r\n");
    return text;
}

// One client connection; responses are read with their heads parsed, bodies by Content-Length.
class Connection {
public:
    virtual ~Connection() {
        if (socket_ >= 0) close(socket_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects to 127.0.0.1:port with the safety bound on every receive; a receive buffer in
    // bytes (0: the system's) keeps a client that reads slowly from piling up data in the kernel.
    static std::unique_ptr<Connection> Plain(std::uint16_t port, int receiveBufferBytes = 0) {
        int socket = ConnectTo(port, receiveBufferBytes);
        if (socket < 0) return nullptr;
        return std::unique_ptr<Connection>(new Connection(socket));
    }

    bool Connected() const { return socket_ >= 0; }

    // Sends raw bytes.
    bool Send(std::string_view data) {
        while (!data.empty()) {
            long sent = SendSome(data.data(), data.size());
            if (sent <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // Reads one response; bodies of HEAD answers are not expected.
    Response ReadResponse(Body body = Body::Expected) {
        Response response;
        std::size_t headEnd = 0;
        while ((headEnd = pending_.find("\r\n\r\n")) == std::string::npos)
            if (!Fill()) return response;
        std::string head = pending_.substr(0, headEnd);
        pending_.erase(0, headEnd + 4);
        std::size_t lineEnd = head.find("\r\n");
        std::string statusLine = head.substr(0, lineEnd);
        if (statusLine.size() < 12 || !statusLine.starts_with("HTTP/1.1 ")) return response;
        response.status = std::atoi(statusLine.c_str() + 9);
        while (lineEnd != std::string::npos) {
            std::size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::size_t valueStart = line.find_first_not_of(' ', colon + 1);
            response.headers[name] = valueStart == std::string::npos ? "" : line.substr(valueStart);
        }
        if (body == Body::None) {
            response.complete = true;
            return response;
        }
        std::size_t length = static_cast<std::size_t>(std::strtoull(response.Header("content-length").c_str(), nullptr, 10));
        while (pending_.size() < length)
            if (!Fill()) break;
        std::size_t taken = std::min(length, pending_.size());
        response.body = pending_.substr(0, taken);
        pending_.erase(0, taken);
        response.complete = taken == length;
        return response;
    }

    // Up to atMost bytes that follow what was read so far: what is already here, else one receive.
    // Empty when the connection ended or the safety bound passed.
    std::string ReadSome(std::size_t atMost) {
        if (pending_.empty() && !Fill()) return {};
        std::string taken = pending_.substr(0, std::min(atMost, pending_.size()));
        pending_.erase(0, taken.size());
        return taken;
    }

    // True when the server closes the connection (within the safety bound) without sending more.
    bool ClosedByServer() {
        if (!pending_.empty()) return false;
        char byte = 0;
        return ReceiveSome(&byte, 1) == 0;
    }

    // True when nothing at all (no byte, no close) arrives for that long.
    bool SilentFor(int milliseconds) {
        if (!pending_.empty()) return false;
        pollfd watched{socket_, POLLIN, 0};
        return poll(&watched, 1, milliseconds) == 0;
    }

protected:
    explicit Connection(int socket) : socket_(socket) {}

    static int ConnectTo(std::uint16_t port, int receiveBufferBytes = 0) {
        int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0) return -1;
        // Set before connecting, so that the window the server sees is small from the start.
        if (receiveBufferBytes > 0) setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &receiveBufferBytes, sizeof receiveBufferBytes);
        timeval bound{kSafetyMilliseconds / 1000, 0};
        setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(socket);
            return -1;
        }
        return socket;
    }

    // One receive: bytes, 0 for an orderly close, negative for an error or the safety bound.
    virtual long ReceiveSome(char* buffer, std::size_t size) { return recv(socket_, buffer, size, 0); }
    virtual long SendSome(const char* data, std::size_t size) { return send(socket_, data, size, MSG_NOSIGNAL); }

    bool Fill() {
        char chunk[65536];
        long got = ReceiveSome(chunk, sizeof chunk);
        if (got <= 0) return false;
        pending_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    int socket_ = -1;
    std::string pending_;
};

// How the client checks the certificate's name.
enum class NameCheck { IpAddress, HostName };

// A TLS client that trusts only the given certificate and verifies the server's name.
class TlsConnection final : public Connection {
public:
    ~TlsConnection() override {
        if (ssl_ != nullptr) SSL_free(ssl_);
        if (context_ != nullptr) SSL_CTX_free(context_);
    }

    // Connects and completes the handshake; null (with verifyError filled) when that fails.
    static std::unique_ptr<TlsConnection> Open(std::uint16_t port, const std::string& trustedCertificate, NameCheck check,
                                               const std::string& name, std::string& error, int receiveBufferBytes = 0) {
        int socket = ConnectTo(port, receiveBufferBytes);
        if (socket < 0) {
            error = "cannot connect";
            return nullptr;
        }
        std::unique_ptr<TlsConnection> connection(new TlsConnection(socket));
        connection->context_ = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_min_proto_version(connection->context_, TLS1_2_VERSION);
        if (SSL_CTX_load_verify_locations(connection->context_, trustedCertificate.c_str(), nullptr) != 1) {
            error = "cannot load " + trustedCertificate;
            return nullptr;
        }
        SSL_CTX_set_verify(connection->context_, SSL_VERIFY_PEER, nullptr);
        connection->ssl_ = SSL_new(connection->context_);
        SSL_set_fd(connection->ssl_, socket);
        if (check == NameCheck::HostName) {
            SSL_set_tlsext_host_name(connection->ssl_, name.c_str());
            SSL_set1_host(connection->ssl_, name.c_str());
        } else {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(connection->ssl_), name.c_str());
        }
        if (SSL_connect(connection->ssl_) != 1) {
            long verify = SSL_get_verify_result(connection->ssl_);
            error = verify != X509_V_OK ? X509_verify_cert_error_string(verify) : "handshake failed";
            ERR_clear_error();
            return nullptr;
        }
        return connection;
    }

    // The negotiated protocol version, e.g. "TLSv1.3".
    std::string Version() const { return SSL_get_version(ssl_); }

private:
    explicit TlsConnection(int socket) : Connection(socket) {}

    long ReceiveSome(char* buffer, std::size_t size) override {
        std::size_t got = 0;
        if (SSL_read_ex(ssl_, buffer, size, &got) == 1) return static_cast<long>(got);
        int reason = SSL_get_error(ssl_, 0);
        ERR_clear_error();
        return reason == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    }
    long SendSome(const char* data, std::size_t size) override {
        std::size_t sent = 0;
        if (SSL_write_ex(ssl_, data, size, &sent) == 1) return static_cast<long>(sent);
        ERR_clear_error();
        return -1;
    }

    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
};

// --- Fixture ------------------------------------------------------------------------------

// A scratch folder with root/ inside (what is served) and room next to it for files that
// must never be served; the server is started per test with the arguments it needs.
class ServerTest : public ::testing::Test {
protected:
    // OpenSSL writes with write(), not send(MSG_NOSIGNAL): a TLS client writing to a connection
    // the server has closed must see an error instead of the test dying of SIGPIPE.
    ServerTest() { signal(SIGPIPE, SIG_IGN); }

    void TearDown() override {
        if (server_.Running()) {
            ProcessEnd end = server_.Stop();
            EXPECT_EQ(end.exitCode, 0) << "stderr:\n" << Log();
            EXPECT_EQ(end.laterStdout, "") << "stdout carries only the ports line";
        }
    }

    std::filesystem::path Root() const { return scratch_.path() / "root"; }
    std::filesystem::path Outside() const { return scratch_.path(); }
    std::filesystem::path StderrFile() const { return scratch_.path() / "stderr.log"; }

    // Writes a file below the root.
    void Put(const std::string& relativePath, std::string_view content) { WriteWholeFile(Root() / relativePath, content); }

    // Starts the server on free ports, serving Root(), with the extra arguments.
    void StartServer(std::vector<std::string> extraArguments = {}) {
        std::filesystem::create_directories(Root());
        std::vector<std::string> arguments{"--root", Root().string()};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        ASSERT_TRUE(server_.Start(arguments, StderrFile()));
    }
    // Starts it with HTTPS on as well, using the certificate made at configure time.
    void StartServerWithTls(std::vector<std::string> extraArguments = {}) {
        extraArguments.insert(extraArguments.end(), {"--cert", CertificateFile(), "--key", KeyFile()});
        StartServer(std::move(extraArguments));
    }
    // Stops the server and expects a clean exit; then the log is complete.
    void StopServer() {
        ProcessEnd end = server_.Stop();
        EXPECT_EQ(end.exitCode, 0);
    }

    std::unique_ptr<Connection> Connect() {
        auto connection = Connection::Plain(server_.HttpPort());
        EXPECT_NE(connection, nullptr) << "cannot connect to the server";
        return connection;
    }
    // One request on a fresh connection.
    Response Fetch(const std::string& request, Body body = Body::Expected) {
        auto connection = Connect();
        if (connection == nullptr || !connection->Send(request)) return {};
        return connection->ReadResponse(body);
    }
    Response Get(const std::string& target, const std::string& extraHeaders = {}) {
        return Fetch(RequestFor("GET", target, extraHeaders));
    }

    // A verified TLS connection to the HTTPS port (the server must have been started with TLS).
    std::unique_ptr<TlsConnection> ConnectTls(int receiveBufferBytes = 0) {
        std::string error;
        auto connection = TlsConnection::Open(server_.HttpsPort(), CertificateFile(), NameCheck::IpAddress, "127.0.0.1",
                                              error, receiveBufferBytes);
        EXPECT_NE(connection, nullptr) << error;
        return connection;
    }
    // One GET on a fresh TLS connection.
    Response GetTls(const std::string& target) {
        auto connection = ConnectTls();
        if (connection == nullptr || !connection->Send(RequestFor("GET", target))) return {};
        return connection->ReadResponse();
    }

    // Everything the server wrote to stderr so far.
    std::string Log() const { return platform::ReadFile(StderrFile()).value_or(""); }

    TemporaryDirectory scratch_;
    ServerProcess server_;
};

}  // namespace server::testing
