/*
 * Reads the accepted id and key pairs from text into a map and looks keys up by id. Load reads the
 * file and leaves the checking to Parse, which returns either a complete set or nothing.
 */
#include "server/recognition/Credentials.h"

#include <fstream>
#include <sstream>

#include "platform/signing/RequestSigning.h"

namespace recognition {

// An id of eight characters or fewer would appear whole, so this relies on full-length ids.
std::string IdForLog(std::string_view id) { return std::string(id.substr(0, 8)) + "..."; }

std::optional<Credentials> Credentials::Parse(std::string_view text, std::string* error) {
    Credentials out;
    std::istringstream lines{std::string(text)};
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Counts skipped lines too, so the number matches what an editor shows.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream fields(line);
        std::string id, key, extra;
        fields >> id >> key;
        // Catches a third field. A line with only an id leaves key empty and is left to the key
        // check.
        const bool more = static_cast<bool>(fields >> extra);
        if (more || !platform::IsCloudSecret(id) || !platform::IsCloudSecret(key)) {
            if (error)
                *error = "line " + std::to_string(number) +
                         " is not \"ID KEY\" with 32 lowercase hexadecimal characters each";
            return std::nullopt;
        }
        // A repeat is refused even if the key is the same, unlike Add, which overwrites.
        if (out.keys_.count(id)) {
            if (error) *error = "line " + std::to_string(number) + " repeats the secret id " + IdForLog(id);
            return std::nullopt;
        }
        out.keys_.emplace(std::move(id), std::move(key));
    }
    if (out.keys_.empty()) {
        if (error) *error = "no credentials in it";
        return std::nullopt;
    }
    return out;
}

std::optional<Credentials> Credentials::Load(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string reason;
    auto out = Parse(text.str(), &reason);
    if (!out && error) *error = path + ": " + reason;
    return out;
}

// The pointer survives later insertions, but an Add for the same id changes the string behind it.
const std::string* Credentials::KeyOf(const std::string& id) const {
    auto it = keys_.find(id);
    return it == keys_.end() ? nullptr : &it->second;
}

}  // namespace recognition
