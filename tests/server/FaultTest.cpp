// Paths made to fail on purpose: a status, a body cut short, headers then silence.
#include "ServerFixture.h"

namespace server::testing {
namespace {

class FaultTest : public ServerTest {
protected:
    void SetUp() override {
        Put("appData/version.json", "{\"version\":1}");
        Put("videos/cut.mp4", PatternBytes(200000));
        Put("stuck.json", "{\"never\":\"sent\"}");
        Put("fine.json", "{\"fine\":true}");
        StartServer({"--fault", "/appData/version.json=500", "--fault", "/busy.json=503", "--fault", "/videos/cut.mp4=truncate",
                     "--fault", "/stuck.json=stall"});
    }
};

TEST_F(FaultTest, StatusFaultsAnswerThatStatusWithAShortBody) {
    struct Case {
        const char* target;
        int status;
    };
    // The first exists and would otherwise be served; the second does not exist at all.
    for (const Case& item : {Case{"/appData/version.json", 500}, Case{"/busy.json", 503}}) {
        SCOPED_TRACE(item.target);
        Response response = Get(item.target);
        EXPECT_EQ(response.status, item.status);
        EXPECT_TRUE(response.complete);
        EXPECT_FALSE(response.body.empty());
        EXPECT_EQ(response.body.find("version\":1"), std::string::npos);
        // A query string does not dodge the fault.
        EXPECT_EQ(Get(std::string(item.target) + "?cache=no").status, item.status);
    }
    EXPECT_EQ(Get("/fine.json").status, 200);
}

TEST_F(FaultTest, TruncateAnnouncesTheWholeLengthSendsLessAndCloses) {
    auto connection = Connect();
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(connection->Send(RequestFor("GET", "/videos/cut.mp4")));
    Response response = connection->ReadResponse();
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.Header("content-length"), "200000");
    EXPECT_FALSE(response.complete);
    EXPECT_GT(response.body.size(), 0u);
    EXPECT_LT(response.body.size(), 200000u);
    EXPECT_EQ(response.body, platform::ReadFile(Root() / "videos" / "cut.mp4").value_or("").substr(0, response.body.size()));
    EXPECT_TRUE(connection->ClosedByServer());
}

TEST_F(FaultTest, StallSendsHeadersThenNothingWhileOthersAreServed) {
    auto stalled = Connect();
    ASSERT_NE(stalled, nullptr);
    ASSERT_TRUE(stalled->Send(RequestFor("GET", "/stuck.json")));
    Response head = stalled->ReadResponse(Body::None);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("content-length"), std::to_string(std::string("{\"never\":\"sent\"}").size()));
    EXPECT_TRUE(stalled->SilentFor(1200)) << "a stalled answer sent more or closed";

    Response other = Get("/fine.json");
    EXPECT_EQ(other.body, "{\"fine\":true}");
    EXPECT_TRUE(stalled->SilentFor(100));
    // The stalled connection is still open when TearDown stops the server: it must exit anyway.
}

// A fault names a path the way a request does: repeated slashes and "." folders say nothing.
class FaultPathTest : public ServerTest {};

TEST_F(FaultPathTest, FaultPathsAreMatchedAsRequestsAreResolved) {
    Put("a/b.json", "[1]");
    Put("c/d.json", "[2]");
    Put("e.json", "[3]");
    Put("f.json", "[4]");
    ASSERT_NO_FATAL_FAILURE(StartServer({"--fault", "/a//b.json=500", "--fault", "/c/./d.json=503", "--fault", "/e.json=502"}));
    struct Case {
        const char* target;
        int status;
    };
    const Case cases[] = {
        {"/a/b.json", 500},      {"/a//b.json", 500},      {"//a/b.json", 500},    {"/a/./b.json", 500},
        {"/./a/b.json", 500},    {"/a/%2e/b.json", 500},   {"/a/%2fb.json", 500},  {"/a/b.json?x=1", 500},
        {"/c/d.json", 503},      {"/c//d.json", 503},      {"/c/././d.json", 503}, {"http://127.0.0.1//c/d.json", 503},
        {"/e.json", 502},        {"//e.json", 502},        {"/./e.json", 502},     {"/f.json", 200},
        // A trailing slash asks for a folder, which e.json is not.
        {"/e.json/", 404},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.target);
        EXPECT_EQ(Get(item.target).status, item.status);
    }
}

}  // namespace
}  // namespace server::testing
