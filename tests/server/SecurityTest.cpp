// Nothing outside the root is ever served, however the path is spelled and whatever is done to
// the folders while a request is being answered.
#include <stdio.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "ServerFixture.h"

namespace server::testing {
namespace {

// Sends raw request targets to a real server process and checks the status, the body and the
// reason logged on stderr. SetUp lays out files inside and beside the root; each test then adds
// what it needs, starts the server and asks over plain HTTP. Tests that check the log stop the
// server first. The parameterized tests below run once per lookup mode, and the last of them races
// client threads against a thread that keeps swapping a folder for a link.
class SecurityTest : public ServerTest {
protected:
    void SetUp() override {
        // Both files beside the root contain the word "outside" and the files put inside do not,
        // so finding that word in a response body reveals a leak.
        WriteWholeFile(Outside() / "secret.txt", "outside the root");
        WriteWholeFile(Outside() / "private" / "key.txt", "outside the root too");
        Put("sub/inside.json", "{\"inside\":true}");
        Put("sub/deeper/leaf.json", "{}");
    }
};

TEST_F(SecurityTest, DotDotEscapesAre404AndLogged) {
    StartServer();
    // RequestFor sends these unchanged, so no client tidies the dots away. %2e is '.' and %2f is
    // '/': "/sub/..%2f..%2fsecret.txt" decodes to "/sub/../../secret.txt", which climbs from sub
    // past the root to the secret. "/sub/.." would stay at the root, yet it must be refused as
    // well.
    const char* targets[] = {
        "/../secret.txt",
        "/sub/../../secret.txt",
        "/sub/..",
        "/%2e%2e/secret.txt",
        "/%2E%2E/secret.txt",
        "/.%2e/secret.txt",
        "/%2e./secret.txt",
        "/sub/..%2f..%2fsecret.txt",
        "/sub%2f%2e%2e%2f%2e%2e%2fsecret.txt",
        "/sub/deeper/%2e%2e/%2e%2e/../secret.txt",
        "/../secret.txt?download=1",
        "http://127.0.0.1/../secret.txt",
    };
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        Response response = Get(target);
        EXPECT_EQ(response.status, 404);
        EXPECT_EQ(response.body.find("outside"), std::string::npos);
    }
    // Stopping waits for the process to end, so the log read next is complete.
    StopServer();
    std::string log = Log();
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        // The log quotes the target as sent, still encoded and with its query. The leading space
        // anchors the match: without it "/../secret.txt" would also be found in the entry for
        // "/sub/../../secret.txt".
        EXPECT_NE(log.find(std::string(" ") + target + ": '..' in path"), std::string::npos) << log;
    }
}

TEST_F(SecurityTest, NulInThePathIs404) {
    StartServer();
    // %00 decodes to a NUL byte. A path cut off there would name /sub/inside.json, which exists,
    // so a 404 shows that the name was not shortened.
    Response response = Get("/sub/inside.json%00.txt");
    EXPECT_EQ(response.status, 404);
    StopServer();
    EXPECT_NE(Log().find("/sub/inside.json%00.txt: NUL in path"), std::string::npos) << Log();
}

TEST_F(SecurityTest, ARootGivenThroughASymlinkStillServes) {
    std::filesystem::create_directories(Root());
    std::filesystem::create_directory_symlink(Root(), Outside() / "root-link");
    // Calls Start directly because StartServer passes Root() itself. Links below the root are
    // refused, but the root's own path may be one.
    ASSERT_TRUE(server_.Start({"--root", (Outside() / "root-link").string()}, StderrFile()));
    EXPECT_EQ(Get("/sub/inside.json").status, 200);
    EXPECT_EQ(Get("/../secret.txt").status, 404);
}

// How the server opens paths: the kernel's openat2 where there is one (the default), or a walk
// of one folder at a time, which is what runs on kernels without openat2.
enum class Lookup { Default, Walk };

struct LookupName {
    std::string operator()(const ::testing::TestParamInfo<Lookup>& info) const {
        return info.param == Lookup::Default ? "Default" : "Walk";
    }
};

// Takes WithParamInterface rather than TestWithParam, which would bring in a second
// ::testing::Test base beside the one from SecurityTest.
class PathLookupTest : public SecurityTest, public ::testing::WithParamInterface<Lookup> {
protected:
    void StartServerWithLookup() {
        // A failed ASSERT inside StartServer returns from that function alone; the wrapper here,
        // and again in each caller, keeps a test from going on without a server.
        ASSERT_NO_FATAL_FAILURE(StartServer(GetParam() == Lookup::Walk ? std::vector<std::string>{"--path-lookup", "walk"}
                                                                       : std::vector<std::string>{}));
    }
};

TEST_P(PathLookupTest, OrdinaryPathsAreServedOrMissing) {
    Put("hello.txt", "hello");
    Put("a/b/c/d.json", "[4]");
    ASSERT_NO_FATAL_FAILURE(StartServerWithLookup());
    struct Case {
        const char* target;
        int status;
        const char* body;  // for 200
    };
    // Empty and "." segments drop out, so "//a///b/./c//d.json" reaches a/b/c/d.json. Folders give
    // 404, and so does a file name followed by a slash or by more path.
    const Case cases[] = {
        {"/hello.txt", 200, "hello"},
        {"/a/b/c/d.json", 200, "[4]"},
        {"//a///b/./c//d.json", 200, "[4]"},
        {"/sub/inside.json", 200, "{\"inside\":true}"},
        {"/", 404, ""},
        {"/sub", 404, ""},
        {"/sub/", 404, ""},
        {"/a/b/c/", 404, ""},
        {"/hello.txt/", 404, ""},
        {"/hello.txt/more", 404, ""},
        {"/missing.json", 404, ""},
        {"/a/missing/d.json", 404, ""},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.target);
        Response response = Get(item.target);
        EXPECT_EQ(response.status, item.status);
        if (item.status == 200) {
            EXPECT_EQ(response.body, item.body);
        }
    }
}

