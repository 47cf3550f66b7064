// The camera scene end to end through the headless app: the first visit's guide and grade
// choice, the later visits' title bar and recognition timer, every kind of page through the
// scripted tracker, the two-choice popup, background and foreground, pinch zoom, the camera
// picture, and the advert list against the real content server.
#include <fstream>

#include "Scenario.h"
#include "platform/Files.h"

namespace quillet::scenario {
namespace {

using nlohmann::json;

// From launch to the camera scene without network (no consent popup).
const std::string kToCamera = "network none\npermissions grant\nwait 5\n";
// A later visit, with the pages loaded.
const std::string kLaterVisit = kToCamera + "wait 2\n";

bool Contains(const json& list, const std::string& value) {
    for (const auto& item : list)
        if (item == value) return true;
    return false;
}

size_t Count(const std::vector<std::string>& events, const std::string& name) {
    return static_cast<size_t>(std::count(events.begin(), events.end(), name));
}

class CameraScenarioTest : public ::testing::Test {
protected:
    void TearDown() override {
        server.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // An app whose first visit is behind it, with grade index `grade` stored.
    void Prepare(AppRun& app, int grade) {
        RunResult first = app.Run(FirstVisit(grade) + "dump\n");
        ASSERT_EQ(first.exitCode, 0) << first.stderrText;
        ASSERT_EQ(first.dumps.back()["settings"]["SelectGrade"], grade);
    }
    void StartServer(const std::vector<ContentServer::Fault>& faults = {}) {
        std::string error;
        ASSERT_TRUE(server.Start(folder / "root", faults, &error)) << error;
    }
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("quillet-camera-" + std::to_string(::getpid()) + "-" +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ContentServer server;
};

TEST_F(CameraScenarioTest, FirstVisitGuideThenGradeThenTheReloadedSceneRegistersThatGrade) {
    AppRun app("first");
    RunResult run = app.Run(kToCamera + R"(
dump
back
wait 1
dump
tap Click_Done
wait 1
tap Click_Done
wait 1
dump
tap Click_Done
frames 15
dump
wait 0.5
dump
back
wait 1
dump
tap Click_List 2
wait 3
dump
)");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 7u);
    const json& guide = run.dumps[0];
    EXPECT_EQ(guide["scene"], "2_Camera");
    EXPECT_EQ(guide["popups"], json::array({"Popup/Popup_CamerGuide_D"}));
    EXPECT_TRUE(guide["timer"].is_null()) << "no timer on the first visit";
    EXPECT_FALSE(HasText(guide, "textTopBar")) << "the controls are hidden";
    EXPECT_EQ(guide["tracking"]["registered"], json::array()) << "no grade: nothing registered";
    EXPECT_FALSE(guide["tracking"]["listening"]);
    EXPECT_EQ(run.dumps[1]["popups"], json::array({"Popup/Popup_CamerGuide_D"})) << "the back key cannot close it";
    EXPECT_EQ(TextOf(run.dumps[2], "btnDoneText"), "확인") << "last page";
    EXPECT_FALSE(run.dumps[2]["settings"].contains("StartCameraGuidePopup"));

    const json& closed = run.dumps[3];
    EXPECT_TRUE(closed["popups"].empty());
    EXPECT_EQ(closed["settings"]["StartCameraGuidePopup"], 1);
    const json& grade = run.dumps[4];
    EXPECT_EQ(grade["popups"], json::array({"Popup/Popup_SelectGrade"})) << "0.5 s after the guide closed";
    EXPECT_FALSE(grade["tracking"]["listening"]);
    EXPECT_TRUE(grade["timer"].is_null());
    EXPECT_EQ(run.dumps[5]["popups"], json::array({"Popup/Popup_SelectGrade"})) << "first mode ignores the back key";

    const json& reloaded = run.dumps[6];
    EXPECT_EQ(reloaded["scene"], "2_Camera");
    EXPECT_TRUE(reloaded["popups"].empty());
    EXPECT_EQ(reloaded["settings"]["SelectGrade"], 2);
    EXPECT_EQ(Count(Events(reloaded), "Cam_set_3"), 1u);
    const json& registered = reloaded["tracking"]["registered"];
    ASSERT_FALSE(registered.empty());
    for (const auto& name : registered) {
        const std::string text = name.get<std::string>();
        EXPECT_TRUE(text.rfind("3_", 0) == 0 || text.rfind("ad_", 0) == 0 || text == "icon_quillet" || text == "qr_quillet")
            << text;
    }
    EXPECT_TRUE(Contains(registered, "3_g3s1_cloud"));
    EXPECT_EQ(registered.back(), "qr_quillet") << "advert list after the grade's pages";
    EXPECT_EQ(reloaded["tracking"]["targets"], registered) << "every registered page loaded";
    EXPECT_TRUE(reloaded["tracking"]["loaded"]);
    EXPECT_TRUE(reloaded["tracking"]["listening"]);
    EXPECT_EQ(reloaded["tracking"]["state"], "running");
    EXPECT_EQ(reloaded["tracking"]["kind"], "image");
    EXPECT_EQ(TextOf(reloaded, "textTopBar"), "<color=#feff92><size=36><b>3학년</b></size></color> 교재 인식하기");
    EXPECT_TRUE(reloaded["timer"].is_number()) << "choosing a grade gives the recognition 30 s";
}

TEST_F(CameraScenarioTest, LaterVisitShowsTheGradeAndTheTimerOpensTheFailureGuide) {
    AppRun app("later");
    Prepare(app, 1);
    RunResult run = app.Run(kToCamera + R"(
dump
wait 20
dump
wait 10
dump
back
wait 1
dump
)");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 4u);
    const json& start = run.dumps[0];
    EXPECT_EQ(TextOf(start, "textTopBar"), "<color=#feff92><size=36><b>2학년</b></size></color> 교재 인식하기");
    EXPECT_FALSE(HasText(start, "btnListCaption")) << "no grade unlocked yet: no video list button";
    ASSERT_TRUE(start["timer"].is_number());
    const double left = start["timer"].get<double>();
    EXPECT_GT(left, 25.0);
    EXPECT_LE(left, 30.0);
    EXPECT_TRUE(run.dumps[1]["popups"].empty());
    EXPECT_NEAR(run.dumps[1]["timer"].get<double>(), left - 20.0, 0.05);
    const json& failure = run.dumps[2];
    EXPECT_EQ(failure["popups"], json::array({"Popup/Popup_CamerGuide_D"}));
    EXPECT_TRUE(failure["timer"].is_null());
    const json& after = run.dumps[3];
    EXPECT_TRUE(after["popups"].empty()) << "a failure guide closes with the back key";
    EXPECT_EQ(Count(Events(after), "Cam_fail"), 1u);
    EXPECT_TRUE(after["timer"].is_number()) << "and gives the recognition 30 s again";
}

TEST_F(CameraScenarioTest, TheTimerRetriesEveryFiveSecondsWhileAPopupIsOpen) {
    AppRun app("retry");
    Prepare(app, 0);
    // The no-network popup of an advert page leaves the timer running.
    RunResult run = app.Run(kLaterVisit + R"(
recognize ad_1
frames 2
recognize none
dump
wait 30
dump
wait 5
dump
tap Close
wait 5.1
dump
)");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 4u);
    EXPECT_EQ(run.dumps[0]["popups"], json::array({"Popup/Popup_Network"}));
    EXPECT_TRUE(run.dumps[0]["timer"].is_number());
    for (int i : {1, 2}) {
        EXPECT_EQ(run.dumps[i]["popups"], json::array({"Popup/Popup_Network"})) << i;
        ASSERT_TRUE(run.dumps[i]["timer"].is_number()) << i;
        EXPECT_LE(run.dumps[i]["timer"].get<double>(), 5.0) << i;
    }
    EXPECT_EQ(run.dumps[3]["popups"], json::array({"Popup/Popup_CamerGuide_D"})) << "no popup left: the failure guide";
}

TEST_F(CameraScenarioTest, EachKindOfPageWithoutNetworkAndOverAPopup) {
    AppRun app("kinds");
    Prepare(app, 1);
    RunResult run = app.Run(kLaterVisit + R"(
recognize icon_quillet
frames 2
recognize none
dump
back
wait 1
recognize qr_quillet
frames 2
recognize none
dump
back
wait 1
recognize ad_3
frames 2
recognize none
dump
tap Close
wait 1
tap Click_Question
wait 1
recognize icon_quillet
frames 2
recognize none
dump
recognize 2_g2s1_flame
frames 2
recognize none
dump
wait 3
dump
)");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 6u);
    EXPECT_EQ(run.dumps[0]["popups"], json::array({"Popup/Popup_CamerGuide_A"}));
    EXPECT_EQ(run.dumps[1]["popups"], json::array({"Popup/Popup_CamerGuide_B"}));
    EXPECT_EQ(run.dumps[2]["popups"], json::array({"Popup/Popup_Network"})) << "an advert page without network";
    const std::vector<std::string> events = Events(run.dumps[2]);
    EXPECT_EQ(Count(events, "Mk_icon_quillet"), 1u);
    EXPECT_EQ(Count(events, "Mk_qr_quillet"), 1u);
    EXPECT_EQ(Count(events, "Mk_ad_3"), 0u);
    const json& overHelp = run.dumps[3];
    EXPECT_EQ(overHelp["popups"], json::array({"Popup/Popup_CamerGuide_D"})) << "the guide icon opens nothing over the help";
    EXPECT_EQ(Count(Events(overHelp), "Mk_icon_quillet"), 1u);
    EXPECT_EQ(Count(Events(overHelp), "Cam_help"), 1u);
    const json& direct = run.dumps[4];
    EXPECT_EQ(direct["direct"],
              json({{"isDirectPlay", true}, {"directName", "g2s1_flame"}, {"directGrade", "2"}, {"taggingName", "2_g2s1_flame"}}));
    EXPECT_EQ(direct["settings"]["grade1semester0"], 1);
    EXPECT_EQ(direct["settings"]["grade1semester1"], 1);
    EXPECT_FALSE(direct["settings"].contains("grade0semester0"));
    EXPECT_EQ(Count(Events(direct), "Mk_2_g2s1_flame"), 0u) << "the video scene logs it, not the listener";
    EXPECT_EQ(run.dumps[5]["scene"], "3_Video");
}

TEST_F(CameraScenarioTest, TwoPagesInAFrameAndTheTwoChoicePopupsActionsPileUp) {
    AppRun app("two");
    Prepare(app, 1);
    RunResult run = app.Run(kLaterVisit + R"(
recognize 2_can2_silver2 2_g2s1_flame
frames 2
dump
recognize 2_earth2_sun2
frames 2
dump
recognize none
frames 1
tap btnClose
wait 0.5
dump
recognize 2_earth2_sun2
frames 2
recognize none
wait 0.5
dump
tap btnOne
wait 3
dump
)");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 5u);
    const json& both = run.dumps[0];
    EXPECT_EQ(TextOf(both, "textListOne"), "알루미늄 캔 굴리기");
    EXPECT_EQ(TextOf(both, "textListTwo"), "손대지 않고 은박 구 끌어당기기");
    EXPECT_FALSE(both["direct"]["isDirectPlay"]) << "the second page of the frame is not looked at";
    EXPECT_EQ(both["tracking"]["shown"], json::array({"2_can2_silver2"})) << "not even shown: the frame's look ended";
    EXPECT_FALSE(both["popupOn"]) << "the two-choice popup is no popup of the base";
    EXPECT_EQ(TextOf(run.dumps[1], "textListOne"), "알루미늄 캔 굴리기") << "an open popup keeps its titles";
    EXPECT_FALSE(HasText(run.dumps[2], "textListOne")) << "closed";
    EXPECT_EQ(TextOf(run.dumps[3], "textListOne"), "지구에서 본 별의 일주 운동");
    EXPECT_EQ(TextOf(run.dumps[3], "textListTwo"), "태양과 별자리의 위치 변화");
    const json& chosen = run.dumps[4];
    EXPECT_EQ(chosen["scene"], "3_Video");
    EXPECT_EQ(chosen["direct"]["directName"], "earth2") << "the earlier opening's action ran first, the newest last";
    EXPECT_EQ(chosen["direct"]["directGrade"], "2");
    EXPECT_EQ(chosen["direct"]["taggingName"], "2_earth2_sun2");
}

TEST_F(CameraScenarioTest, TheGradePopupPausesRecognitionUntilItCloses) {
    AppRun app("pause");
    Prepare(app, 0);
    RunResult run = app.Run(kLaterVisit + R"(
dump
tap Click_Settings
frames 2
recognize icon_quillet
frames 2
recognize none
dump
back
frames 2
dump
)");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 3u);
    EXPECT_TRUE(run.dumps[0]["tracking"]["listening"]);
    const json& open = run.dumps[1];
    EXPECT_EQ(open["popups"], json::array({"Popup/Popup_SelectGrade"}));
    EXPECT_FALSE(open["tracking"]["listening"]);
    EXPECT_TRUE(open["timer"].is_null());
    EXPECT_EQ(Count(Events(open), "Cam_set"), 1u);
    EXPECT_EQ(Count(Events(open), "Mk_icon_quillet"), 0u);
    const json& closed = run.dumps[2];
    EXPECT_TRUE(closed["popups"].empty()) << "the second mode closes with the back key";
    EXPECT_TRUE(closed["tracking"]["listening"]);
    EXPECT_TRUE(closed["timer"].is_null()) << "only a choice restarts the timer";
}

TEST_F(CameraScenarioTest, BackgroundAndForegroundKeepTheLoadedPages) {
    AppRun app("background");
    Prepare(app, 2);
    RunResult run = app.Run(kLaterVisit + R"(
dump
background
wait 1
dump
foreground
frames 2
dump
recognize qr_quillet
frames 2
dump
)");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 4u);
    const json& before = run.dumps[0];
    EXPECT_EQ(before["tracking"]["state"], "running");
    EXPECT_TRUE(before["camera"]["running"]);
    const int loads = before["tracking"]["loads"].get<int>();
    EXPECT_GT(loads, 0);
    EXPECT_EQ(run.dumps[1]["tracking"]["state"], "stopped");
    EXPECT_FALSE(run.dumps[1]["camera"]["running"]);
    const json& back = run.dumps[2];
    EXPECT_EQ(back["tracking"]["state"], "running");
    EXPECT_TRUE(back["camera"]["running"]);
    EXPECT_EQ(back["tracking"]["loads"], loads) << "nothing loaded again";
    EXPECT_TRUE(back["tracking"]["loaded"]);
    EXPECT_TRUE(back["tracking"]["listening"]);
    EXPECT_EQ(back["tracking"]["targets"], before["tracking"]["targets"]);
    EXPECT_EQ(run.dumps[3]["popups"], json::array({"Popup/Popup_CamerGuide_B"})) << "recognition goes on";
}

TEST_F(CameraScenarioTest, PinchZoomsTheCameraByWholeSteps) {
    AppRun app("pinch");
    Prepare(app, 0);
    RunResult run = app.Run(kLaterVisit + R"(
dump
pinch 300 200
dump
pinch 200 258
dump
touch 375 700
dump
pinch 100 600
dump
)");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 5u);
    EXPECT_EQ(run.dumps[0]["camera"]["running"], true);
    EXPECT_EQ(run.dumps[0]["camera"]["zoom"], 0.0);
    EXPECT_EQ(run.dumps[0]["camera"]["max_zoom"], 4.0);
    EXPECT_EQ(run.dumps[0]["camera"]["source"], "dark") << "headless with no camera given";
    EXPECT_EQ(run.dumps[1]["camera"]["zoom"], 0.0) << "fingers together at zoom 0";
    EXPECT_EQ(run.dumps[2]["camera"]["zoom"], 2.0) << "2.9 sets the device to 2";
    EXPECT_EQ(run.dumps[3]["camera"]["zoom"], 2.0) << "one touch changes nothing";
    EXPECT_EQ(run.dumps[4]["camera"]["zoom"], 4.0) << "clamped to the maximum";
}

TEST_F(CameraScenarioTest, CameraPictureFromAFileAndClearErrorsForBadOnes) {
    AppRun app("picture");
    Prepare(app, 0);
    const std::filesystem::path picture = SourceDir() / "content" / "images" / "app_logo.png";
    const std::filesystem::path shot = app.folder() / "camera.png";
    RunResult run = app.Run(kLaterVisit + "camera " + picture.string() + "\nframes 2\ndump\nscreenshot " + shot.string() +
                            "\ncamera none\nframes 2\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 2u);
    EXPECT_TRUE(std::filesystem::file_size(shot) > 0);

    const std::filesystem::path broken = app.folder() / "broken.png";
    std::ofstream(broken) << "not a picture";
    for (const std::filesystem::path& bad : {app.folder() / "missing.png", broken}) {
        RunResult failed = app.Run(kToCamera + "camera " + bad.string() + "\ndump\n");
        EXPECT_EQ(failed.exitCode, 1) << bad;
        EXPECT_TRUE(failed.dumps.empty()) << "the script stops at the bad picture";
        EXPECT_NE(failed.stderrText.find("cannot read picture " + bad.string()), std::string::npos) << failed.stderrText;
        EXPECT_NE(failed.stderrText.find(":4:"), std::string::npos) << "names the line: " << failed.stderrText;
    }
}

TEST_F(CameraScenarioTest, TheBackKeyAsksWhetherToLeaveOnlyWhenNoPopupIsOpen) {
    AppRun app("exit");
    Prepare(app, 0);
    RunResult run = app.Run(kLaterVisit + R"(
tap Click_Question
wait 1
back
wait 1
dump
back
wait 1
dump
tap Click_Stay
frames 2
dump
back
frames 2
tap Click_Quit
dump
)");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 4u);
    EXPECT_TRUE(run.dumps[0]["popups"].empty()) << "the help guide took the back key";
    EXPECT_FALSE(HasText(run.dumps[0], "textExit"));
    EXPECT_EQ(TextOf(run.dumps[1], "textExit"), "앱을 종료하시겠습니까?");
    EXPECT_FALSE(HasText(run.dumps[2], "textExit"));
    EXPECT_FALSE(run.dumps[2]["quit"]);
    EXPECT_TRUE(run.dumps[3]["quit"]);
}

// --- the advert list against the content server ------------------------------------

const char* kListPath = "appData/quillet_tolvane/videolist/videolist.json";
const char* kEdgeList = R"({"first": {"semester1": ["A", "B"], "semester2": ["C"]},
 "second": {"semester1": [], "semester2": []},
 "third": {"semester1": ["<b>굵게</b> 줄"], "semester2": []}})";

// Consent (the server is reachable) and on to the camera, pages loaded.
const std::string kOnline = "network wifi\npermissions grant\nwait 5\ntap Clic_Yes\nwait 4\n";

TEST_F(CameraScenarioTest, AdvertListShowsEachGradesLinesAndStoresTheLatestDocument) {
    StartServer();
    server.WriteFile(kListPath, kEdgeList);
    AppRun app("advert");
    Prepare(app, 0);
    app.UseServer(&server);
    RunResult run = app.Run(kOnline + R"(
recognize ad_2
frames 2
recognize none
wait 1
dump
tap Click_Tap 1
wait 1
dump
tap Click_Tap 2
wait 1
dump
tap Close
wait 1
dump
)");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 4u);
    EXPECT_EQ(run.dumps[0]["popups"], json::array({"Popup/Popup_VideoList"}));
    EXPECT_EQ(Count(Events(run.dumps[0]), "Mk_ad_2"), 1u);
    EXPECT_EQ(TextOf(run.dumps[0], "textInfo"), "<b>1학기</b>\nA\nB\n\n<b>2학기</b>\nC\n");
    EXPECT_EQ(TextOf(run.dumps[1], "textInfo"), "<b>1학기</b>\n\n<b>2학기</b>\n");
    EXPECT_EQ(TextOf(run.dumps[2], "textInfo"), "<b>1학기</b>\n<b>굵게</b> 줄\n\n<b>2학기</b>\n");
    EXPECT_TRUE(run.dumps[3]["popups"].empty());
    EXPECT_TRUE(run.dumps[3]["timer"].is_number()) << "closing the list gives the recognition 30 s";
    EXPECT_EQ(platform::ReadFile(app.dataDir() / "Json" / "videoList.json").value_or(""), kEdgeList);

    // A second opening fetches again: the stored copy is the newest body.
    const std::string changed = R"({"first": {"semester1": ["new"], "semester2": []}, "second": {}, "third": {}})";
    server.WriteFile(kListPath, changed);
    RunResult again = app.Run("network wifi\npermissions grant\nwait 7\nrecognize ad_1\nframes 2\nrecognize none\nwait 1\ndump\n");
    ASSERT_EQ(again.exitCode, 0) << again.stderrText;
    EXPECT_EQ(TextOf(again.dumps.at(0), "textInfo"), "<b>1학기</b>\nnew\n\n<b>2학기</b>\n");
    EXPECT_EQ(platform::ReadFile(app.dataDir() / "Json" / "videoList.json").value_or(""), changed);
}

TEST_F(CameraScenarioTest, AdvertListFetchThatFailsLeavesTheListEmptyAndTheStoredCopyAlone) {
    StartServer({{std::string("/") + kListPath, "500"}});
    AppRun app("advert-fail");
    Prepare(app, 0);
    app.UseServer(&server);
    std::filesystem::create_directories(app.dataDir() / "Json");
    std::ofstream(app.dataDir() / "Json" / "videoList.json") << "earlier copy";
    RunResult run = app.Run(kOnline + "recognize ad_1\nframes 2\nrecognize none\nwait 2\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 1u);
    EXPECT_EQ(run.dumps[0]["popups"], json::array({"Popup/Popup_VideoList"})) << "no other popup over it";
    EXPECT_EQ(TextOf(run.dumps[0], "textInfo"), "");
    EXPECT_EQ(platform::ReadFile(app.dataDir() / "Json" / "videoList.json").value_or(""), "earlier copy");
}

}  // namespace
}  // namespace quillet::scenario
