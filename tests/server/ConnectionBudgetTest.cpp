// Many clients at once: slow and silent ones must not lock the others out, a port that is full
// says so with 503, and each port has a budget of its own.
#include <atomic>
#include <cstring>
#include <thread>

#include "ServerFixture.h"

namespace server::testing {
namespace {

using Clock = std::chrono::steady_clock;

long MillisecondsSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class ConnectionBudgetTest : public ServerTest {
protected:
    void SetUp() override { Put("a.json", "[1]"); }

    // Sends a request for the stalled path and reads the head, so that the connection stays
    // busy on the server for as long as we keep it open.
    void HoldBusy(std::unique_ptr<Connection> connection, std::vector<std::unique_ptr<Connection>>& held) {
        ASSERT_NE(connection, nullptr);
        ASSERT_TRUE(connection->Send(RequestFor("GET", "/stuck.json")));
        ASSERT_EQ(connection->ReadResponse(Body::None).status, 200);
        held.push_back(std::move(connection));
    }

    static void ExpectTurnedAway(const Response& response) {
        EXPECT_EQ(response.status, 503);
        EXPECT_TRUE(response.complete);
        std::string retry = response.Header("retry-after");
        EXPECT_FALSE(retry.empty());
        EXPECT_EQ(retry.find_first_not_of("0123456789"), std::string::npos) << retry;
        EXPECT_EQ(response.Header("connection"), "close");
    }
};

TEST_F(ConnectionBudgetTest, SlowAndSilentClientsLeaveRoomForAFreshOneOnBothPorts) {
    ASSERT_NO_FATAL_FAILURE(StartServerWithTls());
    constexpr int kCrowd = 300;
    std::vector<std::unique_ptr<Connection>> trickling;
    std::vector<std::unique_ptr<Connection>> silent;
    for (int index = 0; index < kCrowd; ++index) {
        // A head that comes a byte at a time on the plain port...
        auto slow = Connection::Plain(server_.HttpPort());
        ASSERT_NE(slow, nullptr);
        slow->Send("G");
        trickling.push_back(std::move(slow));
        // ...and a TLS connection that never sends its hello.
        auto quiet = Connection::Plain(server_.HttpsPort());
        ASSERT_NE(quiet, nullptr);
        silent.push_back(std::move(quiet));
    }
    // Slow, not gone: each sends another byte. Sends to connections the server let go may fail.
    for (auto& slow : trickling) slow->Send("E");

    Clock::time_point start = Clock::now();
    Response plain = Get("/a.json");
    long plainMilliseconds = MillisecondsSince(start);
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.body, "[1]");
    EXPECT_LT(plainMilliseconds, 2000);

    start = Clock::now();
    Response secure = GetTls("/a.json");
    long secureMilliseconds = MillisecondsSince(start);
    EXPECT_EQ(secure.status, 200);
    EXPECT_EQ(secure.body, "[1]");
    EXPECT_LT(secureMilliseconds, 2000);
}

TEST_F(ConnectionBudgetTest, MoreSlowClientsThanPlacesStillLeaveRoomForAFreshOne) {
    ASSERT_NO_FATAL_FAILURE(StartServerWithTls({"--max-connections", "20"}));
    constexpr int kCrowd = 50;
    std::vector<std::unique_ptr<Connection>> crowd;
    for (int index = 0; index < kCrowd; ++index) {
        auto slow = Connection::Plain(server_.HttpPort());
        ASSERT_NE(slow, nullptr);
        slow->Send("GET /a.json HTTP/1.1\r\nX-Slow: ");
        crowd.push_back(std::move(slow));
        auto quiet = Connection::Plain(server_.HttpsPort());
        ASSERT_NE(quiet, nullptr);
        crowd.push_back(std::move(quiet));
    }
    // Fresh clients get a place as soon as the slow ones have had their grace; until then the
    // port says it is full, never just closes.
    Clock::time_point start = Clock::now();
    for (bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "https" : "http");
        Response response;
        while (MillisecondsSince(start) < 5000) {
            response = secure ? GetTls("/a.json") : Get("/a.json");
            if (response.status == 200) break;
            ExpectTurnedAway(response);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, "[1]");
        EXPECT_LT(MillisecondsSince(start), 2000);
    }
    StopServer();
    EXPECT_NE(Log().find("closed to make room for a new client"), std::string::npos) << Log();
}