TEST_P(PathLookupTest, NoSymlinkIsFollowedAnywhereOnThePath) {
    std::filesystem::create_symlink(Outside() / "secret.txt", Root() / "secret-link.txt");
    std::filesystem::create_symlink(Outside() / "private", Root() / "private-link");
    // A relative link resolves from its own folder: root/sub/../../secret.txt is secret.txt beside
    // the root.
    std::filesystem::create_symlink("../../secret.txt", Root() / "sub" / "relative-link.txt");
    // Links that lead back inside the root are refused too: following none is what makes
    // the lookup safe against links swapped in while it runs.
    std::filesystem::create_symlink(Root() / "sub" / "inside.json", Root() / "inside-link.json");
    std::filesystem::create_directory_symlink("sub", Root() / "sub-link");
    ASSERT_NO_FATAL_FAILURE(StartServerWithLookup());
    // Covers links as the last segment and as a folder in the middle of the path.
    const char* targets[] = {"/secret-link.txt", "/private-link/key.txt", "/sub/relative-link.txt", "/inside-link.json",
                             "/sub-link/inside.json", "/sub-link/deeper/leaf.json"};
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        Response response = Get(target);
        EXPECT_EQ(response.status, 404);
        EXPECT_EQ(response.body.find("outside"), std::string::npos);
    }
    // The same file is served under its real name, so the 404 for its links comes from the links.
    EXPECT_EQ(Get("/sub/inside.json").status, 200);

    StopServer();
    std::string log = Log();
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        EXPECT_NE(log.find(std::string(" ") + target + ": path " + target + " passes a symbolic link"), std::string::npos)
            << log;
    }
}

TEST_P(PathLookupTest, AFolderSwappedForALinkMidRequestNeverLeaksTheOutside) {
    const std::string secret = "outside the root, never to be served";
    WriteWholeFile(Outside() / "swap" / "file.txt", secret);
    Put("swap/file.txt", "inside");
    std::filesystem::create_directory_symlink(Outside() / "swap", Root() / "swap-link");
    ASSERT_NO_FATAL_FAILURE(StartServerWithLookup());

    // One thread keeps exchanging the folder and the link (atomically, so the name is always
    // one or the other) while clients ask for the file through the folder's name.
    const std::string folder = (Root() / "swap").string();
    const std::string link = (Root() / "swap-link").string();
    // This first exchange proves that the filesystem supports the operation; in the thread below a
    // failure would just end the loop. Afterwards "swap" is the link and "swap-link" the real
    // folder.
    ASSERT_EQ(renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0) << std::strerror(errno);
    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        while (!stop.load() && renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
    });

    // The clients share this budget and stop at whichever comes first, the count or the three
    // seconds. fetch_add returns the old value, so tickets 0 to 19999 are used, though the counter
    // itself can end up to four higher.
    constexpr long kMaxRequests = 20000;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    std::atomic<long> requests{0};
    std::atomic<long> served{0};
    std::atomic<long> refused{0};
    std::atomic<long> leaked{0};
    std::atomic<long> broken{0};
    std::vector<std::thread> clients;
    for (int index = 0; index < 4; ++index) {
        clients.emplace_back([&] {
            // Each client keeps its own connection across requests and opens a new one after a
            // failure.
            std::unique_ptr<Connection> connection;
            while (std::chrono::steady_clock::now() < until && requests.fetch_add(1) < kMaxRequests) {
                if (connection == nullptr) connection = Connection::Plain(server_.HttpPort());
                if (connection == nullptr || !connection->Send(RequestFor("GET", "/swap/file.txt"))) {
                    ++broken;
                    connection.reset();
                    continue;
                }
                Response response = connection->ReadResponse();
                // Checked apart from the status, so a leak counts under any code; a leaked 200
                // also lands in broken, because its body is not "inside".
                if (response.body.find("never to be served") != std::string::npos) ++leaked;
                if (response.status == 200 && response.body == "inside") {
                    ++served;
                } else if (response.status == 404) {
                    ++refused;
                } else {
                    // Also reached with status 0, which ReadResponse leaves when the connection
                    // ends or times out before a full head.
                    ++broken;
                    connection.reset();
                }
            }
        });
    }
    // The clients finish before stop is set, so swapping can continue for as long as requests are
    // running. Both joins must be reached, since destroying a joinable std::thread terminates the
    // program; a fatal assertion between starting the threads and here would skip them.
    for (auto& client : clients) client.join();
    stop = true;
    swapper.join();

    long answered = served + refused;
    EXPECT_EQ(leaked.load(), 0) << "the outside file leaked in " << leaked << " of " << answered << " answers";
    EXPECT_EQ(broken.load(), 0);
    // Both states of the race were seen, so the test raced at all.
    EXPECT_GT(served.load(), 0);
    EXPECT_GT(refused.load(), 0);
    EXPECT_GT(swaps.load(), 0);
}

// Runs each TEST_P once per mode, with the suffix Default or Walk. The TEST_F cases above run
// once, with the default lookup.
INSTANTIATE_TEST_SUITE_P(Lookups, PathLookupTest, ::testing::Values(Lookup::Default, Lookup::Walk), LookupName());

}  // namespace
}  // namespace server::testing
