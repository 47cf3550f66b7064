// quillet-content-server: serves a folder over HTTP and HTTPS on 127.0.0.1 for development,
// tests and the bundled demo. The first line on stdout names the ports; logs go to stderr.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/HttpServer.h"
#include "server/Options.h"
#include "server/ServerLog.h"
#include "server/Tls.h"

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

    std::thread acceptor([&httpServer] { httpServer.Run(); });
    int received = 0;
    sigwait(&stopSignals, &received);
    log.Write(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
    httpServer.Stop();
    acceptor.join();
    return 0;
}