TEST_F(ConnectionBudgetTest, AnIdleKeptAliveConnectionGivesWayAtOnceAFreshHalfSentOneKeepsItsPlace) {
    ASSERT_NO_FATAL_FAILURE(StartServer({"--max-connections", "2"}));
    auto idle = Connect();
    ASSERT_NE(idle, nullptr);
    ASSERT_TRUE(idle->Send(RequestFor("GET", "/a.json")));
    ASSERT_EQ(idle->ReadResponse().status, 200);
    auto half = Connect();
    ASSERT_NE(half, nullptr);
    ASSERT_TRUE(half->Send("GET /a.json HTTP/1.1\r\nHo"));

    // Both places are taken by connections that wait for a request: the one between requests
    // makes room, as any server may close a kept-alive connection; the new one is left alone.
    // The server books the kept-alive one as between requests just after its answer has gone
    // out, so a client quick enough to come in between is told the port is full: it tries again.
    Response fresh;
    const Clock::time_point start = Clock::now();
    while (MillisecondsSince(start) < 2000) {
        fresh = Get("/a.json");
        if (fresh.status != 503) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(fresh.status, 200);
    EXPECT_TRUE(idle->ClosedByServer());
    ASSERT_TRUE(half->Send("st: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(half->ReadResponse().body, "[1]");
    StopServer();
    EXPECT_NE(Log().find("closed to make room for a new client"), std::string::npos) << Log();
}

TEST_F(ConnectionBudgetTest, AFullPortAnswers503WithRetryAfterAndTheOtherPortServesOn) {
    Put("stuck.json", "{}");
    ASSERT_NO_FATAL_FAILURE(StartServerWithTls({"--max-connections", "2", "--fault", "/stuck.json=stall"}));
    std::vector<std::unique_ptr<Connection>> plainHeld;
    std::vector<std::unique_ptr<Connection>> secureHeld;
    for (int index = 0; index < 2; ++index) HoldBusy(Connect(), plainHeld);
    ExpectTurnedAway(Get("/a.json"));

    // The HTTPS port has a budget of its own, and says 503 over TLS when that is spent too.
    EXPECT_EQ(GetTls("/a.json").status, 200);
    for (int index = 0; index < 2; ++index) HoldBusy(ConnectTls(), secureHeld);
    ExpectTurnedAway(GetTls("/a.json"));

    // A busy client that leaves frees its place; the server notices its close at once, but
    // the new connection may arrive first, so a few tries are allowed.
    ASSERT_EQ(plainHeld.size(), 2u);
    plainHeld.front().reset();
    int status = 0;
    for (int attempt = 0; attempt < 100 && status != 200; ++attempt) {
        status = Get("/a.json").status;
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(status, 200);

    StopServer();
    std::string log = Log();
    EXPECT_NE(log.find(" GET /a.json 503 "), std::string::npos) << log;
    EXPECT_NE(log.find("all 2 connections of the port are busy"), std::string::npos) << log;
}

TEST_F(ConnectionBudgetTest, SmallRequestsAreAnsweredWhileManyClientsDownload) {
    // More downloads than the server used to allow in all, each port within its own budget.
    const std::string video = PatternBytes(8 * 1024 * 1024, 5);
    Put("big.mp4", video);
    ASSERT_NO_FATAL_FAILURE(StartServerWithTls());
    // Small receive windows: the downloads read slowly and must not pile gigabytes up in the kernel.
    constexpr int kWindow = 32 * 1024;
    struct Download {
        std::unique_ptr<Connection> connection;
        int status = 0;
        std::size_t received = 0;
        bool intact = true;
    };
    std::vector<Download> downloads;
    for (int index = 0; index < 300; ++index) {
        Download download;
        if (index < 200) {
            download.connection = Connection::Plain(server_.HttpPort(), kWindow);
        } else {
            download.connection = ConnectTls(kWindow);
        }
        ASSERT_NE(download.connection, nullptr) << "download " << index;
        ASSERT_TRUE(download.connection->Send(RequestFor("GET", "/big.mp4")));
        downloads.push_back(std::move(download));
    }
    for (auto& download : downloads) download.status = download.connection->ReadResponse(Body::None).status;

    // Every download keeps moving while the small requests are made.
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            for (auto& download : downloads) {
                if (download.status != 200 || !download.intact || download.received == video.size()) continue;
                std::string chunk = download.connection->ReadSome(16 * 1024);
                if (chunk.empty() || std::memcmp(chunk.data(), video.data() + download.received, chunk.size()) != 0)
                    download.intact = false;
                download.received += chunk.size();
            }
        }
    });
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Response plain = Get("/a.json");
        EXPECT_EQ(plain.status, 200);
        EXPECT_EQ(plain.body, "[1]");
        Response secure = GetTls("/a.json");
        EXPECT_EQ(secure.status, 200);
        EXPECT_EQ(secure.body, "[1]");
    }
    stop = true;
    reader.join();
    for (std::size_t index = 0; index < downloads.size(); ++index) {
        SCOPED_TRACE("download " + std::to_string(index));
        EXPECT_EQ(downloads[index].status, 200);
        EXPECT_TRUE(downloads[index].intact);
        EXPECT_GT(downloads[index].received, 0u);
    }
}

