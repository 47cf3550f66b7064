// The real quillet-recognition-server over HTTPS: it prints its port, finds the build's printed
// pages in camera views, refuses every bad query over the wire with a log line that names no
// secret, refuses to start on bad credentials or an empty database, and stops on SIGTERM.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/recognition/Processes.h"

namespace recognition::testing {
namespace {

// Starts the real server binary as a child process and talks to it over HTTPS. The fixture writes
// a credentials file, starts the server, waits for the port on its standard output and only then
// makes a client; the server's error output serves as its log. The fixture's tests send signed
// queries and compare statuses, bodies and log lines. The others start their own server on bad
// arguments or a mixed database and check the exit status and messages.
constexpr const char* kIdA = "0123456789abcdef0123456789abcdef";
constexpr const char* kKeyA = "ffeeddccbbaa99887766554433221100";
constexpr const char* kIdB = "fedcba9876543210fedcba9876543210";
constexpr const char* kKeyB = "00112233445566778899aabbccddeeff";

std::string CredentialsText() {
    return std::string("# test users\n") + kIdA + " " + kKeyA + "\n" + kIdB + " " + kKeyB + "\n";
}

class ServerProcess : public ::testing::Test {
protected:
    // Port 0 lets the system choose a free port, so servers running side by side do not collide.
    // The printed line is both the port number and the sign that the client may connect, so it
    // must be read first.
    void SetUp() override {
        WriteAll(scratch.path() / "credentials", CredentialsText());
        server = std::make_unique<Child>(
            std::vector<std::string>{ServerBinary(), "--db", CloudDb(), "--cert", CertFile(), "--key", KeyFile(),
                                     "--credentials", (scratch.path() / "credentials").string(), "--port", "0"},
            scratch.path() / "out", scratch.path() / "err");
        const std::string line = WaitForLine(scratch.path() / "out");
        ASSERT_FALSE(line.empty()) << ReadAll(scratch.path() / "err");
        port = std::stoi(line);
        client = ClientFor(port);
    }
    // Reads the file afresh on each call, so a later call can see lines written since.
    std::string Log() { return ReadAll(scratch.path() / "err"); }

    // Members are destroyed in reverse order: the client first, then the server, and last the
    // folder with the server's credentials and output. Keep the folder declared first.
    ScratchDir scratch;
    std::unique_ptr<Child> server;
    int port = 0;
    std::unique_ptr<httplib::SSLClient> client;
};

TEST_F(ServerProcess, FindsPrintedPagesInCameraViewsUnderTheirCloudNames) {
    // Each pair is the printed picture's name and the name the server must answer with, which may
    // differ.
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"2_g2s1_ohm", "2a_g2s1_ohm"}, {"1_snack1_dolls1", "1a_snack_dolls"},
        {"3_g3s2_pendulum", "3b_g3s2_pendulum"}, {"icon_quillet", "icon_quillet"}};
    // Each picture gets its own seed, 11 to 14, so a failure can be repeated with the same view.
    uint32_t seed = 11;
    for (const auto& [picture, cloudName] : pages) {
        const std::string view = ViewOfPrintedPage(picture, seed++);
        ASSERT_FALSE(view.empty()) << picture;
        const Reply reply = Send(*client, SignedQuery(kIdA, kKeyA, UnixNow(), view));
        ASSERT_EQ(reply.status, 200) << reply.body;
        const auto body = nlohmann::json::parse(reply.body);
        ASSERT_TRUE(body["found"].is_object()) << picture << ": " << reply.body;
        EXPECT_EQ(body["found"]["name"], cloudName) << reply.body;
        EXPECT_EQ(body["found"]["corners"].size(), 4u);
    }
}

