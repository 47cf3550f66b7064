// The recognition service as the app meets it: a signed 640x480 JPEG query's round trip on
// the loopback (straight to a replica and through nginx), a replica's throughput on 2 cores at
// 1, 8 and 32 concurrent clients, and a replica's memory with 30 and 300 pages. Each runs the
// real quillet-recognition-server (and nginx through server/recognition/cluster.sh) and
// reports its figures as counters.
//
//   build/bin/quillet_bench --benchmark_filter=RecognitionService
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/tracking/PageFeatures.h"
#include "platform/tracking/TrackerData.h"
#include "tests/recognition/Processes.h"

namespace {

using namespace recognition::testing;
using Clock = std::chrono::steady_clock;

constexpr int kUsers = 64;

// 640x480 camera views of the build's printed pages (the service's database), JPEG.
const std::vector<std::string>& PrintedViews() {
    static const std::vector<std::string> views = [] {
        std::vector<std::string> out;
        const std::vector<std::string> pages = {"1_g1s1_minerals", "1_snack1_dolls1", "2_g2s1_ohm", "2_g2s2_density",
                                                "3_g3s1_cloud", "3_g3s2_mendel", "ad_1", "icon_quillet"};
        uint32_t seed = 1;
        for (int round = 0; round < 4; ++round)
            for (const auto& page : pages) out.push_back(ViewOfPrintedPage(page, seed++));
        return out;
    }();
    return views;
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())))];
}

// A replica of the build's database on a free port (pinned to `cpus` when given).
struct Replica {
    ScratchDir scratch;
    std::unique_ptr<Child> child;
    int port = 0;
    explicit Replica(std::string db = "", const std::string& cpus = "", int searches = 2) {
        if (db.empty()) db = CloudDb();
        WriteUsers(scratch.path() / "credentials", kUsers);
        std::vector<std::string> args;
        if (!cpus.empty()) args = {"/usr/bin/taskset", "-c", cpus};
        for (const std::string& a : {ServerBinary(), std::string("--db"), db, std::string("--cert"), CertFile(),
                                     std::string("--key"), KeyFile(), std::string("--credentials"),
                                     (scratch.path() / "credentials").string(), std::string("--port"), std::string("0"),
                                     std::string("--rate"), std::string("100000"), std::string("--burst"),
                                     std::string("100000"), std::string("--searches"), std::to_string(searches)})
            args.push_back(a);
        child = std::make_unique<Child>(args, scratch.path() / "out", scratch.path() / "err");
        const std::string line = WaitForLine(scratch.path() / "out");
        port = line.empty() ? 0 : std::stoi(line);
    }
    // Kilobytes of a /proc/PID/status line ("VmRSS", "VmHWM"). The replica is the child itself
    // (taskset execs it).
    long Memory(const std::string& field) const {
        const std::string status = ReadAll("/proc/" + std::to_string(child->pid()) + "/status");
        const size_t at = status.find(field + ":");
        return at == std::string::npos ? 0 : std::stol(status.substr(at + field.size() + 1));
    }
};

std::atomic<long> serial{0};

struct Figures {
    std::vector<double> ms;
    int found = 0, failed = 0;
};

// `clients` threads, each with its own id and kept-alive connection, query for `seconds`.
Figures Drive(int port, int clients, double seconds) {
    const auto& views = PrintedViews();
    std::vector<Figures> each(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            auto client = ClientFor(port);
            Figures& mine = each[static_cast<size_t>(c)];
            for (int n = 0; Clock::now() < end; ++n) {
                // Bytes after the JPEG's end make each body unique (a repeated one would be a replay).
                const std::string body = views[static_cast<size_t>((c * 7 + n) % views.size())] + std::to_string(++serial);
                const auto start = Clock::now();
                const Reply reply = Send(*client, recognition::SignedQuery(UserId(c), UserKey(c), UnixNow(), body));
                mine.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                if (reply.status != 200) {
                    if (mine.failed++ == 0) std::fprintf(stderr, "query failed: %d %s\n", reply.status, reply.body.c_str());
                }
                else if (reply.body.find("\"name\"") != std::string::npos) ++mine.found;
            }
        });
    }
    for (auto& t : threads) t.join();
    Figures all;
    for (auto& f : each) {
        all.ms.insert(all.ms.end(), f.ms.begin(), f.ms.end());
        all.found += f.found;
        all.failed += f.failed;
    }
    return all;
}

void Report(benchmark::State& state, const Figures& figures, double seconds) {
    state.counters["queries"] = static_cast<double>(figures.ms.size());
    state.counters["qps"] = static_cast<double>(figures.ms.size()) / seconds;
    state.counters["median_ms"] = Percentile(figures.ms, 0.5);
    state.counters["p99_ms"] = Percentile(figures.ms, 0.99);
    state.counters["found_share"] = figures.ms.empty() ? 0 : static_cast<double>(figures.found) / figures.ms.size();
    state.counters["failed"] = figures.failed;
}

