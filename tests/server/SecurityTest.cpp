// Nothing outside the root is ever served, however the path is spelled.
#include "ServerFixture.h"

namespace server::testing {
namespace {

class SecurityTest : public ServerTest {
protected:
    void SetUp() override {
        WriteWholeFile(Outside() / "secret.txt", "outside the root");
        WriteWholeFile(Outside() / "private" / "key.txt", "outside the root too");
        Put("sub/inside.json", "{\"inside\":true}");
        Put("sub/deeper/leaf.json", "{}");
    }
};

TEST_F(SecurityTest, DotDotEscapesAre404AndLogged) {
    StartServer();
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
    StopServer();
    std::string log = Log();
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        EXPECT_NE(log.find(std::string(" ") + target + ": '..' in path"), std::string::npos) << log;
    }
}

TEST_F(SecurityTest, NulInThePathIs404) {
    StartServer();
    Response response = Get("/sub/inside.json%00.txt");
    EXPECT_EQ(response.status, 404);
    StopServer();
    EXPECT_NE(Log().find("/sub/inside.json%00.txt: NUL in path"), std::string::npos) << Log();
}

TEST_F(SecurityTest, SymlinksLeadingOutsideAre404AndLogged) {
    std::filesystem::create_symlink(Outside() / "secret.txt", Root() / "secret-link.txt");
    std::filesystem::create_symlink(Outside() / "private", Root() / "private-link");
    std::filesystem::create_symlink("../../secret.txt", Root() / "sub" / "relative-link.txt");
    std::filesystem::create_symlink(Root() / "sub" / "inside.json", Root() / "inside-link.json");
    StartServer();
    const char* outside[] = {"/secret-link.txt", "/private-link/key.txt", "/sub/relative-link.txt"};
    for (const char* target : outside) {
        SCOPED_TRACE(target);
        Response response = Get(target);
        EXPECT_EQ(response.status, 404);
        EXPECT_EQ(response.body.find("outside"), std::string::npos);
    }
    // Links that stay inside the root are fine.
    Response inside = Get("/inside-link.json");
    EXPECT_EQ(inside.status, 200);
    EXPECT_EQ(inside.body, "{\"inside\":true}");

    StopServer();
    std::string log = Log();
    for (const char* target : outside) {
        SCOPED_TRACE(target);
        EXPECT_NE(log.find(std::string(" ") + target + ": path " + target + " resolves outside the root"), std::string::npos)
            << log;
    }
}

TEST_F(SecurityTest, ARootGivenThroughASymlinkStillServes) {
    std::filesystem::create_directories(Root());
    std::filesystem::create_directory_symlink(Root(), Outside() / "root-link");
    ASSERT_TRUE(server_.Start({"--root", (Outside() / "root-link").string()}, StderrFile()));
    EXPECT_EQ(Get("/sub/inside.json").status, 200);
    EXPECT_EQ(Get("/../secret.txt").status, 404);
}

}  // namespace
}  // namespace server::testing
