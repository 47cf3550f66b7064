/*
 * Sends each message as one timestamped line to stderr and, once a file has been opened, to that
 * file too. The mutex guards the file pointer and keeps lines from different threads whole. The
 * destructor takes no lock, so all writers must be done by then.
 */
#include "server/ServerLog.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace server {
namespace {

std::string Timestamp() {
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm parts{};
    // gmtime_r fills the local struct, so threads can build timestamps at once without the lock.
    gmtime_r(&seconds, &parts);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(milliseconds));
    return text;
}

}  // namespace

ServerLog::~ServerLog() {
    if (file_ != nullptr) std::fclose(file_);
}

std::string ServerLog::OpenFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "a");
    // On failure a log file opened earlier stays in use.
    if (file == nullptr) return "cannot open the log file " + path + ": " + std::strerror(errno);
    std::lock_guard lock(mutex_);
    if (file_ != nullptr) std::fclose(file_);
    file_ = file;
    return {};
}

void ServerLog::Write(std::string_view message) {
    // Built before locking to keep the lock short, so neighbouring lines can be slightly out of
    // time order.
    std::string line = Timestamp() + " " + std::string(message) + "\n";
    std::lock_guard lock(mutex_);
    // Flushed per line: tests and people read the log while the server runs.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    if (file_ != nullptr) {
        std::fwrite(line.data(), 1, line.size(), file_);
        std::fflush(file_);
    }
}

}  // namespace server
