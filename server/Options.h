#pragma once
// The content server's command line: what to serve, where, and which paths misbehave on purpose.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace server {

// --- Faults -------------------------------------------------------------------------------
// A path can be made to fail so that the app's error handling can be exercised.
enum class FaultKind { Status, Truncate, Stall };

struct Fault {
    FaultKind kind = FaultKind::Status;
    int status = 0;  // the status to answer with, for FaultKind::Status
};

// --- Options ------------------------------------------------------------------------------
// How request paths are opened beneath the root: openat2 where the kernel has it, or a walk of
// one folder at a time. Both follow no symbolic link; Auto picks openat2 when it works.
enum class PathLookup { Auto, Openat2, Walk };

struct ServerOptions {
    std::string root;
    std::uint16_t httpPort = 0;   // 0 picks a free port
    std::uint16_t httpsPort = 0;  // 0 picks a free port
    std::string certificateFile;  // HTTPS is served only when a certificate and key are given
    std::string keyFile;
    std::map<std::string, Fault> faults;  // keyed by decoded URL path, normalised (NormalisePath)
    std::string logFile;
    int idleTimeoutSeconds = 30;  // the longest wait for any single byte from a client
    int headTimeoutSeconds = 20;  // the longest a request head (with the TLS handshake) may take in all
    int maxConnections = 1000;    // per port; a full port answers 503
    PathLookup pathLookup = PathLookup::Auto;

    // True when a certificate and key were given.
    bool HttpsEnabled() const { return !certificateFile.empty(); }
};

// --- Parsing ------------------------------------------------------------------------------
enum class HelpRequest { No, Yes };

struct CommandLine {
    ServerOptions options;
    std::string error;  // empty when the arguments were good
    HelpRequest help = HelpRequest::No;
};

// Parses the arguments (without the program name).
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);
// The usage text shown with --help and after a bad argument.
const char* UsageText();

}  // namespace server
