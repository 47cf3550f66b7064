#pragma once
// The app's configuration: built-in defaults pointing at the bundled content server,
// overridden by a JSON file (--config) and by command-line folders.
#include <cstddef>
#include <string>
#include <string_view>

namespace quillet {

// The simulated Android levels a configuration (`sdk_int`) or a script (`sdk N`) may set.
inline constexpr int kMinSdkInt = 1;
inline constexpr int kMaxSdkInt = 100;
// A configuration is a few hundred bytes; anything this big is a wrong path.
inline constexpr std::size_t kMaxConfigBytes = 1024 * 1024;

struct AppConfig {
    std::string content_http = "http://127.0.0.1:8080";
    std::string content_https = "https://127.0.0.1:8443";
    std::string ca_file;              // empty: the bundled self-signed certificate, when present
    std::string url_app;              // empty: the store page on the content server
    std::string url_help;             // empty: the help page on the content server
    std::string cloud_secret_id;      // 32 lowercase hex; checked when the cloud recogniser starts
    std::string cloud_secret_key;     // never logged
    std::string cloud_url;            // the recognition service (its load balancer), https://host:port
    std::string recognition = "image";  // image (tracker data on the device) or cloud (the service)
    int sdk_int = 34;
    std::string network = "auto";     // auto, none, data, wifi
    std::string font_regular;         // empty: the system's Nanum Gothic
    std::string font_bold;
    std::string data_dir;             // empty: $XDG_DATA_HOME/quillet
    std::string cache_dir;            // empty: $XDG_CACHE_HOME/quillet
    std::string content_dir;          // found beside the program at start-up, not read from the file

    // Reads the JSON file over the defaults. False with *error (naming the member) for a file that
    // cannot be read, is not a regular file or is over kMaxConfigBytes, bad JSON, or a member of the
    // wrong type or out of its range: a text holding a NUL, `sdk_int` outside kMinSdkInt..kMaxSdkInt,
    // `network` or `recognition` not one of its words, an address that is not http(s), a `ca_file` that is not a
    // readable file. The values then stay as they were.
    bool LoadFile(const std::string& path, std::string* error);
    // Fills empty folders from the XDG variables (or ~/.local/share, ~/.cache).
    void ResolveFolders();
    // A one-line description for the log: the cloud secrets and the passwords in addresses masked.
    std::string Describe() const;
};

// An http:// or https:// address with a host and no spaces or control characters.
bool IsWebAddress(std::string_view address);

}  // namespace quillet
