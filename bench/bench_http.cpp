// What a document fetched into memory costs the app: the rise of the process's peak resident
// memory while one body of N MB arrives from a server on 127.0.0.1, per MB of body. The server
// writes every response from one buffer made before the measurement, so the figure is the
// client's alone. Counters:
//   peak_per_body  peak memory rise / body size (1.0 = the body once, nothing more)
//   room_per_body  the kept body's capacity / its size
// "Announced" responses carry a Content-Length; "Unsized" ones end when the server closes.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/http/HttpClient.h"

namespace {

constexpr uint64_t kMegabyte = 1024 * 1024;

uint64_t StatusBytes(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1)) * 1024;
    return 0;
}

// Sets the kernel's peak of resident memory back to what is resident now.
bool ResetPeak() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5" << std::flush); }

// Answers every request on one connection with the same bytes, then closes it.
class OneReplyServer {
public:
    explicit OneReplyServer(std::string reply) : reply_(std::move(reply)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 4) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~OneReplyServer() {
        stopping_ = true;
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    OneReplyServer(const OneReplyServer&) = delete;
    OneReplyServer& operator=(const OneReplyServer&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/document"; }

private:
    void Run() {
        while (!stopping_) {
            const int connection = accept(listener_, nullptr, nullptr);
            if (connection < 0) continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = read(connection, buffer, sizeof buffer);
                if (got <= 0) break;
                request.append(buffer, size_t(got));
            }
            size_t sent = 0;
            while (sent < reply_.size()) {
                const ssize_t wrote = send(connection, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
                if (wrote <= 0) break;
                sent += size_t(wrote);
            }
            close(connection);
        }
    }

    std::string reply_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

void FetchIntoMemory(benchmark::State& state, bool announced) {
    // Not a power of two, as documents seldom are.
    const uint64_t size = uint64_t(state.range(0)) * kMegabyte + 12345;
    std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
    if (announced) head += "Content-Length: " + std::to_string(size) + "\r\n";
    OneReplyServer server(head + "\r\n" + std::string(size, 'd'));
    platform::HttpClient client{platform::HttpOptions{}};
    double peakRatio = 0;
    double roomRatio = 0;
    for (auto _ : state) {
        // Memory the last fetch gave back stays resident in the heap unless it is trimmed, and
        // reusing it would not show in the peak.
        state.PauseTiming();
        malloc_trim(0);
        if (!ResetPeak()) {
            state.SkipWithError("cannot reset the peak of resident memory");
            break;
        }
        const uint64_t start = StatusBytes("VmRSS");
        state.ResumeTiming();
        auto request = client.Get(server.Url(), {.maxBodyBytes = 2 * size});
        while (!request->isDone()) client.Poll(0, 20);
        if (request->result() != platform::HttpResult::Success || request->body().size() != size) {
            state.SkipWithError(("fetch failed: " + request->error()).c_str());
            break;
        }
        const uint64_t peak = StatusBytes("VmHWM");
        peakRatio = double(peak > start ? peak - start : 0) / double(size);
        roomRatio = double(request->body().capacity()) / double(size);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    state.counters["peak_per_body"] = peakRatio;
    state.counters["room_per_body"] = roomRatio;
}

void BM_HttpAnnouncedBodyIntoMemory(benchmark::State& state) { FetchIntoMemory(state, true); }
BENCHMARK(BM_HttpAnnouncedBodyIntoMemory)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HttpUnsizedBodyIntoMemory(benchmark::State& state) { FetchIntoMemory(state, false); }
BENCHMARK(BM_HttpUnsizedBodyIntoMemory)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
