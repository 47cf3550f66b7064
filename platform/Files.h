// Whole-file reading, shared by every layer and by the tests. Header-only, so that programs
// that link none of the platform libraries (the content server's tests, the scenario runner)
// can use it too.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// --- Reading ------------------------------------------------------------------

// The file's bytes exactly as stored (binary, NUL bytes kept; an empty file gives ""), or
// nothing when it cannot be opened or read through to its end. Then `error`, when given,
// holds the system's reason ("No such file or directory", "Is a directory", ...).
inline std::optional<std::string> ReadFile(const std::filesystem::path& path, std::string* error = nullptr) {
    const auto fail = [error](int code) -> std::optional<std::string> {
        if (error) *error = std::strerror(code);
        return std::nullopt;
    };
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return fail(errno);
    std::string contents;
    char buffer[64 * 1024];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) contents.append(buffer, count);
    // A directory opens on Linux; only the read says what it is.
    const int readError = std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(file);
    if (readError != 0) return fail(readError);
    return contents;
}

}  // namespace platform
