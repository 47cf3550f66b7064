// quillet-recognition-server: answers signed queries with the registered book page that a
// picture shows (PROTOCOL.md). One replica; scripts in this folder run several behind nginx.
//
//   quillet-recognition-server --db DIR --cert FILE --key FILE --credentials FILE
//                              [--host ADDRESS] [--port N] [--threads N]
//                              [--rate PER_SECOND] [--burst N]
//
// --port 0 (the default) takes a free port; the port is the first line on standard output.
// --threads: connections served at once (each kept-alive connection holds one; default 64);
// --searches: pictures searched at once (the CPU work; default the machine's cores).
// Log lines go to standard error. SIGTERM or SIGINT stops it.
#include <httplib.h>

#include <malloc.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include <opencv2/core.hpp>

#include "server/recognition/QueryService.h"

namespace {

std::mutex logMutex;

void Log(const std::string& line) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::lock_guard lock(logMutex);
    std::fprintf(stderr, "%s %s\n", stamp, line.c_str());
    std::fflush(stderr);
}

int Usage(const std::string& problem) {
    std::fprintf(stderr,
                 "quillet-recognition-server: %s\n"
                 "usage: quillet-recognition-server --db DIR --cert FILE --key FILE --credentials FILE\n"
                 "       [--host ADDRESS] [--port N] [--threads N] [--searches N] [--rate PER_SECOND] [--burst N]\n",
                 problem.c_str());
    return 2;
}

bool ParseNumber(const std::string& text, double low, double high, double* out) {
    try {
        size_t used = 0;
        const double value = std::stod(text, &used);
        if (used != text.size() || !(value >= low && value <= high)) return false;
        *out = value;
        return true;
    } catch (...) {
        return false;
    }
}

// Marks a response the query handler logged itself; the request logger logs the others
// (those the library refused before the handler ran: a body over the limit, a bad request).
thread_local bool handlerLogged = false;

}  // namespace

int main(int argc, char** argv) {
    std::string db, cert, key, credentialsPath, host = "127.0.0.1";
    double port = 0, threads = 64;
    recognition::ServiceSettings settings;
    settings.searches = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    double searches = settings.searches;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return Usage("option " + option + " needs a value");
        const std::string value = argv[++i];
        if (option == "--db") db = value;
        else if (option == "--cert") cert = value;
        else if (option == "--key") key = value;
        else if (option == "--credentials") credentialsPath = value;
        else if (option == "--host") host = value;
        else if (option == "--port") {
            if (!ParseNumber(value, 0, 65535, &port) || port != static_cast<int>(port)) return Usage("bad --port " + value);
        } else if (option == "--threads") {
            if (!ParseNumber(value, 1, 256, &threads) || threads != static_cast<int>(threads))
                return Usage("bad --threads " + value);
        } else if (option == "--searches") {
            if (!ParseNumber(value, 1, 1024, &searches) || searches != static_cast<int>(searches))
                return Usage("bad --searches " + value);
            settings.searches = static_cast<int>(searches);
        } else if (option == "--rate") {
            if (!ParseNumber(value, 0.01, 1e6, &settings.rate)) return Usage("bad --rate " + value);
        } else if (option == "--burst") {
            if (!ParseNumber(value, 1, 1e6, &settings.burst)) return Usage("bad --burst " + value);
        } else {
            return Usage("unknown option " + option);
        }
    }
    if (db.empty() || cert.empty() || key.empty() || credentialsPath.empty())
        return Usage("--db, --cert, --key and --credentials are needed");

    // Requests run side by side on the server's threads; each search stays on its own thread.
    cv::setNumThreads(1);
    // Every connection thread would get a heap arena of its own that keeps what searches freed
    // (measured: 300 pages, 4 clients: 254 MB against 129 MB with four arenas, same speed).
    mallopt(M_ARENA_MAX, 4);

    std::string error;
    auto credentials = recognition::Credentials::Load(credentialsPath, &error);
    if (!credentials) {
        Log("cannot start: credentials " + error);
        return 1;
    }
    recognition::PageDatabase pages;
    if (!pages.Load(db, Log, &error)) {
        Log("cannot start: " + error);
        return 1;
    }
    Log("loaded " + std::to_string(pages.size()) + " pages from " + db + ", " + std::to_string(credentials->size()) +
        " credentials");

    recognition::QueryService service(
        pages, std::move(*credentials), settings,
        [] {
            return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        },
        Log);

    httplib::SSLServer server(cert.c_str(), key.c_str());
    if (!server.is_valid()) {
        Log("cannot start: the certificate " + cert + " or its key " + key + " cannot be used");
        return 1;
    }
    const int poolSize = static_cast<int>(threads);
    server.new_task_queue = [poolSize] { return new httplib::ThreadPool(static_cast<size_t>(poolSize)); };
    server.set_payload_max_length(recognition::kMaxBodyBytes);
    // Answers are small and written in two parts: without this, the second waits for the
    // peer's delayed acknowledgement (some 40 ms) on a kept-alive connection.
    server.set_tcp_nodelay(true);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    server.set_keep_alive_timeout(10);
    server.set_keep_alive_max_count(1000);

    const auto handle = [&](const httplib::Request& request, httplib::Response& response) {
        recognition::Query query;
        query.method = request.method;
        query.path = request.path;
        query.id = request.get_header_value(recognition::kIdHeader);
        query.timestamp = request.get_header_value(recognition::kTimestampHeader);
        query.signature = request.get_header_value(recognition::kSignatureHeader);
        query.body = request.body;
        query.peer = request.remote_addr;
        const recognition::Answer answer = service.Handle(query);
        response.status = answer.status;
        if (answer.retryAfter > 0) response.set_header("Retry-After", std::to_string(answer.retryAfter));
        response.set_content(answer.json, "application/json");
        handlerLogged = true;
    };
    server.Post(recognition::kQueryPath, handle);
    server.Post(".*", handle);
    server.Get(".*", handle);
    server.Put(".*", handle);
    server.Delete(".*", handle);
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty()) {
            const std::string reason = response.status == 413 ? "body over 1 MB" : "refused (HTTP " + std::to_string(response.status) + ")";
            response.set_content("{\"error\":\"" + reason + "\"}", "application/json");
        }
    });
    server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
        if (!handlerLogged && response.status != 200)
            Log(std::to_string(response.status) + " " + (response.status == 413 ? "body over 1 MB" : "refused by the HTTP layer") +
                " from " + request.remote_addr);
        handlerLogged = false;
    });

    int bound = static_cast<int>(port);
    if (bound == 0) bound = server.bind_to_any_port(host.c_str());
    else if (!server.bind_to_port(host.c_str(), bound)) bound = -1;
    if (bound <= 0) {
        Log("cannot start: cannot listen on " + host + " port " + std::to_string(static_cast<int>(port)));
        return 1;
    }
    std::printf("%d\n", bound);
    std::fflush(stdout);
    Log("listening on " + host + ":" + std::to_string(bound) + " with " + std::to_string(poolSize) + " threads, " +
        std::to_string(settings.searches) + " searches at once");

    // Stop on SIGTERM / SIGINT: a thread waits for them, so no handler runs inside the server.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::atomic<bool> stopping{false};
    std::thread waiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        stopping = true;
        server.stop();
    });
    const bool listened = server.listen_after_bind();
    if (!stopping) {
        // The server ended on its own: wake the waiter so that it can be joined.
        pthread_kill(waiter.native_handle(), SIGTERM);
    }
    waiter.join();
    Log(stopping ? "stopped" : "the server stopped unexpectedly");
    return listened || stopping ? 0 : 1;
}
