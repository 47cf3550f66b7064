#pragma once
// Scenario tests drive the real app binary headless, against the real content
// server, as a tester would: a script in, one JSON dump per line out.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillet::scenario {

// Where the programs and the files they start with are: the build tree, or an installed prefix.
struct Layout {
    std::filesystem::path bin;        // quillet and quillet-content-server
    std::filesystem::path documents;  // what the content server serves
    std::filesystem::path certs;      // the content server's server.crt and server.key
    std::filesystem::path videos;     // the sample videos the build made, served beside the documents
    static Layout BuildTree();
    static Layout Installed(const std::filesystem::path& prefix);
};

// The content server on free ports, serving a private copy of the bundled content.
class ContentServer {
public:
    // The programs and documents to start from; the build tree's unless told otherwise.
    void UseLayout(const Layout& layout) { layout_ = layout; }
    struct Fault {
        std::string path;
        std::string kind;  // a status such as "500", "truncate" or "stall"
    };
    // Copies content/server into `root`, links the sample videos in (hard links; copies where the
    // folders are on different file systems) and starts the server; faults as given.
    bool Start(const std::filesystem::path& root, const std::vector<Fault>& faults, std::string* error);
    void Stop();
    ~ContentServer() { Stop(); }
    int httpPort() const { return httpPort_; }
    int httpsPort() const { return httpsPort_; }
    const std::filesystem::path& root() const { return root_; }
    // Replaces a file below the served root (path relative to it, e.g. "appData/.../version.json").
    void WriteFile(const std::string& relativePath, const std::string& text) const;
    void RemoveFile(const std::string& relativePath) const;

private:
    Layout layout_ = Layout::BuildTree();
    int pid_ = -1;
    int httpPort_ = 0;
    int httpsPort_ = 0;
    std::filesystem::path root_;
};

// The recognition service (quillet-recognition-server) on a free port, with the build's page
// database and certificate, accepting the given secret ids and keys.
class RecognitionService {
public:
    struct User {
        std::string id;
        std::string key;
    };
    // Writes the credentials file into `folder` and starts the service; its log goes beside it.
    bool Start(const std::filesystem::path& folder, const std::vector<User>& users, std::string* error);
    void Stop();
    ~RecognitionService() { Stop(); }
    // "https://127.0.0.1:PORT", what the app's cloud_url names.
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // What the service has logged so far.
    std::string log() const;

private:
    Layout layout_ = Layout::BuildTree();
    int pid_ = -1;
    int port_ = 0;
    std::filesystem::path logPath_;
};

struct RunResult {
    int exitCode = -1;
    std::vector<nlohmann::json> dumps;
    std::string stderrText;
};

// A scratch folder with the app's data and cache folders and a configuration
// pointing at a server (or at nothing).
class AppRun {
public:
    explicit AppRun(const std::string& name);
    ~AppRun();
    // The app program to run (and the certificate UseServer trusts); the build tree's by default.
    void UseLayout(const Layout& layout) { layout_ = layout; }
    // Points the app at the server (or, with none, at a closed port), trusting the layout's certificate.
    void UseServer(const ContentServer* server);
    void SetConfig(const std::string& key, nlohmann::json value) { config_[key] = std::move(value); }
    // Leaves a member out of the configuration, so that the app's own default applies.
    void EraseConfig(const std::string& key) { config_.erase(key); }
    // Runs the app with the script; the same data folder is kept between runs.
    RunResult Run(const std::string& script, const std::vector<std::string>& extraArguments = {});
    // Starts the app with the script and returns at once, for a test that stops it itself (a kill):
    // its process id and the read end of its stdout (one dump a line), or false.
    bool Launch(const std::string& script, pid_t* pid, int* stdoutFd);
    const std::filesystem::path& dataDir() const { return dataDir_; }
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::vector<std::string> Prepare(const std::string& script, const std::vector<std::string>& extraArguments);
    Layout layout_ = Layout::BuildTree();
    std::filesystem::path folder_;
    std::filesystem::path dataDir_;
    std::filesystem::path cacheDir_;
    nlohmann::json config_ = nlohmann::json::object();
};

// --- reading dumps ---
bool HasPopup(const nlohmann::json& dump, const std::string& path);
bool HasText(const nlohmann::json& dump, const std::string& name);
std::string TextOf(const nlohmann::json& dump, const std::string& name);
bool LogContains(const std::vector<nlohmann::json>& dumps, const std::string& text);
std::vector<std::string> Events(const nlohmann::json& dump);

// Paths of the bundled content.
std::filesystem::path SourceDir();
std::filesystem::path BinDir();

// A first run from launch to the camera scene without network: the permissions granted, the
// first visit's paged guide to its end, then grade index `grade` chosen.
std::string FirstVisit(int grade);
inline const char* kVersionPath = "appData/quillet_tolvane/version/version.json";

}  // namespace quillet::scenario
