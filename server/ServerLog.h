#pragma once
// The server's log: one timestamped line per request or refusal, to stderr and optionally a file.
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace server {

class ServerLog {
public:
    ServerLog() = default;
    ~ServerLog();
    ServerLog(const ServerLog&) = delete;
    ServerLog& operator=(const ServerLog&) = delete;

    // Also appends to the file from now on; returns a message when it cannot be opened.
    std::string OpenFile(const std::string& path);
    // Writes one line (safe from any thread); the line must already be printable.
    void Write(std::string_view line);

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
};

}  // namespace server
