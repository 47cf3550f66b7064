/*
 * Runs a real nginx as a child process for tests that need a content server. Start fills in the
 * configuration template, spawns nginx on a port from FreePort and polls with PortAnswers until a
 * connection succeeds. The port is released before nginx binds it, so Start repeats the whole
 * sequence with another port when the child exits early. The process id is the shared state: it is
 * positive only while there is a child to signal and reap, which Stop and the destructor rely on.
 */
#pragma once
// nginx from the system's packages serving a folder with the operator's configuration
// (server/nginx/quillet-content.conf.in), on a free loopback port, in the foreground.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"

namespace quillet::testing {

// A port nobody listens on right now (nginx is given a port; it cannot pick one itself).
inline int FreePort() {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zero initialisation leaves sin_port at 0, which asks the kernel to choose a free port in
    // bind; getsockname then reads the choice back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

inline bool PortAnswers(int port) {
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool answered = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return answered;
}

// nginx in the foreground with the configuration of server/nginx, filled in for this folder.
class NginxServer {
public:
    ~NginxServer() { Stop(); }
    bool Start(const std::filesystem::path& root, const std::filesystem::path& prefix) {
        std::filesystem::create_directories(prefix);
        // QUILLET_SOURCE_DIR must be set, because getenv returns null otherwise; the test main
        // sets it before any test runs.
        const auto config = platform::ReadFile(std::filesystem::path(std::getenv("QUILLET_SOURCE_DIR")) / "server/nginx/quillet-content.conf.in");
        if (!config) {
            ADD_FAILURE() << "no nginx configuration in server/nginx";
            return false;
        }
        for (int attempt = 0; attempt < 5; ++attempt) {
            port_ = FreePort();
            // Starts from the untouched template each time, since the replacements below consume
            // the placeholders and the port changes per attempt.
            std::string text = *config;
            Replace(text, "@PREFIX@", prefix.string());
            Replace(text, "@ROOT@", root.string());
            Replace(text, "@HTTP_PORT@", std::to_string(port_));
            const std::filesystem::path file = prefix / "nginx.conf";
            if (!platform::WriteWholeFile(file, text)) return false;
            // "daemon off;" keeps nginx as the spawned process itself. As a daemon it would fork
            // and the first process would exit, leaving pid_ useless for waitpid and kill.
            std::vector<std::string> arguments{"nginx", "-p", prefix.string(), "-c", file.string(), "-g", "daemon off;"};
            // These pointers refer into the strings of arguments, which must stay unchanged until
            // the spawn call returns; the list must end with a null pointer.
            std::vector<char*> argv;
            for (auto& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            if (posix_spawnp(&pid_, "nginx", nullptr, nullptr, argv.data(), environ) != 0) {
                pid_ = -1;
                ADD_FAILURE() << "cannot start nginx";
                return false;
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline) {
                if (PortAnswers(port_)) return true;
                int status = 0;
                // With WNOHANG, waitpid returns 0 while nginx still runs and its id once it has
                // exited and been reaped.
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;  // another program took the port first: try another one
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            // Ends a child that ran until the deadline without answering; after an early exit pid_
            // is -1 and this does nothing.
            Stop();
        }
        ADD_FAILURE() << "nginx did not start; " << platform::ReadFile(prefix / "error.log").value_or("");
        return false;
    }
    void Stop() {
        // Makes repeated calls harmless, and matters for kill too: an id of 0 or -1 would signal a
        // whole group of processes.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGQUIT);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    int port() const { return port_; }

private:
    static void Replace(std::string& text, const std::string& from, const std::string& to) {
        // The search resumes after the inserted text, so a replacement that contains the
        // placeholder cannot loop forever.
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace quillet::testing