TEST_F(ConnectionBudgetTest, AHeadOrHandshakeDrawnOutPastTheDeadlineIsCutOff) {
    // The idle timeout stays at its 30 s: only the deadline for the whole head can end these.
    ASSERT_NO_FATAL_FAILURE(StartServerWithTls({"--head-timeout", "1"}));
    enum class Port { Plain, Tls };
    struct Case {
        const char* what;
        Port port;
        std::string start;
        std::string trickle;  // sent every 200 ms; empty: nothing more is sent
        int status;           // what the server answers before it closes; 0: nothing
    };
    const Case cases[] = {
        {"head a byte at a time", Port::Plain, "GET /a.json HTTP/1.1\r\nX-Slow: ", "a", 408},
        // A TLS record header announcing 512 bytes of hello, which then come one by one.
        {"hello a byte at a time", Port::Tls, std::string("\x16\x03\x01\x02\x00", 5), std::string(1, '\0'), 0},
        {"no hello at all", Port::Tls, "", "", 0},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.what);
        auto connection = Connection::Plain(item.port == Port::Plain ? server_.HttpPort() : server_.HttpsPort());
        ASSERT_NE(connection, nullptr);
        Clock::time_point start = Clock::now();
        if (!item.start.empty()) {
            ASSERT_TRUE(connection->Send(item.start));
        }
        bool ended = false;
        while (!ended && MillisecondsSince(start) < 6000) {
            ended = !connection->SilentFor(200);
            if (!ended && !item.trickle.empty()) ended = !connection->Send(item.trickle);
        }
        EXPECT_TRUE(ended) << "still open after 6 s";
        EXPECT_LT(MillisecondsSince(start), 5000);
        if (item.status != 0) {
            EXPECT_EQ(connection->ReadResponse().status, item.status);
        }
        EXPECT_TRUE(connection->ClosedByServer());
    }
    StopServer();
    EXPECT_NE(Log().find("no complete request within 1 s"), std::string::npos) << Log();
}

}  // namespace
}  // namespace server::testing
