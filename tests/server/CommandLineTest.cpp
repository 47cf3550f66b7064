// Starting, stopping and refusing to start: flags, ports, the log file and idle clients.
#include "ServerFixture.h"

namespace server::testing {
namespace {

// Launches the server as a separate process and judges it from outside: by exit code, standard
// output, log text and what a client sees on the socket. Two kinds of run occur. A start that must
// be refused goes through RunToExit, which uses a process of its own and waits for its end, so a
// server held in server_ can keep running beside it. A start that must succeed goes through the
// fixture's server_, whose ports the requests then use. Tests that read a running server's log
// stop it first, and files are put in place before the start.
class CommandLineTest : public ServerTest {
protected:
    // Runs the server expecting it to exit by itself; returns its exit code and output.
    ProcessEnd RunToExit(const std::vector<std::string>& arguments) {
        ServerProcess process;
        // A failed spawn returns a default ProcessEnd without waiting, since there is no process
        // to wait for.
        if (!process.Spawn(arguments, StderrFile())) return {};
        return process.Wait();
    }
};

TEST_F(CommandLineTest, BadArgumentsExitNonZeroWithAMessage) {
    std::filesystem::create_directories(Root());
    WriteWholeFile(Outside() / "file.txt", "not a folder");
    const std::string root = Root().string();
    // Cases that are not about the root itself pass a valid one, so the refusal comes from the
    // argument under test. 70000 is above 65535, the highest port number. The two spellings
    // /a/b.json and /a//./b.json name one path once the empty and "." parts are dropped, so they
    // clash just as two identical fault paths do.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--http-port", "0"},
        {"--root"},
        {"--root", root, "--bogus"},
        {"--root", root, "extra"},
        {"--root", (Outside() / "missing").string()},
        {"--root", (Outside() / "file.txt").string()},
        {"--root", root, "--http-port", "70000"},
        {"--root", root, "--https-port", "-1"},
        {"--root", root, "--http-port", "eighty"},
        {"--root", root, "--cert", CertificateFile()},
        {"--root", root, "--key", KeyFile()},
        {"--root", root, "--cert", (Outside() / "none.crt").string(), "--key", KeyFile()},
        {"--root", root, "--cert", KeyFile(), "--key", KeyFile()},
        {"--root", root, "--fault", "/a.json=banana"},
        {"--root", root, "--fault", "/a.json=99"},
        {"--root", root, "--fault", "a.json=500"},
        {"--root", root, "--fault", "/a.json"},
        {"--root", root, "--fault", "/a.json=500", "--fault", "/a.json=stall"},
        {"--root", root, "--fault", "/a/b.json=500", "--fault", "/a//./b.json=stall"},
        {"--root", root, "--fault", "/a/../b.json=500"},
        {"--root", root, "--head-timeout", "0"},
        {"--root", root, "--head-timeout", "soon"},
        {"--root", root, "--max-connections", "0"},
        {"--root", root, "--max-connections", "many"},
        {"--root", root, "--path-lookup", "guess"},
        {"--root", root, "--log", (Outside() / "no-such-folder" / "server.log").string()},
    };
    for (const auto& arguments : cases) {
        std::string shown;
        for (const auto& argument : arguments) shown += argument + " ";
        // The joined arguments label a failure, as the loop index alone would not tell which
        // command line was accepted.
        SCOPED_TRACE(shown);
        ProcessEnd end = RunToExit(arguments);
        EXPECT_GT(end.exitCode, 0);
        // A refused start must leave standard output empty; the explanation is looked for in the
        // log instead.
        EXPECT_EQ(end.laterStdout, "");
        EXPECT_NE(Log().find("quillet-content-server: "), std::string::npos) << Log();
    }
}

TEST_F(CommandLineTest, WithoutACertificateHttpsIsOff) {
    StartServer();
    // The expected line is built from the port the fixture reports, so this checks the wording;
    // the next check rules out a port of 0, which would match here as well.
    EXPECT_EQ(server_.FirstLine(), "http " + std::to_string(server_.HttpPort()) + " https off");
    EXPECT_NE(server_.HttpPort(), 0);
}

TEST_F(CommandLineTest, APortInUseIsRefused) {
    Put("a.json", "[]");
    StartServerWithTls();
    struct Case {
        const char* flag;
        std::uint16_t port;
    };
    // Each round hands the second server one port that the first still holds. The certificate and
    // key go along in both rounds, so that TLS is set up and the HTTPS port is really wanted.
    for (const Case& item : {Case{"--http-port", server_.HttpPort()}, Case{"--https-port", server_.HttpsPort()}}) {
        SCOPED_TRACE(item.flag);
        ProcessEnd end = RunToExit({"--root", Root().string(), "--cert", CertificateFile(), "--key", KeyFile(), item.flag,
                                    std::to_string(item.port)});
        EXPECT_GT(end.exitCode, 0);
        EXPECT_EQ(end.laterStdout, "");
        // The message must name the address and the very port that was taken, not just say that
        // starting failed.
        EXPECT_NE(Log().find("127.0.0.1:" + std::to_string(item.port)), std::string::npos) << Log();
    }
    // The first server is unharmed.
    EXPECT_EQ(Get("/a.json").status, 200);
}

TEST_F(CommandLineTest, AFixedPortIsUsed) {
    // Borrow a free port from the kernel, release it, and ask the server for it.
    std::uint16_t port = 0;
    {
        // The probe has its own root and log file, and lives only in this block: it must have
        // exited before the real server can bind the same port.
        ServerProcess probe;
        ASSERT_TRUE(probe.Start({"--root", Outside().string()}, Outside() / "probe.log"));
        port = probe.HttpPort();
        EXPECT_EQ(probe.Stop().exitCode, 0);
    }
    Put("a.json", "[]");
    StartServer({"--http-port", std::to_string(port)});
    EXPECT_EQ(server_.HttpPort(), port);
    EXPECT_EQ(Get("/a.json").status, 200);
}

TEST_F(CommandLineTest, RequestsAreLoggedToStderrAndTheLogFile) {
    Put("a.json", "[1,2]");
    std::filesystem::path logFile = Outside() / "server.log";
    StartServer({"--log", logFile.string()});
    EXPECT_EQ(Get("/a.json").status, 200);
    EXPECT_EQ(Get("/missing.json").status, 404);
    EXPECT_EQ(Fetch(RequestFor("HEAD", "/a.json"), Body::None).status, 200);
    // Stopping first means the server has finished writing before either log is read.
    StopServer();
    // A log file that cannot be read becomes an empty string, which fails the searches below
    // instead of passing unnoticed.
    for (const std::string& log : {Log(), platform::ReadFile(logFile).value_or("")}) {
        // The last number counts body bytes: "[1,2]" is 5, while the HEAD request for the same
        // file logs 0. The 404 line leaves the number open, since the error text is not fixed
        // here.
        EXPECT_NE(log.find(" GET /a.json 200 5\n"), std::string::npos) << log;
        EXPECT_NE(log.find(" GET /missing.json 404 "), std::string::npos) << log;
        EXPECT_NE(log.find(" HEAD /a.json 200 0\n"), std::string::npos) << log;
    }
}

TEST_F(CommandLineTest, SigintStopsCleanly) {
    Put("a.json", "[]");
    StartServer();
    auto idle = Connect();  // an open keep-alive connection must not hold up the exit
    ASSERT_NE(idle, nullptr);
    ASSERT_TRUE(idle->Send(RequestFor("GET", "/a.json")));
    // Reading the whole answer leaves the connection between requests when the signal arrives.
    EXPECT_EQ(idle->ReadResponse().status, 200);
    ProcessEnd end = server_.Stop(SIGINT);
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(end.laterStdout, "");
}

TEST_F(CommandLineTest, AClientThatSendsNothingIsDropped) {
    Put("a.json", "[]");
    StartServer({"--idle-timeout", "1"});
    struct Case {
        const char* what;
        std::string sent;
    };
    // The three clients stop at different stages: before the first byte, inside the head, and
    // after a full exchange. The one second limit must end each of them.
    for (const Case& item : {Case{"nothing at all", ""}, Case{"half a request", "GET /a.json HTTP/1.1\r\nHo"},
                             Case{"idle after an answer", RequestFor("GET", "/a.json")}}) {
        SCOPED_TRACE(item.what);
        auto connection = Connect();
        ASSERT_NE(connection, nullptr);
        if (!item.sent.empty()) {
            ASSERT_TRUE(connection->Send(item.sent));
        }
        // Only a request that ends in a blank line is complete and gets an answer. That answer has
        // to be read first, so that the close is what comes next.
        if (item.sent.ends_with("\r\n\r\n")) {
            EXPECT_EQ(connection->ReadResponse().status, 200);
        }
        EXPECT_TRUE(connection->ClosedByServer());
    }
    StopServer();
    EXPECT_NE(Log().find("nothing received for 1 s"), std::string::npos) << Log();
}

}  // namespace
}  // namespace server::testing
