// Start-up, end to end: permissions, the legacy folders, the version check and the
// consent, through the headless app against the real content server.
#include <fstream>

#include "Scenario.h"
#include "platform/Files.h"

namespace quillet::scenario {
namespace {

// Each test gets its own content server and its own folder, and makes its own AppRun inside the
// body, because some tests need several starts on one data folder and others a new app for each
// case. googletest builds a new fixture object for every test, so a version file written to the
// server by one test does not reach the next.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fatal failure here makes googletest skip the test body but still call TearDown, so
        // Stop also runs when Start did not succeed.
        ASSERT_TRUE(server.Start(folder / "root", faults, &error)) << error;
    }
    void TearDown() override {
        // The server is stopped before the folder it was started on is deleted. The error_code
        // overload keeps a failed removal from throwing out of TearDown.
        server.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // The process id and the test name keep test processes running side by side out of each
    // other's folder. The test name can be read here because googletest sets the current test
    // before it constructs the fixture.
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("quillet-startup-" + std::to_string(::getpid()) + "-" +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Start gets this list, which stays empty in these tests. It and the folder are declared
    // before the server, so they are destroyed after it.
    std::vector<ContentServer::Fault> faults;
    ContentServer server;
};

TEST_F(StartupTest, FreshStartWithNetworkAsksForConsentAndAcceptingReachesTheCamera) {
    AppRun app("consent");
    app.UseServer(&server);
    RunResult run = app.Run(R"(
network wifi
permissions grant
wait 5
dump
tap Clic_Yes
wait 2
dump
)");
    // The exit code and the number of dumps are ASSERTs because the lines below index into the
    // dumps; the single facts after them are EXPECTs, so one wrong value does not hide the others.
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 2u);
    const auto& consent = run.dumps[0];
    EXPECT_EQ(consent["scene"], "1_Title");
    EXPECT_TRUE(HasPopup(consent, "Popup/Popup_Term"));
    EXPECT_TRUE(consent["popupOn"]);
    // Both documents came over HTTPS and were laid out.
    EXPECT_EQ(TextOf(consent, "textTermWord_0").rfind("제1조 (목적)\n\n", 0), 0u) << TextOf(consent, "textTermWord_0");
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins with
    // this heading and a blank line"; a heading further down gives npos.
    EXPECT_EQ(TextOf(consent, "textTermWord_1").rfind("1. 수집하는 개인정보\n\n", 0), 0u);
    const auto& after = run.dumps[1];
    EXPECT_EQ(after["scene"], "2_Camera");
    EXPECT_EQ(after["settings"]["Terms"], 1);
    EXPECT_FALSE(HasPopup(after, "Popup/Popup_Term"));
    EXPECT_TRUE(LogContains(run.dumps, "GoHomeScene"));
    // Each line is looked for on its own in the logs of both dumps, so their presence is checked
    // but not their order.
    for (const char* line : {"시작", "퍼미션 체크하기", "업데이트 Check", "팝업 열려있는상태 체크"})
        EXPECT_TRUE(LogContains(run.dumps, line)) << line;
}

TEST_F(StartupTest, WithoutNetworkThereIsNoConsentPopupAndTheCameraOpens) {
    AppRun app("offline");
    // The server runs and is attached although the network is off, so the absent version.json
    // below comes from the app asking for nothing and not from a server that could not answer.
    app.UseServer(&server);
    RunResult run = app.Run("network none\npermissions grant\nwait 5\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 1u);
    EXPECT_EQ(run.dumps[0]["scene"], "2_Camera");
    // No consent popup: only the camera's own first-run guide.
    EXPECT_EQ(run.dumps[0]["popups"], nlohmann::json::array({"Popup/Popup_CamerGuide_D"}));
    // Passing the consent by is not stored as an answer: the key stays absent, where accepting
    // writes 1.
    EXPECT_FALSE(run.dumps[0]["settings"].contains("Terms"));
    EXPECT_FALSE(std::filesystem::exists(app.dataDir() / "Json" / "version.json")) << "no request was made";
}

TEST_F(StartupTest, VersionFileDecidesWhetherTheUpdatePopupOpens) {
    // The file's text is given raw rather than built from values, so that cut-off and non-JSON
    // bodies fit the same table. The forced column counts only in rows where the popup is
    // expected.
    struct Case {
        const char* name;
        const char* versionFile;
        bool popup;
        bool forced;
    };
    // The version is compared for being different, not newer: against 1.0.0 both 9.9.9 and 0.9.0
    // open the popup. An empty version string opens nothing, while an absent or null one counts as
    // different. A missing force_update means forced, so {} gives the forced popup. A number where
    // a string belongs rejects the whole file, as broken JSON does.
    const Case cases[] = {
        {"same version", R"({"force_update":"0","version":"1.0.0","update":"1"})", false, false},
        {"empty version", R"({"force_update":"1","version":"","update":"1"})", false, false},
        {"update off", R"({"force_update":"1","version":"9.9.9","update":"0"})", false, false},
        {"offered", R"({"force_update":"0","version":"9.9.9","update":"1"})", true, false},
        {"forced", R"({"force_update":"1","version":"9.9.9","update":"1"})", true, true},
        {"older server version", R"({"force_update":"0","version":"0.9.0","update":"1"})", true, false},
        {"no members", R"({})", true, true},
        {"no update member", R"({"force_update":"0","version":"9.9.9"})", true, false},
        // null members are no value, as absent ones are.
        {"null version", R"({"force_update":"0","version":null,"update":"1"})", true, false},
        {"null force_update", R"({"force_update":null,"version":"9.9.9","update":"1"})", true, true},
        {"null update", R"({"force_update":"0","version":"1.0.0","update":null})", false, false},
        {"not json", R"(<html>oops</html>)", false, false},
        {"cut off", R"({"force_update":"0","vers)", false, false},
        {"wrong type", R"({"force_update":0,"version":"9.9.9","update":"1"})", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server lives through all the cases, so its version file is replaced before each
        // start.
        server.WriteFile(kVersionPath, c.versionFile);
        AppRun app("version");
        app.UseServer(&server);
        RunResult run = app.Run("network wifi\npermissions grant\nwait 4.5\ndump\n");
        ASSERT_EQ(run.exitCode, 0) << run.stderrText;
        ASSERT_EQ(run.dumps.size(), 1u);
        const auto& dump = run.dumps[0];
        EXPECT_EQ(HasPopup(dump, "Popup/Popup_Update"), c.popup);
        // Without an update to answer, start-up goes on to the consent popup.
        EXPECT_EQ(HasPopup(dump, "Popup/Popup_Term"), !c.popup);
        // The captions tell the two kinds apart: a forced update has one button, an offered one
        // also has the button that postpones it.
        if (c.popup) {
            EXPECT_EQ(TextOf(dump, "btnYesText"), c.forced ? "업데이트" : "지금 업데이트");
            EXPECT_EQ(HasText(dump, "btnNoText"), !c.forced);
        }
        // The file that was fetched is kept in the data folder.
        EXPECT_EQ(platform::ReadFile(app.dataDir() / "Json" / "version.json"), c.versionFile);
    }
}

// Three starts cover postponing, accepting and a forced update. The digit in the event name
// follows force_update: Update0 and Update0_late for an offered update, Update1 for a forced one.
TEST_F(StartupTest, UpdatePopupButtonsLogTheirEventsAndOnlyPostponingLetsStartUpGoOn) {
    server.WriteFile(kVersionPath, R"({"force_update":"0","version":"9.9.9","update":"1"})");
    {
        AppRun app("later");
        app.UseServer(&server);
        RunResult run = app.Run("network wifi\npermissions grant\nwait 4.5\ntap Click_No\nwait 2\ndump\n");
        ASSERT_EQ(run.exitCode, 0) << run.stderrText;
        // at(0) throws when the run left no dump, which fails the test, so no separate check of
        // the size is needed.
        const auto& dump = run.dumps.at(0);
        EXPECT_EQ(Events(dump), std::vector<std::string>{"Update0_late"});
        EXPECT_FALSE(HasPopup(dump, "Popup/Popup_Update"));
        EXPECT_TRUE(HasPopup(dump, "Popup/Popup_Term"));
    }
    {
        AppRun app("now");
        app.UseServer(&server);
        RunResult run = app.Run("network wifi\npermissions grant\nwait 4.5\ntap Click_Yes\nwait 3\ndump\n");
        ASSERT_EQ(run.exitCode, 0) << run.stderrText;
        const auto& dump = run.dumps.at(0);
        EXPECT_EQ(Events(dump), std::vector<std::string>{"Update0"});
        EXPECT_TRUE(HasPopup(dump, "Popup/Popup_Update")) << "the popup stays open";
        ASSERT_EQ(dump["opened_urls"].size(), 1u);
        EXPECT_NE(dump["opened_urls"][0].get<std::string>().find("/store/"), std::string::npos);
        EXPECT_EQ(dump["scene"], "1_Title");
        EXPECT_FALSE(HasPopup(dump, "Popup/Popup_Term"));
    }
    server.WriteFile(kVersionPath, R"({"force_update":"1","version":"9.9.9","update":"1"})");
    {
        AppRun app("forced");
        app.UseServer(&server);
        // Both ways out are tried in one run, first the button and then the back key, and the
        // title scene must still be there three seconds later.
        RunResult run = app.Run("network wifi\npermissions grant\nwait 4.5\ntap Click_Yes\nback\nwait 3\ndump\n");
        ASSERT_EQ(run.exitCode, 0) << run.stderrText;
        const auto& dump = run.dumps.at(0);
        EXPECT_EQ(Events(dump), std::vector<std::string>{"Update1"});
        EXPECT_TRUE(HasPopup(dump, "Popup/Popup_Update")) << "neither the button nor the back key closes it";
        EXPECT_EQ(dump["scene"], "1_Title");
    }
}

TEST_F(StartupTest, LegacyFoldersAreRemovedOncePerInstall) {
    // Both starts use this one AppRun and so the same data folder and settings; the second start
    // can skip the search only because the first one's marks are still there.
    AppRun app("legacy");
    app.UseServer(&server);
    const auto legacy = app.dataDir() / "토바 중등과학 2-1";
    std::filesystem::create_directories(legacy / "video");
    // The file lies two levels down, so the removal has to take the whole tree. The unnamed stream
    // closes at the end of this statement, before the app starts.
    std::ofstream(legacy / "video" / "old.mp4") << "old";
    const auto other = app.dataDir() / "keep me";
    std::filesystem::create_directories(other);
    RunResult first = app.Run("network none\npermissions grant\nwait 3\ndump\n");
    ASSERT_EQ(first.exitCode, 0) << first.stderrText;
    EXPECT_FALSE(std::filesystem::exists(legacy));
    EXPECT_TRUE(std::filesystem::exists(other));
    // All six keys must be 1 although only the 2-1 folder existed: a key records that the folder
    // was looked for, not that something was deleted.
    for (const char* key : {"/토바 중등과학 1-1", "/토바 중등과학 1-2", "/토바 중등과학 2-1", "/토바 중등과학 2-2",
                            "/토바 중등과학 3-1", "/토바 중등과학 3-2"})
        EXPECT_EQ(first.dumps.at(0)["settings"][key], 1) << key;
    // Made again after the first start, it is no longer looked for.
    std::filesystem::create_directories(legacy);
    RunResult second = app.Run("network none\npermissions grant\nwait 3\ndump\n");
    ASSERT_EQ(second.exitCode, 0) << second.stderrText;
    EXPECT_TRUE(std::filesystem::exists(legacy));
}

TEST_F(StartupTest, PermissionRequestsFollowTheAndroidVersion) {
    struct Case {
        const char* name;
        const char* script;
        std::vector<std::string> requests;
        bool exitPopup;
        const char* scene;
    };
    // From sdk 33 on, the notification permission is asked for in place of storage, and the camera
    // comes second in every row. Only a refused camera stops start-up at the title; refused
    // notifications do not. The line for a single permission follows the general grant, which it
    // overrides.
    const Case cases[] = {
        {"sdk 32 all granted", "sdk 32\npermissions grant\n",
         {"android.permission.READ_EXTERNAL_STORAGE", "android.permission.CAMERA"}, false, "2_Camera"},
        {"sdk 33 all granted", "sdk 33\npermissions grant\n",
         {"android.permission.POST_NOTIFICATIONS", "android.permission.CAMERA"}, false, "2_Camera"},
        {"sdk 33 notifications refused", "sdk 33\npermissions grant\npermission android.permission.POST_NOTIFICATIONS deny\n",
         {"android.permission.POST_NOTIFICATIONS", "android.permission.CAMERA"}, false, "2_Camera"},
        {"sdk 32 storage granted, camera refused",
         "sdk 32\npermissions grant\npermission android.permission.CAMERA deny\n",
         {"android.permission.READ_EXTERNAL_STORAGE", "android.permission.CAMERA"}, true, "1_Title"},
        {"sdk 34 camera refused for good", "sdk 34\npermissions grant\npermission android.permission.CAMERA never\n",
         {"android.permission.POST_NOTIFICATIONS", "android.permission.CAMERA"}, true, "1_Title"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppRun app("sdk");
        app.UseServer(&server);
        // With no network neither the update nor the consent popup can hold up start-up, so the
        // scene reached depends on the permissions alone.
        RunResult run = app.Run(std::string("network none\n") + c.script + "wait 5\ndump\n");
        ASSERT_EQ(run.exitCode, 0) << run.stderrText;
        const auto& dump = run.dumps.at(0);
        EXPECT_EQ(dump["permissions"]["requests"].get<std::vector<std::string>>(), c.requests);
        EXPECT_EQ(HasPopup(dump, "Popup/Popup_Exit_Permission"), c.exitPopup);
        EXPECT_EQ(dump["scene"], c.scene);
    }
}

// The phone keeps its answers between starts: a second start on the same data folder gets the
// first start's answer from the system, whatever the script would answer now.
TEST_F(StartupTest, PermissionAnswersAreKeptForTheNextStart) {
    struct Case {
        const char* name;
        const char* firstAnswers;
        const char* secondAnswers;
        const char* cameraState;
        bool exitPopup;
        const char* scene;
    };
    // The second answers contradict the first on the camera, so a system that took the script's
    // new answer would show it: granted would turn into a refusal, and never into granted.
    const Case cases[] = {
        {"granted stays granted", "permissions grant\n", "permissions deny\n", "granted", false, "2_Camera"},
        {"never stays never", "permissions grant\npermission android.permission.CAMERA never\n", "permissions grant\n",
         "never", true, "1_Title"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppRun app("kept");
        app.UseServer(&server);
        RunResult first = app.Run(std::string("network none\n") + c.firstAnswers + "wait 5\ndump\n");
        ASSERT_EQ(first.exitCode, 0) << first.stderrText;
        EXPECT_EQ(first.dumps.at(0)["permissions"]["states"]["android.permission.CAMERA"], c.cameraState);
        EXPECT_TRUE(std::filesystem::exists(app.dataDir() / "device-permissions.txt"));

        RunResult second = app.Run(std::string("network none\n") + c.secondAnswers + "wait 5\ndump\n");
        ASSERT_EQ(second.exitCode, 0) << second.stderrText;
        const auto& dump = second.dumps.at(0);
        EXPECT_EQ(dump["permissions"]["states"]["android.permission.CAMERA"], c.cameraState);
        EXPECT_EQ(HasPopup(dump, "Popup/Popup_Exit_Permission"), c.exitPopup);
        EXPECT_EQ(dump["scene"], c.scene);
        // The app still asks; the system answers from what it kept.
        EXPECT_EQ(dump["permissions"]["requests"].get<std::vector<std::string>>(),
                  (std::vector<std::string>{"android.permission.POST_NOTIFICATIONS", "android.permission.CAMERA"}));
    }
}

TEST_F(StartupTest, RefusedCameraLeadsThroughTheSettingsPageBackToAFreshTitle) {
    AppRun app("settings");
    app.UseServer(&server);
    RunResult run = app.Run(R"(
network none
permissions grant
permission android.permission.CAMERA deny
wait 3
dump
tap Close
frames 5
dump
settings-return grant
wait 5
dump
)");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 3u);
    EXPECT_TRUE(HasPopup(run.dumps[0], "Popup/Popup_Exit_Permission"));
    EXPECT_EQ(run.dumps[0]["permissions"]["states"]["android.permission.CAMERA"], "denied");

    const auto& away = run.dumps[1];
    ASSERT_EQ(away["intents"].size(), 1u);
    EXPECT_EQ(away["intents"][0]["action"], "android.settings.APPLICATION_DETAILS_SETTINGS");
    EXPECT_EQ(away["intents"][0]["data"], "package:com.tolvane.quillet");
    EXPECT_EQ(away["intents"][0]["category"], "android.intent.category.DEFAULT");
    EXPECT_EQ(away["intents"][0]["flags"], 268435456);
    EXPECT_FALSE(HasPopup(away, "Popup/Popup_Exit_Permission"));

    // Back from the settings page with the camera allowed: the title scene starts again and goes on.
    const auto& back = run.dumps[2];
    EXPECT_EQ(back["permissions"]["states"]["android.permission.CAMERA"], "granted");
    EXPECT_EQ(back["scene"], "2_Camera");
    // The sum over the dumps works because each dump's log holds only the lines written since the
    // dump before. With a log that kept growing, the first start's line would be counted again in
    // every later dump.
    int starts = 0;
    for (const auto& dump : run.dumps)
        for (const auto& line : dump["log"]) starts += line == "시작";
    EXPECT_EQ(starts, 2) << "the intro played again";
}

TEST_F(StartupTest, DecliningTheTermsShowsTheExitPopupOverIt) {
    AppRun app("decline");
    app.UseServer(&server);
    // The exit popup is opened twice: Close first leads back to the terms, then Click_Exit ends
    // the app, which the last dump shows as quit.
    RunResult run = app.Run("network wifi\npermissions grant\nwait 5\ntap Click_No\nframes 10\ndump\ntap Close\nframes 5\ndump\ntap Click_No\nframes 5\ntap Click_Exit\nframes 2\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_GE(run.dumps.size(), 2u);
    // The popups are listed from the lowest up. Braces around strings build a JSON array, even
    // around the single string below, and the parentheses keep their commas from splitting the
    // macro's arguments.
    EXPECT_EQ(run.dumps[0]["popups"], (nlohmann::json{"Popup/Popup_Term", "Popup/Popup_Exit_Term"}));
    EXPECT_EQ(run.dumps[1]["popups"], (nlohmann::json{"Popup/Popup_Term"}));
    // The Close button of the camera permission's exit popup does open the settings page, so the
    // two popups must not share that step.
    EXPECT_TRUE(run.dumps[1]["intents"].empty()) << "closing the terms exit popup opens no settings";
    EXPECT_TRUE(run.dumps.back()["quit"]);
}

}  // namespace
}  // namespace quillet::scenario
