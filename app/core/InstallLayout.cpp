#include "app/core/InstallLayout.h"

namespace quillet {

std::optional<InstallLayout> FindInstallLayout(const std::filesystem::path& executable, std::string* error) {
    namespace fs = std::filesystem;
    // lexically_normal, not canonical: the build tree's share/quillet/content is a link, and the
    // log should show where the app looked rather than where the link leads.
    const fs::path share = (executable.parent_path() / ".." / "share" / "quillet").lexically_normal();
    InstallLayout layout;
    layout.content = share / "content";
    std::error_code ignored;
    if (!fs::is_regular_file(layout.content / "VideoData.json", ignored)) {
        *error = "no content found for " + executable.string() + ": expected " +
                 (layout.content / "VideoData.json").string() +
                 " (install with cmake --install, or run the program from its build tree)";
        return std::nullopt;
    }
    if (fs::is_regular_file(share / "certs" / "server.crt", ignored)) layout.certificate = share / "certs" / "server.crt";
    return layout;
}

std::optional<InstallLayout> FindInstallLayoutOfThisProgram(std::string* error) {
    std::error_code failure;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure) {
        *error = "cannot find the program's own file through /proc/self/exe: " + failure.message();
        return std::nullopt;
    }
    return FindInstallLayout(executable, error);
}

}  // namespace quillet
