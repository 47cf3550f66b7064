#pragma once
// Where the app finds what it ships, relative to its own program file, so that an installed
// copy works wherever its prefix was put or moved to, with no path from the build:
//
//   <prefix>/bin/quillet
//   <prefix>/share/quillet/content/   VideoData.json, images/, server/
//   <prefix>/share/quillet/certs/     server.crt (and server.key for the local content server)
//
// There is one place to look, not a search: the build tree has the same layout around its
// bin/ (CMakeLists.txt links share/quillet/ to the source content and the built certificate).
#include <filesystem>
#include <optional>
#include <string>

namespace quillet {

struct InstallLayout {
    std::filesystem::path content;      // the content folder; it holds the catalogue
    std::filesystem::path certificate;  // the local content server's certificate; empty when not shipped
};

// The layout around the program file `executable`. Nullopt with *error, naming the folder
// looked for, when there is no content folder holding VideoData.json.
std::optional<InstallLayout> FindInstallLayout(const std::filesystem::path& executable, std::string* error);

// The layout around the running program, found through /proc/self/exe (symbolic links to the
// program are followed, so a link in another bin/ still finds the real prefix).
std::optional<InstallLayout> FindInstallLayoutOfThisProgram(std::string* error);

}  // namespace quillet
