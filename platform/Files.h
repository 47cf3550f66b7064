// Whole-file reading and writing, shared by every layer and by the tests. Header-only, so
// that programs that link none of the platform libraries (the content server's tests, the
// scenario runner) can use it too.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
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

// --- Reading what a person names --------------------------------------------------

// Like ReadFile, for a path someone typed (a script, a configuration, a certificate): only a
// regular file of at most `maxBytes` is read. A FIFO or a device is refused with "not a
// regular file" before a byte of it is read (opening a FIFO does not wait for a writer, and
// /dev/zero would never end), a folder with "Is a directory", a bigger file with "larger than
// 4 MB" (the limit in MB, KB or bytes, whichever is whole). Other reasons are the system's.
inline std::optional<std::string> ReadRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                                                  std::string* error = nullptr);

// Nothing when `path` opens for reading as a regular file, else the reason, as above.
inline std::optional<std::string> RegularFileProblem(const std::filesystem::path& path);

namespace detail {

// "4 MB", "64 KB", "100 bytes".
inline std::string SizeText(std::size_t bytes) {
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KB";
    return std::to_string(bytes) + " bytes";
}

// Closes the descriptor however the read ends.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

// Opens `path` for reading if it is a regular file; the checks look at the opened file, so a
// path swapped in between cannot slip past them. Else -1 with *reason.
inline int OpenRegularFile(const std::filesystem::path& path, struct stat* status, std::string* reason) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        *reason = std::strerror(errno);
        return -1;
    }
    const auto refuse = [&](const std::string& why) {
        ::close(descriptor);
        *reason = why;
        return -1;
    };
    if (::fstat(descriptor, status) != 0) return refuse(std::strerror(errno));
    if (S_ISDIR(status->st_mode)) return refuse(std::strerror(EISDIR));
    if (!S_ISREG(status->st_mode)) return refuse("not a regular file");
    return descriptor;
}

}  // namespace detail

inline std::optional<std::string> ReadRegularFile(const std::filesystem::path& path, std::size_t maxBytes,
                                                  std::string* error) {
    std::string reason;
    const auto fail = [&](const std::string& why) -> std::optional<std::string> {
        if (error) *error = why;
        return std::nullopt;
    };
    struct stat status {};
    const detail::Descriptor file(detail::OpenRegularFile(path, &status, &reason));
    if (file.get() < 0) return fail(reason);
    const std::string tooLarge = "larger than " + detail::SizeText(maxBytes);
    if (static_cast<std::uintmax_t>(status.st_size) > maxBytes) return fail(tooLarge);
    // Read to the end, not to st_size: a file that grew since fstat is still caught.
    std::string contents;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return fail(std::strerror(errno));
        if (count == 0) break;
        if (contents.size() + static_cast<std::size_t>(count) > maxBytes) return fail(tooLarge);
        contents.append(buffer, static_cast<std::size_t>(count));
    }
    return contents;
}

inline std::optional<std::string> RegularFileProblem(const std::filesystem::path& path) {
    std::string reason;
    struct stat status {};
    const detail::Descriptor file(detail::OpenRegularFile(path, &status, &reason));
    if (file.get() < 0) return reason;
    return std::nullopt;
}

// --- Writing --------------------------------------------------------------------------

// Replaces the file's contents with `bytes` (creating it); false when any of them did not
// reach the file, with the system's reason in `error` ("No space left on device"). A full
// disk often shows only when the buffered bytes go out, at the flush or the close, so both
// count.
inline bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes, std::string* error = nullptr) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    errno = 0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    if (written && closed) return true;
    const int code = !written ? writeError : errno;
    if (error) *error = std::strerror(code != 0 ? code : EIO);
    return false;
}

// --- Copying ---------------------------------------------------------------------------

// How CopyFileFrom moves the bytes: in the kernel (copy_file_range, no copy through user
// memory; falls back to chunks where the file systems cannot), or in chunks of a small buffer.
enum class CopyMethod { Kernel, Chunked };

// Copies `source` from byte `offset` to its end into `destination` (created, or truncated and
// replaced in place; a destination that is not a regular file is refused, never touched), never
// holding more than one 1 MB buffer. The number of bytes copied, or
// nothing with `error` set: the source cannot be opened or is shorter than `offset`, or a read or
// write failed (then the destination is removed, so that no cut copy stays).
inline std::optional<std::uint64_t> CopyFileFrom(const std::filesystem::path& source, std::uint64_t offset,
                                                 const std::filesystem::path& destination,
                                                 std::string* error = nullptr,
                                                 CopyMethod method = CopyMethod::Kernel) {
    const auto fail = [error](const std::string& reason) -> std::optional<std::uint64_t> {
        if (error) *error = reason;
        return std::nullopt;
    };
    detail::Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return fail(source.string() + ": " + std::strerror(errno));
    struct stat status {};
    if (::fstat(in.get(), &status) != 0) return fail(source.string() + ": " + std::strerror(errno));
    if (!S_ISREG(status.st_mode)) return fail(source.string() + ": not a regular file");
    const std::uint64_t size = std::uint64_t(status.st_size);
    if (size < offset)
        return fail(source.string() + ": " + std::to_string(size) + " bytes, shorter than " + std::to_string(offset));
    // Only a regular file is ever truncated or removed: a device or a folder in its place is refused.
    struct stat existing {};
    if (::stat(destination.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode))
        return fail(destination.string() + ": not a regular file");
    detail::Descriptor out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0) return fail(destination.string() + ": " + std::strerror(errno));
    if (::fstat(out.get(), &existing) != 0 || !S_ISREG(existing.st_mode))
        return fail(destination.string() + ": not a regular file");
    const auto failWriting = [&](const std::string& reason) {
        std::error_code ignored;
        std::filesystem::remove(destination, ignored);
        return fail(reason);
    };

    const std::uint64_t total = size - offset;
    std::uint64_t copied = 0;
    loff_t from = loff_t(offset);
    bool kernel = method == CopyMethod::Kernel;
    while (kernel && copied < total) {
        const ssize_t count = ::copy_file_range(in.get(), &from, out.get(), nullptr, total - copied, 0);
        if (count > 0) {
            copied += std::uint64_t(count);
        } else if (count == 0) {
            break;  // the source ended early (it shrank): what is there is copied
        } else if (errno == EINTR) {
            continue;
        } else if (copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            kernel = false;  // these file systems cannot: copy through a buffer
        } else {
            return failWriting(destination.string() + ": " + std::strerror(errno));
        }
    }
    if (!kernel && copied < total) {
        std::string buffer(1024 * 1024, '\0');
        while (copied < total) {
            const ssize_t count = ::pread(in.get(), buffer.data(), buffer.size(), loff_t(offset + copied));
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) return failWriting(source.string() + ": " + std::strerror(errno));
            if (count == 0) break;
            for (ssize_t written = 0; written < count;) {
                const ssize_t step = ::write(out.get(), buffer.data() + written, size_t(count - written));
                if (step < 0 && errno == EINTR) continue;
                if (step < 0) return failWriting(destination.string() + ": " + std::strerror(errno));
                written += step;
            }
            copied += std::uint64_t(count);
        }
    }
    if (copied != total)
        return failWriting(source.string() + ": ended after " + std::to_string(copied) + " of " +
                           std::to_string(total) + " bytes");
    return copied;
}

// Free bytes for an unprivileged writer on the file system of `folder`; nothing when unknown.
inline std::optional<std::uint64_t> FreeSpace(const std::filesystem::path& folder) {
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(folder, error);
    if (error) return std::nullopt;
    return std::uint64_t(space.available);
}

}  // namespace platform
