// HTTPS with the certificate made at configure time, checked by a verifying client.
#include "ServerFixture.h"

namespace server::testing {
namespace {

// Runs the server with both a plain HTTP port and an HTTPS port, and talks to it through a client
// that verifies the certificate. Before a test body runs, SetUp needs the certificate file to
// exist, puts a small JSON file in place and only then starts the server. Tests get a verified
// connection from OpenTls and send raw requests over it, or deliberately speak the wrong protocol
// to a port. Those wrong-protocol tests then make a proper request to show that serving goes on,
// and read the log after stopping the server.
class TlsTest : public ServerTest {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so a missing certificate shows
        // up as its path and not as a string of handshake errors.
        ASSERT_TRUE(std::filesystem::exists(CertificateFile())) << CertificateFile();
        Put("appData/version.json", "{\"version\":2}");
        StartServerWithTls();
    }

    std::unique_ptr<TlsConnection> OpenTls(NameCheck check = NameCheck::IpAddress, const std::string& name = "127.0.0.1") {
        std::string error;
        auto connection = TlsConnection::Open(server_.HttpsPort(), CertificateFile(), check, name, error);
        // ASSERT macros need a function returning void, so this check is non-fatal and callers
        // must test the pointer themselves.
        EXPECT_NE(connection, nullptr) << error;
        return connection;
    }
};

TEST_F(TlsTest, PortsLineNamesBothPorts) {
    EXPECT_NE(server_.HttpPort(), 0);
    EXPECT_NE(server_.HttpsPort(), 0);
    EXPECT_NE(server_.HttpPort(), server_.HttpsPort());
    // With ports 8080 and 8443 the line must read exactly "http 8080 https 8443".
    EXPECT_EQ(server_.FirstLine(),
              "http " + std::to_string(server_.HttpPort()) + " https " + std::to_string(server_.HttpsPort()));
}

TEST_F(TlsTest, GetWorksWithAVerifyingClient) {
    struct Case {
        NameCheck check;
        const char* name;
    };
    // One certificate has to satisfy both kinds of name check, by IP address and by host name.
    for (const Case& item : {Case{NameCheck::IpAddress, "127.0.0.1"}, Case{NameCheck::HostName, "localhost"}}) {
        SCOPED_TRACE(item.name);
        auto connection = OpenTls(item.check, item.name);
        ASSERT_NE(connection, nullptr);
        EXPECT_TRUE(connection->Version() == "TLSv1.2" || connection->Version() == "TLSv1.3") << connection->Version();
        ASSERT_TRUE(connection->Send(RequestFor("GET", "/appData/version.json")));
        Response response = connection->ReadResponse();
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.Header("content-type"), "application/json; charset=utf-8");
        EXPECT_EQ(response.body, "{\"version\":2}");
    }
}

TEST_F(TlsTest, LargeFilesAndRangesOverOneKeptAliveConnection) {
    // 3145745 bytes: far more than one TLS record of at most 16384 bytes can carry, and the extra
    // 17 keep the size off a round block boundary.
    const std::string video = PatternBytes(3 * 1024 * 1024 + 17, 3);
    Put("clip.mp4", video);
    auto connection = OpenTls();
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(connection->Send(RequestFor("GET", "/clip.mp4")));
    Response whole = connection->ReadResponse();
    EXPECT_EQ(whole.status, 200);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both bodies of 3 MB on a mismatch.
    EXPECT_TRUE(whole.body == video) << "the video arrived altered";

    // Range bounds are inclusive, so 1000000-1000999 asks for 1000 bytes, the same as
    // substr(1000000, 1000) below.
    ASSERT_TRUE(connection->Send(RequestFor("GET", "/clip.mp4", "Range: bytes=1000000-1000999\r\n")));
    Response slice = connection->ReadResponse();
    EXPECT_EQ(slice.status, 206);
    EXPECT_EQ(slice.Header("content-range"), "bytes 1000000-1000999/" + std::to_string(video.size()));
    EXPECT_EQ(slice.body, video.substr(1000000, 1000));
}

TEST_F(TlsTest, PlainHttpOnTheHttpsPortIsRefusedAndServingGoesOn) {
    auto plain = Connection::Plain(server_.HttpsPort());
    ASSERT_NE(plain, nullptr);
    ASSERT_TRUE(plain->Send(RequestFor("GET", "/appData/version.json")));
    Response response = plain->ReadResponse();
    // Only a successful answer is ruled out; the exact form of the refusal is left open.
    EXPECT_NE(response.status, 200);

    auto connection = OpenTls();
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(connection->Send(RequestFor("GET", "/appData/version.json")));
    EXPECT_EQ(connection->ReadResponse().status, 200);
    StopServer();
    EXPECT_NE(Log().find("TLS handshake failed"), std::string::npos) << Log();
}

TEST_F(TlsTest, ATlsHelloOnThePlainPortIsRefusedAtOnce) {
    // Waiting for the end of a request head that never comes would hold both sides until a timeout.
    auto start = std::chrono::steady_clock::now();
    std::string error;
    auto wrongPort = TlsConnection::Open(server_.HttpPort(), CertificateFile(), NameCheck::IpAddress, "127.0.0.1", error);
    // Taken right after Open returns, so it covers the connection attempt and the failed handshake
    // but not the checks below.
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(wrongPort, nullptr);
    EXPECT_LT(waited, std::chrono::seconds(2));

    EXPECT_EQ(Get("/appData/version.json").status, 200);
    StopServer();
    EXPECT_NE(Log().find("a TLS handshake on the plain HTTP port"), std::string::npos) << Log();
}

}  // namespace
}  // namespace server::testing
