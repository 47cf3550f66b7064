#pragma once
// The secret ids and keys the service accepts, from a file of lines "ID KEY" (each 32
// lowercase hexadecimal characters, separated by white space); blank lines and lines starting
// with '#' are skipped. A file with any other line is refused whole, with the line's number
// (never its text: it may hold a key).
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace recognition {

// The first characters of a secret id, enough for an operator to tell users apart in a log,
// never the whole credential.
std::string IdForLog(std::string_view id);

class Credentials {
public:
    static std::optional<Credentials> Parse(std::string_view text, std::string* error);
    static std::optional<Credentials> Load(const std::string& path, std::string* error);

    void Add(std::string id, std::string key) { keys_[std::move(id)] = std::move(key); }
    // The key of a known id, else nullptr.
    const std::string* KeyOf(const std::string& id) const;
    size_t size() const { return keys_.size(); }

private:
    std::unordered_map<std::string, std::string> keys_;
};

}  // namespace recognition
