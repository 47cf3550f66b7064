// The deployment: cluster.sh runs two replicas behind nginx; clients keep querying through
// nginx while one replica is killed, and every query but at most the one in flight is answered
// with its page. stop ends everything the cluster started.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include <nlohmann/json.hpp>

#include "tests/recognition/Processes.h"

namespace recognition::testing {
namespace {

constexpr int kUsers = 8;

TEST(Cluster, TwoReplicasBehindNginxKeepAnsweringWithOneKilledMidRun) {
    ScratchDir scratch;
    WriteUsers(scratch.path() / "credentials", kUsers);
    const auto run = scratch.path() / "run";
    int status = 0;
    const std::string started =
        Shell(Quote(ClusterScript()) + " start " + Quote(run.string()) + " --replicas 2 --db " + Quote(CloudDb()) +
                  " --credentials " + Quote((scratch.path() / "credentials").string()) + " --cert " +
                  Quote(CertFile()) + " --key " + Quote(KeyFile()) + " --bin " + Quote(ServerBinary()) +
                  " --rate 1000 --burst 1000 --searches 2 2>&1",
              &status);
    ASSERT_EQ(status, 0) << started;
    const int port = std::stoi(started);
    struct Stopper {
        std::filesystem::path run;
        ~Stopper() {
            int ignored = 0;
            Shell(Quote(ClusterScript()) + " stop " + Quote(run.string()) + " 2>&1", &ignored);
        }
    } stopper{run};

    const std::string view = ViewOfPrintedPage("2_g2s1_ohm", 21);
    ASSERT_FALSE(view.empty());
    std::atomic<bool> killed{false}, done{false};
    std::atomic<int> answered{0}, failed{0}, answeredAfterKill{0};
    std::mutex failuresMutex;
    std::vector<std::string> failures;
    std::vector<std::thread> clients;
    for (int u = 0; u < kUsers; ++u) {
        clients.emplace_back([&, u] {
            auto client = ClientFor(port);
            int sent = 0;
            while (!done) {
                // Each query its own body, as camera frames are (bytes after the JPEG's end are
                // ignored by the decoder): the same body in the same second would be a replay.
                const Reply reply = Send(*client, SignedQuery(UserId(u), UserKey(u), UnixNow(), view + std::to_string(++sent)));
                const auto body = nlohmann::json::parse(reply.body, nullptr, false);
                if (reply.status == 200 && body.is_object() && body["found"].is_object() &&
                    body["found"]["name"] == "2a_g2s1_ohm") {
                    ++answered;
                    if (killed) ++answeredAfterKill;
                } else {
                    ++failed;
                    std::lock_guard lock(failuresMutex);
                    failures.push_back(std::to_string(reply.status) + " " + reply.body);
                }
            }
        });
    }
    // Let both replicas serve, kill one outright (no goodbye), go on for a while, stop.
    const auto waitUntil = [&](int count) {
        for (int i = 0; i < kSafetySeconds * 100 && answered < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    waitUntil(40);
    const pid_t victim = std::stoi(ReadAll(run / "replica-1.pid"));
    ASSERT_EQ(kill(victim, SIGKILL), 0);
    killed = true;
    const int before = answered;
    waitUntil(before + 80);
    done = true;
    for (auto& t : clients) t.join();

    std::printf("answered %d queries, %d after the kill; %d failed\n", answered.load(), answeredAfterKill.load(),
                failed.load());
    EXPECT_GE(answeredAfterKill, 80);
    EXPECT_LE(failed, 1) << (failures.empty() ? "" : failures.front()) << "\nnginx's errors:\n"
                         << ReadAll(run / "nginx-error.log").substr(0, 3000);
    // Both replicas answered before the kill (nginx's log names the replica of each query).
    const std::string access = ReadAll(run / "nginx-access.log");
    const std::string port1 = WaitForLine(run / "replica-1.port"), port2 = WaitForLine(run / "replica-2.port");
    EXPECT_NE(access.find("upstream=127.0.0.1:" + port1), std::string::npos);
    EXPECT_NE(access.find("upstream=127.0.0.1:" + port2), std::string::npos);
    // The access log names no secret id.
    for (int u = 0; u < kUsers; ++u) EXPECT_EQ(access.find(UserId(u)), std::string::npos);

    const std::string state = Shell(Quote(ClusterScript()) + " status " + Quote(run.string()), &status);
    EXPECT_EQ(status, 1) << state;
    EXPECT_NE(state.find("replica 1: down"), std::string::npos) << state;
    EXPECT_NE(state.find("replica 2: running"), std::string::npos) << state;

    const pid_t nginx = std::stoi(ReadAll(run / "nginx.pid"));
    const pid_t survivor = std::stoi(ReadAll(run / "replica-2.pid"));
    Shell(Quote(ClusterScript()) + " stop " + Quote(run.string()) + " 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(Running(nginx));
    EXPECT_FALSE(Running(survivor));
}

}  // namespace
}  // namespace recognition::testing
