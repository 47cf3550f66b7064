#pragma once
// Helpers for the tests that run the real service: the build's files, a scratch folder, child
// processes whose output goes to files, and a signed query over HTTPS.

#include <httplib.h>

#include <functional>

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "server/recognition/QueryService.h"
#include "tests/tracking/SyntheticViews.h"

extern char** environ;

namespace recognition::testing {

inline constexpr int kSafetySeconds = 60;  // a bound on every wait, so a broken server fails instead of hanging

inline std::filesystem::path BinDir() {
    if (const char* dir = std::getenv("QUILLET_BIN_DIR"); dir && *dir) return dir;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}
inline std::filesystem::path SourceDir() {
    if (const char* dir = std::getenv("QUILLET_SOURCE_DIR"); dir && *dir) return dir;
    return BinDir().parent_path().parent_path();
}
inline std::string ServerBinary() { return (BinDir() / "quillet-recognition-server").string(); }
inline std::string CertFile() { return (BinDir().parent_path() / "certs" / "server.crt").string(); }
inline std::string KeyFile() { return (BinDir().parent_path() / "certs" / "server.key").string(); }
inline std::string CloudDb() { return (BinDir().parent_path() / "share" / "quillet" / "clouddb").string(); }
inline std::string PagePicture(const std::string& name) {
    return (BinDir().parent_path() / "share" / "quillet" / "pages" / (name + ".png")).string();
}
inline std::string ClusterScript() { return (SourceDir() / "server" / "recognition" / "cluster.sh").string(); }

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
inline void WriteAll(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillet-recognition-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code code;
        std::filesystem::remove_all(path_, code);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A child process; its standard output and error go to files. Killed when dropped.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::filesystem::path& out, const std::filesystem::path& err) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // The exit status after a signal, or -1 when it does not end within the bound.
    int Stop(int signal = SIGTERM) {
        kill(pid_, signal);
        return Wait();
    }
    int Wait() {
        for (int i = 0; i < kSafetySeconds * 20; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
};

// The first line of a file, once it has one (empty when the bound runs out).
inline std::string WaitForLine(const std::filesystem::path& path, int seconds = kSafetySeconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        const std::string text = ReadAll(path);
        if (const size_t end = text.find('\n'); end != std::string::npos) return text.substr(0, end);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

// Whether process `pid` runs: it exists and is no zombie (dead, not reaped yet).
inline bool Running(pid_t pid) {
    const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(") ");
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] != 'Z';
}

// Runs a shell command; its standard output, and its exit status in *status.
inline std::string Shell(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int raw = pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

inline std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Numbered test users: a secret id and key each (32 lowercase hexadecimal characters), all
// distinct, and a credentials file that lists the first `count` of them.
inline std::string UserId(int user) {
    char id[33];
    std::snprintf(id, sizeof id, "%08x%024x", 0x1000 + user * 7919, user);
    return id;
}
inline std::string UserKey(int user) {
    char key[33];
    std::snprintf(key, sizeof key, "%024x%08x", user * 31, 0xabc00 + user);
    return key;
}
inline void WriteUsers(const std::filesystem::path& path, int count) {
    std::string text;
    for (int user = 0; user < count; ++user) text += UserId(user) + " " + UserKey(user) + "\n";
    WriteAll(path, text);
}

struct Reply {
    int status = 0;  // 0: no answer (connection failed)
    std::string body;
};

// One signed query over HTTPS, the certificate checked.
inline Reply Send(httplib::SSLClient& client, const recognition::Query& query) {
    httplib::Headers headers;
    if (!query.id.empty()) headers.emplace(recognition::kIdHeader, query.id);
    if (!query.timestamp.empty()) headers.emplace(recognition::kTimestampHeader, query.timestamp);
    if (!query.signature.empty()) headers.emplace(recognition::kSignatureHeader, query.signature);
    auto result = client.Post(query.path.c_str(), headers, query.body, "image/jpeg");
    if (!result) return {};
    return {result->status, result->body};
}

inline std::unique_ptr<httplib::SSLClient> ClientFor(int port) {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
    client->set_ca_cert_path(CertFile().c_str());
    client->enable_server_certificate_verification(true);
    client->set_connection_timeout(5, 0);
    client->set_read_timeout(30, 0);
    client->set_tcp_nodelay(true);
    return client;
}

inline int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A camera view (640x480 JPEG) of one of the build's printed pages.
inline std::string ViewOfPrintedPage(const std::string& pageName, uint32_t seed) {
    const cv::Mat page = cv::imread(PagePicture(pageName), cv::IMREAD_COLOR);
    if (page.empty()) return {};
    std::mt19937 random(seed);
    const auto view = quillet::test::MakeView(page, quillet::test::ViewSettings::Moderate(), random);
    std::vector<uint8_t> bytes;
    cv::imencode(".jpg", view.frame, bytes, {cv::IMWRITE_JPEG_QUALITY, 85});
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace recognition::testing
