#include "server/PathOpen.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace server {
namespace {

// The kernel asks for a retry when a rename elsewhere raced the lookup; a handful is plenty.
constexpr int kOpenat2Attempts = 16;

int CallOpenat2(int folder, const char* path, int flags) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(static_cast<unsigned>(flags));
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    for (int attempt = 1;; ++attempt) {
        long descriptor = ::syscall(SYS_openat2, folder, path, &how, sizeof how);
        if (descriptor >= 0) return static_cast<int>(descriptor);
        if (errno == EINTR || (errno == EAGAIN && attempt < kOpenat2Attempts)) continue;
        return -1;
    }
}

// With O_PATH or O_DIRECTORY a link is turned away as not being a folder; tell the two apart so
// that the caller can say which it was. Nothing is ever opened through the link.
int ExplainFailure(int folder, const std::string& name, int error) {
    struct stat info {};
    if (error == ENOTDIR && ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode))
        return ELOOP;
    return error;
}

// Fails with errno kept from the call that failed, closing what the walk holds.
int FailWalk(int held, int error) {
    if (held >= 0) ::close(held);
    errno = error;
    return -1;
}

int Walk(int folder, std::string_view path, int flags) {
    std::vector<std::string> names;
    bool wantsFolder = false;
    while (true) {
        auto slash = path.find('/');
        std::string_view name = path.substr(0, slash);
        bool skipped = name.empty() || name == ".";
        if (name == "..") return FailWalk(-1, EXDEV);
        if (!skipped) names.emplace_back(name);
        if (slash == std::string_view::npos) {
            wantsFolder = skipped && !names.empty();
            break;
        }
        path.remove_prefix(slash + 1);
    }
    if (names.empty()) names.emplace_back(".");

    int current = folder;
    int held = -1;  // the descriptor of current when the walk opened it
    for (std::size_t index = 0; index + 1 < names.size(); ++index) {
        int next = ::openat(current, names[index].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) return FailWalk(held, ExplainFailure(current, names[index], errno));
        if (held >= 0) ::close(held);
        current = held = next;
    }
    int last = ::openat(current, names.back().c_str(), flags | O_NOFOLLOW | (wantsFolder ? O_DIRECTORY : 0));
    if (last < 0) return FailWalk(held, ExplainFailure(current, names.back(), errno));
    if (held >= 0) ::close(held);
    return last;
}

}  // namespace

bool Openat2Works(int folder) {
    int descriptor = CallOpenat2(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    ::close(descriptor);
    return true;
}

int OpenBeneath(int folder, std::string_view relativePath, int flags, PathResolver resolver) {
    if (resolver == PathResolver::Openat2) {
        // openat2 refuses an empty path; the folder itself is ".".
        std::string path = relativePath.empty() ? std::string(".") : std::string(relativePath);
        int descriptor = CallOpenat2(folder, path.c_str(), flags);
        // Without openat2, or with renames going on all the time, the walk is just as safe.
        if (descriptor >= 0 || (errno != ENOSYS && errno != EAGAIN)) return descriptor;
    }
    return Walk(folder, relativePath, flags);
}

}  // namespace server
