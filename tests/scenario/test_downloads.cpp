// Downloads from the list screen through the headless app against the content server and its
// sample videos: a row's download is stored (prefix + the served file) and flagged; a
// semester's three missing videos count 1/3, 2/3, 3/3 (both against the bundled server and
// against nginx serving the same folder); a cancel during the second keeps the first and
// stores nothing else.
#include <unistd.h>

#include <fstream>
#include <map>

#include "Scenario.h"
#include "platform/Files.h"
#include "platform/settings/SettingsStore.h"
#include "tests/support/NginxServer.h"

namespace quillet::scenario {
namespace {

using nlohmann::json;

constexpr const char* kVideos = "appData/quillet_tolvane/video/";

// The first visit without network (grade 1 chosen), then a later start to the list on Wi-Fi.
const std::string kFirstVisit =
    "network none\npermissions grant\nwait 5\ntap Click_Done\nwait 1\ntap Click_Done\nwait 1\n"
    "tap Click_Done\nwait 1\ntap Click_List 0\nwait 3\n";
const std::string kToList = "network none\npermissions grant\nwait 7\ntap Click_VideoList\nwait 2\nnetwork wifi\n";

// Every video of grade 1, semester 1 but these three counts as stored.
const char* kMissing[] = {"g1s1_minerals", "g1s1_rocks", "dolls"};

class DownloadScenarioTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("quillet-downloads-" + std::to_string(::getpid()));
    }
    void TearDown() override {
        server.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    void Prepare(AppRun& app, bool othersStored) {
        RunResult first = app.Run(kFirstVisit);
        ASSERT_EQ(first.exitCode, 0) << first.stderrText;
        std::string error;
        auto store = platform::SettingsStore::Open((app.dataDir() / "settings.db").string(), &error);
        ASSERT_TRUE(store) << error;
        for (const char* key : {"grade0semester0", "grade0semester1"}) ASSERT_TRUE(store->SetInt(key, 1));
        if (!othersStored) return;
        std::ifstream in(SourceDir() / "content" / "VideoData.json");
        const json catalogue = json::parse(in);
        for (const auto& record : catalogue["one"]["video_data_one"]) {
            const std::string id = record["id"];
            if (std::find(std::begin(kMissing), std::end(kMissing), id) == std::end(kMissing))
                ASSERT_TRUE(store->SetInt(id, 1));
        }
    }
    long long Flag(AppRun& app, const std::string& id) {
        std::string error;
        auto store = platform::SettingsStore::Open((app.dataDir() / "settings.db").string(), &error);
        return store ? store->GetInt(id, 0) : -1;
    }
    std::string Served(const std::string& id) {
        return platform::ReadFile(server.root() / (std::string(kVideos) + id + ".mp4")).value_or("<none>");
    }
    std::string Stored(AppRun& app, const std::string& id) {
        return platform::ReadFile(app.dataDir() / "Video" / (id + ".mp4")).value_or("<none>");
    }
    std::filesystem::path folder;
    ContentServer server;
};

enum class Serving { ContentServer, Nginx };

// The same tests with the app's plain-HTTP address on nginx, which serves the folder the
// content server prepared (documents and sample videos).
class DownloadBothServersTest : public DownloadScenarioTest, public ::testing::WithParamInterface<Serving> {
protected:
    void StartServers(AppRun& app) {
        std::string error;
        ASSERT_TRUE(server.Start(folder / "root", {}, &error)) << error;
        app.UseServer(&server);
        if (GetParam() != Serving::Nginx) return;
        ASSERT_TRUE(nginx.Start(server.root(), folder / "nginx"));
        app.SetConfig("content_http", "http://127.0.0.1:" + std::to_string(nginx.port()));
    }
    testing::NginxServer nginx;
};

std::string ServingName(const ::testing::TestParamInfo<Serving>& info) {
    return info.param == Serving::Nginx ? "Nginx" : "ContentServer";
}

TEST_P(DownloadBothServersTest, ARowsDownloadIsStoredWithItsPrefixAndFlagged) {
    AppRun app("download-one");
    StartServers(app);
    Prepare(app, false);
    RunResult run = app.Run(kToList + "tap g1s1_rocks\nwait 0.5\ntap Click_Download\nframes 1\ndump\nwait 10\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 2u);
    EXPECT_TRUE(HasPopup(run.dumps[0], "Popup/Popup_Download"));
    EXPECT_EQ(TextOf(run.dumps[0], "textByte"), "1mb");  // the catalogue's "1.0MB"
    const json& done = run.dumps[1];
    EXPECT_FALSE(HasPopup(done, "Popup/Popup_Download"));
    const std::string served = Served("g1s1_rocks");
    ASSERT_GT(served.size(), 1000u);
    EXPECT_EQ(done["offline"]["files"], (json{{"g1s1_rocks.mp4", served.size() + 4}}));
    EXPECT_EQ(Stored(app, "g1s1_rocks").substr(4), served);
    EXPECT_EQ(Flag(app, "g1s1_rocks"), 1);
    if (GetParam() == Serving::Nginx) {
        const std::string accessLog = platform::ReadFile(folder / "nginx" / "access.log").value_or("");
        EXPECT_NE(accessLog.find("GET /appData/quillet_tolvane/video/g1s1_rocks.mp4"), std::string::npos) << accessLog;
    }
}

TEST_P(DownloadBothServersTest, SemesterOfThreeMissingCountsThemAndStoresEach) {
    AppRun app("download-semester");
    StartServers(app);
    Prepare(app, true);
    std::string script = kToList + "tap Click_AllSave 0\ndump\n";
    // Headless frames wait only a few real milliseconds for the network: give a busy machine
    // frames enough to finish all three.
    for (int frame = 0; frame < 600; ++frame) script += "frames 1\ndump\n";
    RunResult run = app.Run(script);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_EQ(TextOf(run.dumps.at(0), "textByte"), "전체 1.9mb");
    std::vector<std::string> counts;
    for (const json& dump : run.dumps) {
        if (!HasText(dump, "fileCount")) continue;
        const std::string count = TextOf(dump, "fileCount");
        if (counts.empty() || counts.back() != count) counts.push_back(count);
    }
    EXPECT_EQ(counts, (std::vector<std::string>{"1/3", "2/3", "3/3"}));
    const json& last = run.dumps.back();
    EXPECT_FALSE(HasPopup(last, "Popup/Popup_Download"));
    for (const char* id : kMissing) {
        EXPECT_EQ(Flag(app, id), 1) << id;
        EXPECT_EQ(Stored(app, id).substr(4), Served(id)) << id;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, DownloadBothServersTest, ::testing::Values(Serving::ContentServer, Serving::Nginx),
                         ServingName);

TEST_F(DownloadScenarioTest, CancelDuringTheSecondKeepsTheFirstOnly) {
    std::string error;
    ASSERT_TRUE(server.Start(folder / "root", {{std::string("/") + kVideos + "g1s1_rocks.mp4", "stall"}}, &error)) << error;
    AppRun app("download-cancel");
    app.UseServer(&server);
    Prepare(app, true);
    RunResult run = app.Run(kToList + "tap Click_AllSave 0\nwait 2\ndump\ntap Click_Cancel\nframes 2\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 2u);
    const json& during = run.dumps[0];
    EXPECT_EQ(TextOf(during, "fileCount"), "2/3");
    EXPECT_EQ(during["downloads"]["request"]["id"], "g1s1_rocks");
    EXPECT_EQ(during["downloads"]["queue"], (json{"g1s1_rocks", "dolls"}));
    EXPECT_TRUE(during["offline"]["files"].contains("g1s1_rocks.mp4.part"));
    const json& after = run.dumps[1];
    EXPECT_FALSE(HasPopup(after, "Popup/Popup_Download"));
    EXPECT_EQ(after["offline"]["files"], (json{{"g1s1_minerals.mp4", Served("g1s1_minerals").size() + 4}}));
    EXPECT_EQ(Flag(app, "g1s1_minerals"), 1);
    EXPECT_EQ(Flag(app, "g1s1_rocks"), 0);
    EXPECT_EQ(Flag(app, "dolls"), 0);
}

}  // namespace
}  // namespace quillet::scenario
