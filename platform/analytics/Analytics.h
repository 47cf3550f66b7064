#pragma once
// Analytics client: named events, each appended as one JSON line (time and name) to a
// file in the data folder, and kept in memory for automation and tests.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class Analytics {
public:
    // Opens (appending) the events file; an empty path keeps events in memory only.
    // Returns false with *error when the file cannot be opened (events are still kept in memory).
    bool Open(const std::string& filePath, std::string* error);
    // Records an event; the file write is best effort and never throws.
    void LogEvent(const std::string& name);
    // Every event of this run, in order.
    std::vector<std::string> Events() const;
    // Checks that events can be stored and answers "available" or another status text.
    // The callback may run on another thread; here it runs before the call returns.
    void CheckAndFixDependencies(const std::function<void(const std::string& status)>& done);
    const std::string& filePath() const { return path_; }

private:
    mutable std::mutex mutex_;
    std::string path_;
    bool fileOk_ = true;
    std::vector<std::string> events_;
};

}  // namespace platform
