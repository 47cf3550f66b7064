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
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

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

// --- Writing ------------------------------------------------------------------

// Creates or replaces `path` with exactly `bytes`, so that the file holds either its old
// contents or all of the new ones, never a part: the bytes go to a temporary file in the same
// folder, are flushed to the disk, and the temporary file is then renamed over `path`. The
// folder must exist. False (the old file untouched, no temporary file left) with the system's
// reason in `error` when any step fails.
inline bool WriteFileReplacing(const std::filesystem::path& path, std::string_view bytes, std::string* error = nullptr) {
    std::string temporary = path.string() + ".XXXXXX";
    const auto fail = [&](int code, bool made) {
        if (made) ::unlink(temporary.c_str());
        if (error) *error = std::strerror(code);
        return false;
    };
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) return fail(errno, false);
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            const int code = count < 0 ? errno : EIO;
            ::close(descriptor);
            return fail(code, true);
        }
        written += static_cast<size_t>(count);
    }
    // mkstemp makes the file private to the user, which suits the app's own folder.
    if (::fsync(descriptor) != 0) {
        const int code = errno;
        ::close(descriptor);
        return fail(code, true);
    }
    if (::close(descriptor) != 0) return fail(errno, true);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno, true);
    return true;
}

}  // namespace platform
