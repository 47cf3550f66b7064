// quillet-content-server: serves a folder over HTTP and HTTPS on 127.0.0.1 for development,
// tests and the bundled demo. The first line on stdout names the ports; logs go to stderr.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/HttpServer.h"
#include "server/Options.h"
#include "server/ServerLog.h"
#include "server/Tls.h"

namespace {

// Each connection holds its socket and, while answering, the file it sends. Raises the soft
// limit on descriptors as far as that needs (and the hard limit allows); says so when it falls short.
std::string MakeRoomForDescriptors(const server::ServerOptions& options) {
    rlim_t ports = options.HttpsEnabled() ? 2 : 1;
    rlim_t wanted = ports * static_cast<rlim_t>(options.maxConnections + 64) * 2 + 64;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return {};
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur >= wanted) return {};
    return "only " + std::to_string(limit.rlim_cur) + " file descriptors are allowed; --max-connections " +
           std::to_string(options.maxConnections) + " wants about " + std::to_string(wanted) +
           ", so a busy server may fail to accept connections";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace server;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    CommandLine commandLine = ParseCommandLine(arguments);
    if (commandLine.help == HelpRequest::Yes) {
        // stdout is reserved for the ports line.
        std::fputs(UsageText(), stderr);
        return 0;
    }
    if (!commandLine.error.empty()) {
        std::fprintf(stderr, "quillet-content-server: %s\n%s", commandLine.error.c_str(), UsageText());
        return 2;
    }
    ServerOptions& options = commandLine.options;

    // Writes to a client that has gone must fail, not kill us. SIGINT and SIGTERM are blocked
    // before any thread starts so that only sigwait below receives them.
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ServerLog log;
    if (!options.logFile.empty()) {
        if (auto error = log.OpenFile(options.logFile); !error.empty()) {
            std::fprintf(stderr, "quillet-content-server: %s\n", error.c_str());
            return 1;
        }
    }
    std::unique_ptr<TlsContext> tls;
    if (options.HttpsEnabled()) {
        std::string error;
        tls = TlsContext::Load(options.certificateFile, options.keyFile, error);
        if (tls == nullptr) {
            std::fprintf(stderr, "quillet-content-server: %s\n", error.c_str());
            return 1;
        }
    }

    HttpServer httpServer(options, log, tls.get());
    if (auto error = httpServer.Open(); !error.empty()) {
        std::fprintf(stderr, "quillet-content-server: %s\n", error.c_str());
        return 1;
    }
    std::string https = tls != nullptr ? std::to_string(httpServer.HttpsPort()) : "off";
    std::printf("http %u https %s\n", static_cast<unsigned>(httpServer.HttpPort()), https.c_str());
    std::fflush(stdout);
    log.Write("serving " + options.root + " on http 127.0.0.1:" + std::to_string(httpServer.HttpPort()) +
              (tls != nullptr ? ", https 127.0.0.1:" + https : std::string(", https off")));

    log.Write(std::string("paths are opened beneath the root ") +
              (httpServer.Resolver() == PathResolver::Openat2 ? "with openat2" : "one folder at a time") +
              ", following no symbolic link");
    if (auto warning = MakeRoomForDescriptors(options); !warning.empty()) log.Write(warning);

    std::thread acceptor([&httpServer] { httpServer.Run(); });
    int received = 0;
    sigwait(&stopSignals, &received);
    log.Write(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
    httpServer.Stop();
    acceptor.join();
    return 0;
}
