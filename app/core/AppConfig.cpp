#include "app/core/AppConfig.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/Files.h"
#include "platform/http/Address.h"

namespace quillet {
namespace {

std::string MemberError(std::string_view key, std::string_view problem) {
    return "configuration member \"" + std::string(key) + "\" " + std::string(problem);
}

bool ReadString(const nlohmann::json& document, const char* key, std::string* into, std::string* error) {
    auto found = document.find(key);
    if (found == document.end()) return true;
    if (!found->is_string()) {
        *error = MemberError(key, "must be a string");
        return false;
    }
    std::string text = found->get<std::string>();
    // Paths and addresses end at a NUL once they reach the system: "/data\u0000x" would be "/data".
    if (text.find('\0') != std::string::npos) {
        *error = MemberError(key, "must not contain a NUL character");
        return false;
    }
    *into = std::move(text);
    return true;
}

// The integer `sdk_int` holds, if it is one within its range (JSON integers can be far beyond an int).
bool ReadSdkInt(const nlohmann::json& document, int* into, std::string* error) {
    auto found = document.find("sdk_int");
    if (found == document.end()) return true;
    std::optional<std::int64_t> value;
    if (found->is_number_unsigned()) {
        if (found->get<std::uint64_t>() <= static_cast<std::uint64_t>(kMaxSdkInt))
            value = static_cast<std::int64_t>(found->get<std::uint64_t>());
    } else if (found->is_number_integer()) {
        value = found->get<std::int64_t>();
    }
    if (!value || *value < kMinSdkInt || *value > kMaxSdkInt) {
        // Numbers are shown as written; other values only by their type.
        const std::string got = found->is_number() ? found->dump() : std::string("a ") + found->type_name();
        *error = MemberError("sdk_int", "must be a whole number from " + std::to_string(kMinSdkInt) + " to " +
                                            std::to_string(kMaxSdkInt) + ", got " + got);
        return false;
    }
    *into = static_cast<int>(*value);
    return true;
}

// A path in a message: quoted, with any control character escaped.
std::string QuotedPath(const std::string& path) {
    return nlohmann::json(path).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string HomeFolder(const char* xdgVariable, const char* fallback) {
    if (const char* xdg = std::getenv(xdgVariable); xdg && *xdg) return std::string(xdg) + "/quillet";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/" + fallback + "/quillet";
}

bool EqualsIgnoringCase(std::string_view text, std::string_view lowerCase) {
    if (text.size() != lowerCase.size()) return false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        const char lower = character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
        if (lower != lowerCase[index]) return false;
    }
    return true;
}

}  // namespace

bool IsWebAddress(std::string_view address) {
    for (const char character : address) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte <= 0x20 || byte == 0x7F) return false;
    }
    const std::size_t scheme = address.find("://");
    if (scheme == std::string_view::npos) return false;
    const std::string_view name = address.substr(0, scheme);
    if (!EqualsIgnoringCase(name, "http") && !EqualsIgnoringCase(name, "https")) return false;
    // The host is what the authority holds after any user part.
    const std::size_t start = scheme + 3;
    std::string_view host = address.substr(start, address.find_first_of("/?#", start) - start);
    if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    return !host.empty() && host.front() != ':';
}

bool AppConfig::LoadFile(const std::string& path, std::string* error) {
    std::string reason;
    // A configuration is a few hundred bytes; a FIFO, a device or anything this big is a wrong path.
    const auto text = platform::ReadRegularFile(path, kMaxConfigBytes, &reason);
    if (!text) {
        *error = "cannot read configuration file " + QuotedPath(path) + ": " + reason;
        return false;
    }
    nlohmann::json document = nlohmann::json::parse(*text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        *error = "configuration file " + QuotedPath(path) + " is not a JSON object";
        return false;
    }
    AppConfig next = *this;
    for (auto [key, field] : {std::pair{"content_http", &next.content_http}, {"content_https", &next.content_https},
                              {"ca_file", &next.ca_file}, {"url_app", &next.url_app}, {"url_help", &next.url_help},
                              {"cloud_secret_id", &next.cloud_secret_id},
                              {"cloud_secret_key", &next.cloud_secret_key}, {"cloud_url", &next.cloud_url},
                              {"recognition", &next.recognition}, {"network", &next.network},
                              {"data_dir", &next.data_dir}, {"cache_dir", &next.cache_dir},
                              {"font_regular", &next.font_regular}, {"font_bold", &next.font_bold}}) {
        if (!ReadString(document, key, field, error)) return false;
    }
    if (!ReadSdkInt(document, &next.sdk_int, error)) return false;
    if (next.network != "auto" && next.network != "none" && next.network != "data" && next.network != "wifi") {
        *error = MemberError("network", "must be auto, none, data or wifi");
        return false;
    }
    if (next.recognition != "image" && next.recognition != "cloud") {
        *error = MemberError("recognition", "must be image or cloud");
        return false;
    }
    // The content addresses are always used; the store and help pages fall back to them when empty.
    for (auto [key, address, mayBeEmpty] : {std::tuple{"content_http", &next.content_http, false},
                                            {"content_https", &next.content_https, false},
                                            {"url_app", &next.url_app, true}, {"url_help", &next.url_help, true},
                                            {"cloud_url", &next.cloud_url, true}}) {
        if (mayBeEmpty && address->empty()) continue;
        if (!IsWebAddress(*address)) {
            // Not echoed: an address may carry a password.
            *error = MemberError(key, "must be an http:// or https:// address with a host");
            return false;
        }
    }
    // Checked now, so that a folder or a missing file is a configuration error at start and not a
    // failure inside the first HTTPS request.
    if (!next.ca_file.empty()) {
        if (auto problem = platform::RegularFileProblem(next.ca_file)) {
            *error = MemberError("ca_file", "cannot be used: " + QuotedPath(next.ca_file) + ": " + *problem);
            return false;
        }
    }
    // Addresses are joined with fixed paths: drop a trailing slash.
    for (std::string* base : {&next.content_http, &next.content_https, &next.cloud_url})
        while (!base->empty() && base->back() == '/') base->pop_back();
    *this = std::move(next);
    return true;
}

void AppConfig::ResolveFolders() {
    if (data_dir.empty()) data_dir = HomeFolder("XDG_DATA_HOME", ".local/share");
    if (cache_dir.empty()) cache_dir = HomeFolder("XDG_CACHE_HOME", ".cache");
}

std::string AppConfig::Describe() const {
    auto mask = [](const std::string& secret) { return secret.empty() ? std::string("(none)") : std::string("(set)"); };
    return "content " + platform::MaskUrlPassword(content_http) + " / " + platform::MaskUrlPassword(content_https) +
           ", ca " + (ca_file.empty() ? "(system)" : ca_file) + ", data " + data_dir + ", cache " + cache_dir +
           ", sdk " + std::to_string(sdk_int) + ", network " + network + ", recognition " + recognition +
           ", cloud " + (cloud_url.empty() ? std::string("(none)") : platform::MaskUrlPassword(cloud_url)) +
           ", cloud id " + mask(cloud_secret_id) + ", cloud key " + mask(cloud_secret_key);
}

}  // namespace quillet
