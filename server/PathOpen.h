#pragma once
// Opening a request's path beneath the served folder without following a symbolic link at any
// step. Both ways resolve every component from a descriptor of the folder it lies in, so there
// is no name that is checked first and opened later: a folder swapped for a link while a request
// is answered cannot lead the open outside the root.
#include <string_view>

namespace server {

enum class PathResolver {
    Openat2,  // one openat2 call with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS (Linux 5.6 and later)
    Walk,     // one openat per component with O_NOFOLLOW, for kernels (or filters) without openat2
};

// True when openat2 works beneath this folder; false where the kernel lacks it or a seccomp
// filter turns it away.
bool Openat2Works(int folder);

// Opens relativePath beneath folder with flags (O_NOFOLLOW is added for the last component;
// pass O_CLOEXEC as wanted).
// Components are separated by '/'; empty ones and "." are skipped; a trailing '/' asks for a
// folder; ".." fails with EXDEV. Returns the descriptor, or -1 with errno set: ELOOP when any
// component is a symbolic link, ENOENT or ENOTDIR when something on the path is missing.
int OpenBeneath(int folder, std::string_view relativePath, int flags, PathResolver resolver);

}  // namespace server