// One client, one query at a time, straight to a replica (all cores).
void RecognitionService_RoundTrip_Direct(benchmark::State& state) {
    Replica replica("", "", static_cast<int>(std::thread::hardware_concurrency()));
    if (replica.port == 0) return state.SkipWithError("the replica did not start");
    Drive(replica.port, 1, 0.5);  // warm: connection, caches
    Figures figures;
    for (auto _ : state) figures = Drive(replica.port, 1, 5);
    Report(state, figures, 5);
}
BENCHMARK(RecognitionService_RoundTrip_Direct)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Replicas behind nginx, started and stopped by cluster.sh.
struct Cluster {
    ScratchDir scratch;
    int port = 0;
    std::string error;
    Cluster(int replicas, const std::string& options) {
        WriteUsers(scratch.path() / "credentials", kUsers);
        int status = 0;
        const std::string out = Shell(Quote(ClusterScript()) + " start " + Quote((scratch.path() / "run").string()) +
                                          " --replicas " + std::to_string(replicas) + " --db " + Quote(CloudDb()) +
                                          " --credentials " + Quote((scratch.path() / "credentials").string()) +
                                          " --cert " + Quote(CertFile()) + " --key " + Quote(KeyFile()) + " --bin " +
                                          Quote(ServerBinary()) + " --rate 100000 --burst 100000 " + options + " 2>&1",
                                      &status);
        if (status == 0) port = std::stoi(out);
        else error = "cluster.sh start failed: " + out;
    }
    ~Cluster() {
        int status = 0;
        Shell(Quote(ClusterScript()) + " stop " + Quote((scratch.path() / "run").string()) + " >/dev/null 2>&1", &status);
    }
};

// The same through nginx (TLS to nginx, nginx to two replicas), as the app sends it.
void RecognitionService_RoundTrip_Nginx(benchmark::State& state) {
    Cluster cluster(2, "");
    if (cluster.port == 0) return state.SkipWithError(cluster.error.c_str());
    Drive(cluster.port, 1, 0.5);
    Figures figures;
    for (auto _ : state) figures = Drive(cluster.port, 1, 5);
    Report(state, figures, 5);
}
BENCHMARK(RecognitionService_RoundTrip_Nginx)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Scaling out: `range(0)` replicas of 2 cores each (CPUs 0-1, 2-3, ...) behind nginx, 32 clients
// with their own ids (nginx spreads them over the replicas by id).
void RecognitionService_ThroughputNginx32Clients(benchmark::State& state) {
    const int replicas = static_cast<int>(state.range(0));
    std::string cpus;
    for (int k = 0; k < replicas; ++k) {
        if (k) cpus += ':';
        cpus.append(std::to_string(2 * k)).append(",").append(std::to_string(2 * k + 1));
    }
    Cluster cluster(replicas, "--searches 2 --cpus " + cpus);
    if (cluster.port == 0) return state.SkipWithError(cluster.error.c_str());
    Drive(cluster.port, 4, 0.5);
    Figures figures;
    for (auto _ : state) figures = Drive(cluster.port, 32, 8);
    Report(state, figures, 8);
}
BENCHMARK(RecognitionService_ThroughputNginx32Clients)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One replica on 2 cores (CPUs 0 and 1, two searches at once); `range(0)` concurrent clients.
void RecognitionService_Throughput2Cores(benchmark::State& state) {
    Replica replica("", "0,1", 2);
    if (replica.port == 0) return state.SkipWithError("the replica did not start");
    Drive(replica.port, 2, 0.5);
    Figures figures;
    for (auto _ : state) figures = Drive(replica.port, static_cast<int>(state.range(0)), 8);
    Report(state, figures, 8);
}
BENCHMARK(RecognitionService_Throughput2Cores)->Arg(1)->Arg(8)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A replica's memory with `range(0)` made-up pages (30 to a book), after loading and after
// queries.
void RecognitionService_Memory(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    ScratchDir db;
    std::string reason;
    for (int i = 0; i < count; ++i) {
        const uint32_t book = 1 + static_cast<uint32_t>(i / 30), page = static_cast<uint32_t>(i % 30);
        const std::string name = "1a_b" + std::to_string(book) + "_p" + std::to_string(page);
        const auto features = platform::ExtractPageFeatures(quillet::test::ToImage(quillet::test::MakePage(book, page)), name);
        if (!platform::WriteTrackerDataFile((db.path() / (name + ".qtd")).string(), features, &reason))
            return state.SkipWithError(reason.c_str());
    }
    Replica replica(db.path().string(), "", 2);
    if (replica.port == 0) return state.SkipWithError("the replica did not start");
    const long loaded = replica.Memory("VmRSS");
    Figures figures;
    for (auto _ : state) figures = Drive(replica.port, 4, 3);
    state.counters["pages"] = count;
    state.counters["rss_loaded_MB"] = loaded / 1024.0;
    state.counters["rss_after_queries_MB"] = replica.Memory("VmRSS") / 1024.0;
    state.counters["peak_MB"] = replica.Memory("VmHWM") / 1024.0;
    state.counters["queries"] = static_cast<double>(figures.ms.size());
    state.counters["median_ms"] = Percentile(figures.ms, 0.5);
    state.counters["failed"] = figures.failed;
}
BENCHMARK(RecognitionService_Memory)->Arg(30)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
