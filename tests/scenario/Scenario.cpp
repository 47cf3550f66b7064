/*
 * Runs the app and its two servers as child processes and turns what they print into values a test
 * can check. Children are started through Spawn, with stdout on a pipe and stderr in a file. A
 * server's Start reads its ports from the first stdout line, and StopChild ends and reaps it. A
 * content server has to be started before AppRun::UseServer, which copies its ports into the
 * configuration. Run then writes script and configuration, waits for the app and parses its output
 * into JSON dumps for the reading helpers, while Launch leaves the running process to the caller.
 */
#include "Scenario.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/Files.h"

// POSIX leaves this declaration to the program. Spawn passes it on, so children inherit the test's
// environment.
extern char** environ;

namespace quillet::scenario {
namespace {

// Reads until the last write end of the pipe is closed, which for a child's stdout normally means
// that it has ended. A read error also ends the loop, and what arrived before it is still
// returned.
std::string ReadAll(int fd) {
    std::string text;
    char buffer[65536];
    while (true) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0) break;
        text.append(buffer, static_cast<size_t>(count));
    }
    return text;
}

// Starts a program with stdout into a pipe and stderr into a file; the pipe's read end is returned.
bool Spawn(std::vector<std::string> args, const std::string& stderrPath, pid_t* pid, int* stdoutFd) {
    int out[2];
    if (pipe(out) != 0) return false;
    // These actions run in the child, in the order they are added, before the program itself
    // starts.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Truncating keeps the messages of an earlier run out of the file.
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The argument array needs writable pointers, which is why `args` is taken by value. They
    // point into its strings, so it must not change until the spawn is done, and a null pointer
    // has to end the list.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // No search through PATH takes place, so the first argument must be the program's path. The
    // result is the error number itself, with 0 for success.
    const int spawned = posix_spawn(pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its copy of the write end, or ReadAll would wait forever for an
    // end of file.
    close(out[1]);
    if (spawned != 0) {
        // Only a failed start closes the read end here; after a success it belongs to the caller.
        close(out[0]);
        return false;
    }
    *stdoutFd = out[0];
    return true;
}

// Starts a server that names its ports on the first line of its stdout: that line, or false
// with `error` saying so (`what` names the server).
bool SpawnServer(const std::vector<std::string>& args, const std::string& logPath, const std::string& what, pid_t* pid,
                 std::string* firstLine, std::string* error) {
    int out = -1;
    if (!Spawn(args, logPath, pid, &out)) {
        *error = "cannot start the " + what;
        return false;
    }
    firstLine->clear();
    // Blocks until the newline or until the server closes its stdout. A server that dies early
    // thus yields an empty or partial line and still true, so the callers check the line's content
    // themselves.
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') *firstLine += c;
    close(out);
    return true;
}

// Ends a server this file started (SIGTERM, then reaped); nothing when there is none.
void StopChild(int* pid) {
    // The check matters beyond saving work: kill with -1 would signal every process the user may
    // signal, and with 0 the test's own process group.
    if (*pid <= 0) return;
    kill(*pid, SIGTERM);
    int status = 0;
    // Waits until the process is really gone and leaves no zombie. The id is then reset, so a Stop
    // followed by the destructor's Stop does nothing the second time.
    waitpid(*pid, &status, 0);
    *pid = -1;
}

std::filesystem::path UniqueFolder(const std::string& name) {
    // Seeded once per process from the system's random source, so tests running side by side get
    // folders of their own.
    static std::mt19937_64 random{std::random_device{}()};
    auto folder = std::filesystem::temp_directory_path() / ("quillet-scenario-" + name + "-" + std::to_string(random()));
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace

// Without the variable the current directory stands in, so the tests then have to be started from
// the source root.
std::filesystem::path SourceDir() {
    const char* dir = std::getenv("QUILLET_SOURCE_DIR");
    return dir ? dir : ".";
}

// Other folders are found through this path's parent: "/b/bin" leads to "/b/certs". The variable
// must not end in a slash, because the parent of "/b/bin/" is "/b/bin".
std::filesystem::path BinDir() {
    const char* dir = std::getenv("QUILLET_BIN_DIR");
    return dir ? dir : ".";
}

Layout Layout::BuildTree() {
    // The values follow the order of Layout's fields: programs, documents, certificates, videos.
    // Only the documents come from the source tree.
    return {BinDir(), SourceDir() / "content" / "server", BinDir().parent_path() / "certs",
            BinDir().parent_path() / "share" / "quillet" / "content-server" / "appData" / "quillet_tolvane" / "video"};
}

// Takes everything from below the prefix: "/opt/q" gives programs in "/opt/q/bin" and documents in
// "/opt/q/share/quillet/content/server".
Layout Layout::Installed(const std::filesystem::path& prefix) {
    const std::filesystem::path share = prefix / "share" / "quillet";
    return {prefix / "bin", share / "content" / "server", share / "certs",
            share / "content-server" / "appData" / "quillet_tolvane" / "video"};
}

// --- ContentServer ------------------------------------------------------------------

bool ContentServer::Start(const std::filesystem::path& root, const std::vector<Fault>& faults, std::string* error) {
    root_ = root;
    std::filesystem::create_directories(root_);
    // The server works on a copy, so tests can change served files without touching the source.
    // Starting again on the same root restores the bundled documents but keeps files a test has
    // added. A failed copy throws instead of filling `error`.
    std::filesystem::copy(layout_.documents, root_,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    // With an error code, a missing video folder simply means no videos instead of an exception.
    std::error_code noVideos;
    if (std::filesystem::is_directory(layout_.videos, noVideos)) {
        const std::filesystem::path videos = root_ / "appData" / "quillet_tolvane" / "video";
        std::filesystem::create_directories(videos);
        for (const auto& entry : std::filesystem::directory_iterator(layout_.videos)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".mp4") continue;
            const std::filesystem::path target = videos / entry.path().filename();
            std::error_code linkError;
            std::filesystem::create_hard_link(entry.path(), target, linkError);
            if (linkError) std::filesystem::copy_file(entry.path(), target, std::filesystem::copy_options::overwrite_existing);
        }
    }
    const std::filesystem::path& certs = layout_.certs;
    // Port 0 lets the system pick free ports, so several servers can run at once.
    std::vector<std::string> args{(layout_.bin / "quillet-content-server").string(), "--root", root_.string(),
                                  "--http-port", "0", "--https-port", "0",
                                  "--cert", (certs / "server.crt").string(), "--key", (certs / "server.key").string()};
    for (const Fault& fault : faults) {
        args.push_back("--fault");
        // A path "a.json" with kind "500" becomes the argument "a.json=500".
        args.push_back(fault.path + "=" + fault.kind);
    }
    // The log lies beside the root, not in it, so it is not among the served files.
    const std::string logPath = (root_.parent_path() / "server.log").string();
    // The first line names the ports.
    std::string line;
    if (!SpawnServer(args, logPath, "content server", &pid_, &line, error)) return false;
    char https[32] = {};
    // A line "http 8080 https 8443" fills both values. The width 31 leaves room for the terminator
    // in the 32 byte buffer, and anything short of two values counts as a failed start.
    if (std::sscanf(line.c_str(), "http %d https %31s", &httpPort_, https) != 2) {
        *error = "content server said: " + line + " / " + platform::ReadFile(logPath).value_or("");
        // The process may still be running although its first line made no sense.
        Stop();
        return false;
    }
    httpsPort_ = std::atoi(https);
    return true;
}

void ContentServer::Stop() { StopChild(&pid_); }

void ContentServer::WriteFile(const std::string& relativePath, const std::string& text) const {
    // The path must be relative, since joining an absolute one would replace the root altogether.
    const std::filesystem::path path = root_ / relativePath;
    std::filesystem::create_directories(path.parent_path());
    // A sample video is a hard link to the build's copy: replace the link, never write through it.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A file that is already missing is no error. Removing a linked video takes away only this name;
// the build's copy stays.
void ContentServer::RemoveFile(const std::string& relativePath) const { std::filesystem::remove(root_ / relativePath); }

// --- RecognitionService --------------------------------------------------------------

bool RecognitionService::Start(const std::filesystem::path& folder, const std::vector<User>& users, std::string* error) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path credentials = folder / "credentials";
    {
        // One user a line, as id, space and key. The block closes the stream, so the file is
        // complete before the service reads it.
        std::ofstream out(credentials, std::ios::trunc);
        for (const User& user : users) out << user.id << ' ' << user.key << '\n';
    }
    // Replaces the file's mode with read and write for the owner alone, because it holds keys.
    std::filesystem::permissions(credentials, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Set before the start, because log() reads this path for the error message below.
    logPath_ = folder / "recognition.log";
    const std::vector<std::string> args{(layout_.bin / "quillet-recognition-server").string(),
                                        "--db", (layout_.bin.parent_path() / "share" / "quillet" / "clouddb").string(),
                                        "--cert", (layout_.certs / "server.crt").string(),
                                        "--key", (layout_.certs / "server.key").string(),
                                        "--credentials", credentials.string(), "--port", "0"};
    // The first line is the port, once the database is loaded.
    std::string line;
    if (!SpawnServer(args, logPath_.string(), "recognition service", &pid_, &line, error)) return false;
    // An empty line or one that does not begin with a number gives 0, so the check below also
    // catches a service that ended before naming its port.
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) {
        *error = "recognition service said: " + line + " / " + log();
        Stop();
        return false;
    }
    return true;
}

// Reads the file anew on each call, so a test can watch it grow; a file that cannot be read counts
// as empty.
std::string RecognitionService::log() const { return platform::ReadFile(logPath_).value_or(""); }

void RecognitionService::Stop() { StopChild(&pid_); }

// --- AppRun -------------------------------------------------------------------------

AppRun::AppRun(const std::string& name) : folder_(UniqueFolder(name)) {
    dataDir_ = folder_ / "data";
    cacheDir_ = folder_ / "cache";
    // Fills in the server addresses and the certificate at once, so a run without any server still
    // has a complete configuration.
    UseServer(nullptr);
}

AppRun::~AppRun() {
    // The error code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void AppRun::UseServer(const ContentServer* server) {
    // Port 9 (discard) on loopback refuses connections: a server that is not there.
    const int http = server ? server->httpPort() : 9;
    // The ports are copied at this moment. A server started or restarted later needs another call.
    const int https = server ? server->httpsPort() : 9;
    config_["content_http"] = "http://127.0.0.1:" + std::to_string(http);
    config_["content_https"] = "https://127.0.0.1:" + std::to_string(https);
    // Comes from the layout in force now, so UseLayout has to be called before UseServer.
    config_["ca_file"] = (layout_.certs / "server.crt").string();
}

// Writes the script and the configuration; the app's command line.
std::vector<std::string> AppRun::Prepare(const std::string& script, const std::vector<std::string>& extraArguments) {
    const std::filesystem::path scriptPath = folder_ / "script.txt";
    const std::filesystem::path configPath = folder_ / "config.json";
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // app starts. Both files are written anew for each run, which lets configuration changes
    // between runs take effect.
    std::ofstream(scriptPath, std::ios::trunc) << script;
    std::ofstream(configPath, std::ios::trunc) << config_.dump(2);
    std::vector<std::string> args{(layout_.bin / "quillet").string(), "--headless", "--script", scriptPath.string(),
                                  "--data-dir", dataDir_.string(), "--cache-dir", cacheDir_.string(),
                                  "--config", configPath.string()};
    args.insert(args.end(), extraArguments.begin(), extraArguments.end());
    return args;
}

// On success the caller owns both results: it has to reap the process and close the descriptor.
bool AppRun::Launch(const std::string& script, pid_t* pid, int* stdoutFd) {
    return Spawn(Prepare(script, {}), (folder_ / "stderr.txt").string(), pid, stdoutFd);
}

RunResult AppRun::Run(const std::string& script, const std::vector<std::string>& extraArguments) {
    const std::filesystem::path errPath = folder_ / "stderr.txt";
    const std::vector<std::string> args = Prepare(script, extraArguments);
    RunResult result;
    pid_t pid = -1;
    int out = -1;
    // A failed start is told by the exit code, which stays at -1.
    if (!Spawn(args, errPath.string(), &pid, &out)) return result;
    // Output is read to its end before waiting. The other way round, an app that fills the pipe
    // would block on its write while the test waits for it to exit.
    const std::string text = ReadAll(out);
    close(out);
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal becomes 128 plus its number, as in a shell: signal 9 gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.stderrText = platform::ReadFile(errPath).value_or("");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        // With exceptions switched off, a bad line yields a discarded value. It fails the test but
        // does not stop the loop, so the other dumps are still collected.
        nlohmann::json dump = nlohmann::json::parse(line, nullptr, false);
        if (dump.is_discarded()) ADD_FAILURE() << "stdout line is not JSON: " << line;
        else result.dumps.push_back(std::move(dump));
    }
    return result;
}

// --- reading dumps ------------------------------------------------------------------

bool HasPopup(const nlohmann::json& dump, const std::string& path) {
    // A dump without "popups" throws instead of counting as no popup; the other readers treat
    // their members the same way.
    for (const auto& popup : dump.at("popups"))
        if (popup == path) return true;
    return false;
}

bool HasText(const nlohmann::json& dump, const std::string& name) {
    for (const auto& entry : dump.at("texts"))
        if (entry.at(0) == name) return true;
    return false;
}

std::string TextOf(const nlohmann::json& dump, const std::string& name) {
    // Each entry is a pair of name and text, and the first match wins. A missing name gives the
    // same empty string as an empty text, so HasText is needed to tell them apart.
    for (const auto& entry : dump.at("texts"))
        if (entry.at(0) == name) return entry.at(1).get<std::string>();
    return {};
}

bool LogContains(const std::vector<nlohmann::json>& dumps, const std::string& text) {
    // Matches a part of any log line in any of the dumps.
    for (const auto& dump : dumps)
        for (const auto& line : dump.at("log"))
            if (line.get<std::string>().find(text) != std::string::npos) return true;
    return false;
}

std::vector<std::string> Events(const nlohmann::json& dump) { return dump.at("events").get<std::vector<std::string>>(); }

// For grade 2 the last tap reads "tap Click_List 2". The script ends with a newline, so a test can
// append its own commands directly.
std::string FirstVisit(int grade) {
    return "network none\npermissions grant\nwait 5\ntap Click_Done\nwait 1\ntap Click_Done\nwait 1\n"
           "tap Click_Done\nwait 1\ntap Click_List " +
           std::to_string(grade) + "\nwait 3\n";
}

}  // namespace quillet::scenario