TEST_F(ServerProcess, RefusesBadQueriesOverTheWireAndLogsNoSecret) {
    const std::string view = ViewOfPrintedPage("2_g2s1_ohm", 3);
    const int64_t now = UnixNow();
    Query tampered = SignedQuery(kIdA, kKeyA, now, view);
    // One bit is flipped after signing, so the signature no longer belongs to the body.
    tampered.body[100] ^= 1;
    const Query good = SignedQuery(kIdB, kKeyB, now, view);
    struct Case {
        const char* name;
        Query query;
        int status;
    };
    // The order matters: the same signed query stands in the last two rows and must be accepted
    // the first time and refused the second. All rows share one timestamp, except the old one,
    // which is 600 seconds behind.
    const std::vector<Case> cases = {
        {"wrong key", SignedQuery(kIdA, "0f1e2d3c4b5a69788796a5b4c3d2e1f0", now, view), 401},
        {"tampered body", tampered, 401},
        {"old timestamp", SignedQuery(kIdA, kKeyA, now - 600, view), 401},
        {"unknown id", SignedQuery("00000000000000000000000000000000", kKeyA, now, view), 401},
        {"one user's id, another's key", SignedQuery(kIdA, kKeyB, now, view), 401},
        {"oversized body", SignedQuery(kIdA, kKeyA, now, std::string(2 * 1024 * 1024, '\xff')), 413},
        {"garbage body", SignedQuery(kIdA, kKeyA, now, std::string(5000, 'g')), 400},
        {"first of a pair", good, 200},
        {"replayed", good, 401},
    };
    for (const auto& c : cases) {
        const Reply reply = Send(*client, c.query);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
        // Status 0 means that no reply arrived. An oversized body must get its 413 and not just a
        // dropped connection.
        if (c.status == 413 && reply.status == 0) ADD_FAILURE() << "no answer to an oversized body";
    }
    // Each refusal has its line; none names a key, a whole id or a signature.
    // The last line is written just after its answer went out: wait for it, within the bound.
    std::string log = Log();
    // kSafetySeconds * 20 rounds of 50 ms make kSafetySeconds seconds at most. The replay is the
    // last query sent, so its line is the one to wait for.
    for (int i = 0; i < kSafetySeconds * 20 && log.find("already seen") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        log = Log();
    }
    for (const char* reason : {"bad signature", "timestamp outside", "unknown secret id", "body over 1 MB",
                               "not a JPEG or PNG", "already seen"})
        EXPECT_NE(log.find(reason), std::string::npos) << reason << "\n" << log;
    // The search is for whole ids, so a log line may still carry a shortened one.
    for (const std::string& secret : {std::string(kKeyA), std::string(kKeyB), std::string(kIdA), std::string(kIdB),
                                      tampered.signature, good.signature})
        EXPECT_EQ(log.find(secret), std::string::npos) << log;
}

TEST_F(ServerProcess, AHugePictureInASmallFileIsRefusedUndecodedAndOtherRequestsGetTheirStatus) {
    // 5000 x 4000 grey pixels (20 megapixels) compress to a few kilobytes.
    std::vector<uint8_t> bytes;
    // Mat takes rows before columns, so this is 5000 wide and 4000 high. A flat grey is what lets
    // it compress so far.
    cv::imencode(".jpg", cv::Mat(4000, 5000, CV_8UC1, cv::Scalar(128)), bytes);
    // The file must stay under the body limit, or the refusal would be about its size in bytes and
    // not its pixels.
    ASSERT_LT(bytes.size(), kMaxBodyBytes);
    const Reply huge = Send(*client, SignedQuery(kIdA, kKeyA, UnixNow(), std::string(bytes.begin(), bytes.end())));
    EXPECT_EQ(huge.status, 400) << huge.body;
    EXPECT_NE(huge.body.find("picture too large"), std::string::npos) << huge.body;
    // A body of exactly 1 MB is read (and refused as no picture), one byte more is not.
    EXPECT_EQ(Send(*client, SignedQuery(kIdA, kKeyA, UnixNow(), std::string(kMaxBodyBytes, 'x'))).status, 400);
    EXPECT_EQ(Send(*client, SignedQuery(kIdA, kKeyA, UnixNow(), std::string(kMaxBodyBytes + 1, 'x'))).status, 413);
    auto get = client->Get(kQueryPath);
    // The result is empty if the request failed, so it is checked before the status is read
    // through it.
    ASSERT_TRUE(get);
    EXPECT_EQ(get->status, 405);
    auto other = client->Post("/v1/other", "x", "image/jpeg");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 404);
}

TEST_F(ServerProcess, StopsCleanlyOnSigterm) {
    // Exit status 0 shows that the server handled the signal; the default action would have ended
    // it by the signal.
    EXPECT_EQ(server->Stop(SIGTERM), 0);
    EXPECT_NE(Log().find("stopped"), std::string::npos) << Log();
}

struct BadStart {
    const char* name;
    // A function, because the scratch folder's path is known only once the test runs, long after
    // the table is built.
    std::function<std::vector<std::string>(const std::filesystem::path&)> args;
    int status;
    const char* says;
};

class ServerRefusesToStart : public ::testing::TestWithParam<BadStart> {};

