#include "app/core/AppConfig.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/Files.h"

namespace quillet {
namespace {

bool ReadString(const nlohmann::json& document, const char* key, std::string* into, std::string* error) {
    auto found = document.find(key);
    if (found == document.end()) return true;
    if (!found->is_string()) {
        *error = std::string("configuration member \"") + key + "\" must be a string";
        return false;
    }
    *into = found->get<std::string>();
    return true;
}

std::string HomeFolder(const char* xdgVariable, const char* fallback) {
    if (const char* xdg = std::getenv(xdgVariable); xdg && *xdg) return std::string(xdg) + "/quillet";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/" + fallback + "/quillet";
}

}  // namespace

bool AppConfig::LoadFile(const std::string& path, std::string* error) {
    std::string reason;
    const auto text = platform::ReadFile(path, &reason);
    if (!text) {
        *error = "cannot read configuration file " + path + ": " + reason;
        return false;
    }
    nlohmann::json document = nlohmann::json::parse(*text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        *error = "configuration file " + path + " is not a JSON object";
        return false;
    }
    AppConfig next = *this;
    for (auto [key, field] : {std::pair{"content_http", &next.content_http}, {"content_https", &next.content_https},
                              {"ca_file", &next.ca_file}, {"url_app", &next.url_app}, {"url_help", &next.url_help},
                              {"cloud_secret_id", &next.cloud_secret_id},
                              {"cloud_secret_key", &next.cloud_secret_key}, {"network", &next.network},
                              {"data_dir", &next.data_dir}, {"cache_dir", &next.cache_dir},
                              {"font_regular", &next.font_regular}, {"font_bold", &next.font_bold}}) {
        if (!ReadString(document, key, field, error)) return false;
    }
    if (auto found = document.find("sdk_int"); found != document.end()) {
        if (!found->is_number_integer()) {
            *error = "configuration member \"sdk_int\" must be an integer";
            return false;
        }
        next.sdk_int = found->get<int>();
    }
    if (next.network != "auto" && next.network != "none" && next.network != "data" && next.network != "wifi") {
        *error = "configuration member \"network\" must be auto, none, data or wifi";
        return false;
    }
    // Addresses are joined with fixed paths: drop a trailing slash.
    for (std::string* base : {&next.content_http, &next.content_https})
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
    return "content " + content_http + " / " + content_https + ", ca " + (ca_file.empty() ? "(system)" : ca_file) +
           ", data " + data_dir + ", cache " + cache_dir + ", sdk " + std::to_string(sdk_int) + ", network " + network + ", cloud id " + mask(cloud_secret_id) +
           ", cloud key " + mask(cloud_secret_key);
}

}  // namespace quillet
