/*
 * Keeps named events in memory and, when a path is set, appends each one to a file as a JSON line.
 * Opening, logging and checking share the path and a flag telling whether the file could be
 * opened, under one mutex.
 */
#include "platform/analytics/Analytics.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

#include <nlohmann/json.hpp>

namespace platform {
namespace {

std::string UtcTimestamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    // Keeps the part below a whole second: 5123 ms gives 123.
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
    return text;
}

}  // namespace

bool Analytics::Open(const std::string& filePath, std::string* error) {
    std::lock_guard lock(mutex_);
    // Stored even if the probe fails, so later events still try the file.
    path_ = filePath;
    if (path_.empty()) return true;
    std::ofstream probe(path_, std::ios::app);
    fileOk_ = static_cast<bool>(probe);
    if (!fileOk_ && error) *error = "cannot open analytics file " + path_;
    return fileOk_;
}

void Analytics::LogEvent(const std::string& name) {
    std::lock_guard lock(mutex_);
    // Added before any file work, so a failed write cannot lose it from memory.
    events_.push_back(name);
    if (path_.empty()) return;
    std::ofstream out(path_, std::ios::app);
    if (!out) {
        fileOk_ = false;
        return;
    }
    out << nlohmann::json{{"time", UtcTimestamp()}, {"name", name}}.dump() << '\n';
}

std::vector<std::string> Analytics::Events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void Analytics::CheckAndFixDependencies(const std::function<void(const std::string&)>& done) {
    std::string status = "available";
    {
        std::lock_guard lock(mutex_);
        if (!path_.empty()) {
            std::ofstream probe(path_, std::ios::app);
            // Probing again lets an earlier failure turn back into "available".
            fileOk_ = static_cast<bool>(probe);
        }
        if (!fileOk_) status = "unavailable: cannot write " + path_;
    }
    // Runs with the mutex released, so the callback may log events itself.
    if (done) done(status);
}

}  // namespace platform
