#pragma once
// Helpers shared by the settings tests: a scratch folder per test and a log recorder.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/Files.h"
#include "platform/settings/SettingsStore.h"

namespace platform::testing {

// A fresh folder under the system temporary directory, removed with everything in it afterwards.
class TemporaryDirectory {
public:
    TemporaryDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillet-settings-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create a temporary directory";
        path_ = pattern;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Records everything the store logs, for checks on warnings and errors.
struct LogRecorder {
    std::vector<std::pair<settings_log::LogLevel, std::string>> entries;

    SettingsLogCallback Callback() {
        return [this](settings_log::LogLevel level, const std::string& message) { entries.emplace_back(level, message); };
    }
    // Messages logged at `level`.
    std::vector<std::string> At(settings_log::LogLevel level) const {
        std::vector<std::string> messages;
        for (const auto& [entryLevel, message] : entries)
            if (entryLevel == level) messages.push_back(message);
        return messages;
    }
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace platform::testing
