#pragma once
// The app's configuration: built-in defaults pointing at the bundled content server,
// overridden by a JSON file (--config) and by command-line folders.
#include <string>

namespace quillet {

struct AppConfig {
    std::string content_http = "http://127.0.0.1:8080";
    std::string content_https = "https://127.0.0.1:8443";
    std::string ca_file;              // empty: the bundled self-signed certificate, when present
    std::string url_app;              // empty: the store page on the content server
    std::string url_help;             // empty: the help page on the content server
    std::string cloud_secret_id;
    std::string cloud_secret_key;     // never logged
    int sdk_int = 34;
    std::string network = "auto";     // auto, none, data, wifi
    std::string font_regular;         // empty: the system's Nanum Gothic
    std::string font_bold;
    std::string data_dir;             // empty: $XDG_DATA_HOME/quillet
    std::string cache_dir;            // empty: $XDG_CACHE_HOME/quillet
    std::string content_dir;          // found beside the program at start-up, not read from the file

    // Reads the JSON file over the defaults. False with *error for an unreadable file, bad JSON
    // or a member of the wrong type; the defaults then stay as they were.
    bool LoadFile(const std::string& path, std::string* error);
    // Fills empty folders from the XDG variables (or ~/.local/share, ~/.cache).
    void ResolveFolders();
    // A one-line description for the log, with the secrets masked.
    std::string Describe() const;
};

}  // namespace quillet
