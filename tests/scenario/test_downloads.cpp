// Downloads from the list screen through the headless app against the content server and its
// sample videos: a row's download is stored (prefix + the served file) and flagged; a
// semester's three missing videos count 1/3, 2/3, 3/3 (both against the bundled server and
// against nginx serving the same folder); a cancel during the second keeps the first and
// stores nothing else; the app killed at random moments of single and semester downloads never
// leaves a cut copy or a flag without its whole file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "Scenario.h"
#include "platform/Files.h"
#include "platform/settings/SettingsStore.h"
#include "tests/support/NginxServer.h"

namespace quillet::scenario {
namespace {

using nlohmann::json;

constexpr const char* kVideos = "appData/quillet_tolvane/video/";

// The first visit without network (grade 1 chosen), then a later start to the list on Wi-Fi.
const std::string kFirstVisit = FirstVisit(0);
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
            if (std::find(std::begin(kMissing), std::end(kMissing), id) == std::end(kMissing)) {
                ASSERT_TRUE(store->SetInt(id, 1));
            }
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
    // A fast server can finish this small file within the frame after the tap, and the popup
    // closes with it: its size text is checked while it is there.
    if (HasPopup(run.dumps[0], "Popup/Popup_Download")) {
        EXPECT_EQ(TextOf(run.dumps[0], "textByte"), "1mb");  // the catalogue's "1.0MB"
    } else {
        EXPECT_EQ(run.dumps[0]["offline"]["files"].size(), 1u) << "the popup went because the file is stored";
    }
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

// A row's stored video plays at once, over the list: the list's save-all is out of reach (a
// script that taps it there stops at that line) until the back key brings the list back; then
// the semester's save-all fetches the two videos still missing, and the stored row is not
// fetched again.
TEST_F(DownloadScenarioTest, AfterARowIsStoredTheSemesterSavesTheRestOnceTheListIsBack) {
    std::string error;
    ASSERT_TRUE(server.Start(folder / "root", {}, &error)) << error;
    AppRun app("download-row-then-semester");
    app.UseServer(&server);
    Prepare(app, true);
    const std::string rowStored = kToList + "tap g1s1_rocks\nwait 0.5\ntap Click_Download\nwait 3\ndump\n";

    RunResult tappedOverPlayer = app.Run(rowStored + "tap Click_AllSave 0\ndump\n");
    ASSERT_EQ(tappedOverPlayer.dumps.size(), 1u) << tappedOverPlayer.stderrText;
    const json& playing = tappedOverPlayer.dumps[0];
    EXPECT_EQ(playing["offline"]["files"], (json{{"g1s1_rocks.mp4", Served("g1s1_rocks").size() + 4}}));
    EXPECT_TRUE(playing["player"]["playing"]) << playing["player"].dump();
    EXPECT_FALSE(playing["offline"]["temp"]) << "the playable copy goes once the player has it";
    EXPECT_FALSE(playing["videolist"]["panel"]) << "the list is hidden under the player";
    EXPECT_TRUE(playing["videolist"]["isVideoPlay"]);
    EXPECT_TRUE(playing["videolist"]["semesters"][0]["saveAll"]) << "two of the semester are still missing";
    EXPECT_NE(tappedOverPlayer.exitCode, 0);
    EXPECT_NE(tappedOverPlayer.stderrText.find("no visible, interactable button bound to Click_AllSave 0"),
              std::string::npos)
        << tappedOverPlayer.stderrText;

    // The next start: the stored row plays at a tap, the back key brings the list back, and its
    // save-all fetches the other two.
    ASSERT_EQ(Flag(app, "g1s1_rocks"), 1);
    std::string script = kToList + "tap g1s1_rocks\nwait 1\ndump\nback\nframes 2\ntap Click_AllSave 0\ndump\n";
    for (int frame = 0; frame < 600; ++frame) script += "frames 1\ndump\n";
    RunResult run = app.Run(script);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_TRUE(run.dumps.at(0)["player"]["playing"]) << "a stored row plays at a tap";
    EXPECT_EQ(TextOf(run.dumps.at(1), "textByte"), "전체 0.9mb");
    EXPECT_EQ(run.dumps.at(1)["downloads"]["queue"], (json{"g1s1_minerals", "dolls"}));
    std::vector<std::string> counts;
    for (const json& dump : run.dumps) {
        if (!HasText(dump, "fileCount")) continue;
        const std::string count = TextOf(dump, "fileCount");
        if (counts.empty() || counts.back() != count) counts.push_back(count);
    }
    EXPECT_EQ(counts, (std::vector<std::string>{"1/2", "2/2"}));
    EXPECT_FALSE(HasPopup(run.dumps.back(), "Popup/Popup_Download"));
    for (const char* id : kMissing) {
        EXPECT_EQ(Flag(app, id), 1) << id;
        EXPECT_EQ(Stored(app, id).substr(4), Served(id)) << id;
    }
}

// A server that fails during a row's download: a 500, a body cut off before its announced
// length, a transfer that stops sending (it fails once the app's clock has gone 20 s without a
// byte). Each leaves no file, no partial file and no flag, logs the failure and closes the popup
// (the row menu stays open, as after any download that is not stored); a copy stored before
// stays as it was, and once the back key has closed the menu another row downloads.
struct ServerFault {
    std::string name;
    std::string fault;
};

class DownloadFaultTest : public DownloadScenarioTest, public ::testing::WithParamInterface<ServerFault> {};

TEST_P(DownloadFaultTest, LeavesNoFileNoFlagAndTheListGoesOn) {
    std::string error;
    ASSERT_TRUE(server.Start(folder / "root", {{std::string("/") + kVideos + "g1s1_rocks.mp4", GetParam().fault}}, &error))
        << error;
    AppRun app("download-fault");
    app.UseServer(&server);
    Prepare(app, false);
    std::filesystem::create_directories(app.dataDir() / "Video");
    ASSERT_TRUE(platform::WriteWholeFile(app.dataDir() / "Video" / "g1s1_minerals.mp4", "PREFan earlier copy"));
    {
        auto store = platform::SettingsStore::Open((app.dataDir() / "settings.db").string(), &error);
        ASSERT_TRUE(store) << error;
        ASSERT_TRUE(store->SetInt("g1s1_minerals", 1));
    }
    RunResult run = app.Run(kToList + "tap g1s1_rocks\nwait 0.5\ntap Click_Download\nwait 30\ndump\n"
                                      "back\nwait 1\ntap dolls\nwait 0.5\ntap Click_Download\nwait 10\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 2u);
    const json& failed = run.dumps[0];
    EXPECT_FALSE(HasPopup(failed, "Popup/Popup_Download"));
    EXPECT_EQ(failed["offline"]["files"], (json{{"g1s1_minerals.mp4", 19}}));
    EXPECT_TRUE(LogContains({failed}, "다운로드 실패"));
    EXPECT_EQ(failed["videolist"]["menu"], true);
    EXPECT_EQ(Flag(app, "g1s1_rocks"), 0);
    EXPECT_EQ(Stored(app, "g1s1_minerals"), "PREFan earlier copy");
    EXPECT_EQ(Flag(app, "g1s1_minerals"), 1);
    // The next row downloads as if nothing had happened.
    const json& next = run.dumps[1];
    EXPECT_EQ(next["offline"]["files"].size(), 2u);
    EXPECT_EQ(next["videolist"]["menu"], false) << "a stored download closes the menu and plays";
    EXPECT_EQ(Stored(app, "dolls").substr(4), Served("dolls"));
    EXPECT_EQ(Flag(app, "dolls"), 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, DownloadFaultTest,
                         ::testing::Values(ServerFault{"Status500", "500"}, ServerFault{"CutOffBody", "truncate"},
                                           ServerFault{"Stall", "stall"}),
                         [](const ::testing::TestParamInfo<ServerFault>& info) { return info.param.name; });

// The app killed (SIGKILL) at random moments while it downloads a row or a semester from
// the list, over and over on the same data folder: afterwards every flagged video has its offline
// file, exactly the 4-byte prefix and the served file, and no stored file is ever a cut copy.
TEST_F(DownloadScenarioTest, KilledAtRandomMomentsLeavesWholeFilesOrNone) {
    constexpr int kRuns = 60;
    std::string error;
    ASSERT_TRUE(server.Start(folder / "root", {}, &error)) << error;
    AppRun app("download-killed");
    app.UseServer(&server);
    Prepare(app, true);
    // The videos flagged as stored by Prepare get their whole files, so that every flag can be checked.
    std::map<std::string, std::string> served;
    {
        std::ifstream in(SourceDir() / "content" / "VideoData.json");
        const json catalogue = json::parse(in);
        for (const auto& record : catalogue["one"]["video_data_one"]) served[record["id"]] = Served(record["id"]);
    }
    std::filesystem::create_directories(app.dataDir() / "Video");
    for (const auto& [id, bytes] : served) {
        if (Flag(app, id) == 1) {
            ASSERT_TRUE(platform::WriteWholeFile(app.dataDir() / "Video" / (id + ".mp4"), "PREF" + bytes));
        }
    }

    // A row's download or the semester's save-all, with a dump each frame, so that the kills can
    // be aimed at the frames with a download under way.
    std::string rowScript = kToList + "tap g1s1_rocks\nwait 0.5\ntap Click_Download\n";
    std::string semesterScript = kToList + "tap Click_AllSave 0\n";
    for (int frame = 0; frame < 240; ++frame) {
        rowScript += "frames 1\ndump\n";
        semesterScript += "frames 1\ndump\n";
    }

    std::mt19937 generator(std::random_device{}());
    std::uniform_int_distribution<int> pauseMicroseconds(0, 4000);
    int killed = 0, killedMidDownload = 0, storedBetweenKills = 0;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        // As a user deleting them again, so that the row and the semester have something to download.
        for (const char* id : kMissing) {
            std::string storeError;
            auto store = platform::SettingsStore::Open((app.dataDir() / "settings.db").string(), &storeError);
            ASSERT_TRUE(store) << storeError;
            ASSERT_TRUE(store->SetInt(id, 0));
            std::filesystem::remove(app.dataDir() / "Video" / (std::string(id) + ".mp4"));
        }
        const bool semester = std::bernoulli_distribution(0.5)(generator);
        pid_t pid = -1;
        int out = -1;
        ASSERT_TRUE(app.Launch(semester ? semesterScript : rowScript, &pid, &out));
        // The kill lands a random while after a random one of the first frames of the downloads:
        // while a body arrives, or about its end, its rename and its flag.
        const int aimedDump = std::uniform_int_distribution<int>(1, semester ? 8 : 5)(generator);
        // Half of the kills go at the first frame seen with a body still arriving, if one comes first.
        const bool atArrival = std::bernoulli_distribution(0.5)(generator);
        int dumps = 0;
        std::string line;
        for (char byte = 0; dumps < aimedDump && read(out, &byte, 1) == 1;) {
            if (byte != '\n') {
                line += byte;
                continue;
            }
            ++dumps;
            const json dump = json::parse(line, nullptr, false);
            line.clear();
            if (atArrival && !dump.is_discarded() && dump.contains("downloads") && dump["downloads"].value("active", false))
                break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(pauseMicroseconds(generator)));
        ::kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        close(out);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++killed;
        else std::cout << "run " << run << " ended by itself after " << dumps << " dumps: "
                       << platform::ReadFile(app.folder() / "stderr.txt").value_or("") << std::endl;

        bool sawPart = false;
        for (const auto& entry : std::filesystem::directory_iterator(app.dataDir() / "Video")) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".mp4.part")) {
                sawPart = true;
                continue;
            }
            ASSERT_TRUE(name.ends_with(".mp4")) << name;
            const std::string id = name.substr(0, name.size() - 4);
            ASSERT_TRUE(served.contains(id)) << name;
            const std::string stored = platform::ReadFile(entry.path()).value_or("");
            ASSERT_EQ(stored.size(), served[id].size() + 4) << name << " is a cut copy";
            ASSERT_TRUE(stored.compare(4, std::string::npos, served[id]) == 0) << name;
        }
        killedMidDownload += sawPart ? 1 : 0;
        for (const auto& [id, bytes] : served) {
            if (Flag(app, id) != 1) continue;
            const std::string stored = Stored(app, id);
            EXPECT_NE(stored, "<none>") << id << " is flagged without its file";
            EXPECT_EQ(stored.size(), bytes.size() + 4) << id;
        }
        for (const char* id : kMissing) storedBetweenKills += Flag(app, id) == 1 ? 1 : 0;
    }
    // The kills did land, in the middle of downloads, and downloads did finish between them.
    EXPECT_GE(killed, 50);
    EXPECT_GE(killedMidDownload, 5);
    EXPECT_GE(storedBetweenKills, 5);
    std::cout << "runs: " << kRuns << ", killed: " << killed << ", with a part file: " << killedMidDownload
              << ", stored videos seen: " << storedBetweenKills << std::endl;
}

}  // namespace
}  // namespace quillet::scenario