TEST_P(ServerRefusesToStart, WithAClearLineAndNoSecret) {
    ScratchDir scratch;
    WriteAll(scratch.path() / "good", CredentialsText());
    // A well-formed id with an uppercase key. The error must point at the line without quoting
    // that key.
    WriteAll(scratch.path() / "upper", std::string(kIdA) + " FFEEDDCCBBAA99887766554433221100\n");
    std::filesystem::create_directories(scratch.path() / "empty");
    std::vector<std::string> args{ServerBinary()};
    for (auto& a : GetParam().args(scratch.path())) args.push_back(a);
    Child child(args, scratch.path() / "out", scratch.path() / "err");
    EXPECT_EQ(child.Wait(), GetParam().status);
    const std::string err = ReadAll(scratch.path() / "err");
    EXPECT_NE(err.find(GetParam().says), std::string::npos) << err;
    EXPECT_EQ(err.find("FFEEDDCCBBAA99887766554433221100"), std::string::npos) << err;
    // The port is printed only by a server that starts, so a refusal leaves standard output empty.
    EXPECT_TRUE(ReadAll(scratch.path() / "out").empty());
}

// An empty db stands for the real database; otherwise db names an entry of the scratch folder. Two
// table rows change the result by position, so the order of the arguments must stay: the
// certificate's path is at index 3 and the port comes last.
std::vector<std::string> With(const std::filesystem::path& dir, const std::string& db, const std::string& credentials) {
    return {"--db", db.empty() ? CloudDb() : (dir / db).string(), "--cert", CertFile(), "--key", KeyFile(),
            "--credentials", (dir / credentials).string(), "--port", "0"};
}

// Status 1 is for files or folders that cannot be used, 2 for a bad command line. The "good"
// credentials file doubles as a database that is no folder and as a certificate that is none.
INSTANTIATE_TEST_SUITE_P(
    Table, ServerRefusesToStart,
    ::testing::Values(
        BadStart{"credentials_uppercase", [](const auto& d) { return With(d, "", "upper"); }, 1, "line 1"},
        BadStart{"credentials_missing", [](const auto& d) { return With(d, "", "absent"); }, 1, "cannot read"},
        BadStart{"database_empty", [](const auto& d) { return With(d, "empty", "good"); }, 1, "no page loaded"},
        BadStart{"database_not_a_folder", [](const auto& d) { return With(d, "good", "good"); }, 1, "not a folder"},
        BadStart{"no_certificate",
                 [](const auto& d) {
                     auto a = With(d, "", "good");
                     a[3] = (d / "good").string();
                     return a;
                 },
                 1, "cannot be used"},
        BadStart{"bad_port",
                 [](const auto& d) {
                     auto a = With(d, "", "good");
                     // Ports end at 65535.
                     a.back() = "70000";
                     return a;
                 },
                 2, "bad --port"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServerDatabase, AFileNotNamedAfterItsPageIsSkippedWithALogLine) {
    ScratchDir scratch;
    const auto db = scratch.path() / "db";
    std::filesystem::create_directories(db);
    std::filesystem::copy_file(std::filesystem::path(CloudDb()) / "2a_g2s1_ohm.qtd", db / "2a_g2s1_ohm.qtd");
    // Valid tracker data under another page's name: the file loads, but the name inside it, ad_1,
    // does not match the file's.
    std::filesystem::copy_file(std::filesystem::path(CloudDb()) / "ad_1.qtd", db / "2a_g2s1_motor.qtd");
    WriteAll(db / "1a_broken.qtd", "not tracker data");
    WriteAll(scratch.path() / "credentials", CredentialsText());
    Child child({ServerBinary(), "--db", db.string(), "--cert", CertFile(), "--key", KeyFile(), "--credentials",
                 (scratch.path() / "credentials").string(), "--port", "0"},
                scratch.path() / "out", scratch.path() / "err");
    // A printed port means that loading is over, so the log lines checked below are there. One
    // good file is enough for the server to start despite two skipped ones.
    ASSERT_FALSE(WaitForLine(scratch.path() / "out").empty()) << ReadAll(scratch.path() / "err");
    const std::string err = ReadAll(scratch.path() / "err");
    EXPECT_NE(err.find("2a_g2s1_motor.qtd skipped: it holds the page \"ad_1\""), std::string::npos) << err;
    EXPECT_NE(err.find("1a_broken.qtd skipped"), std::string::npos) << err;
    EXPECT_NE(err.find("loaded 1 pages"), std::string::npos) << err;
    EXPECT_EQ(child.Stop(), 0);
}

}  // namespace
}  // namespace recognition::testing
