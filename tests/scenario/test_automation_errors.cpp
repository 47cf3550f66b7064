// What the app does with bad scripts, bad options and a machine it cannot draw on.
#include <fstream>

#include "Scenario.h"
#include "platform/Files.h"

namespace quillet::scenario {
namespace {

TEST(AutomationErrors, BadScriptsStopWithTheLineAndANonZeroStatus) {
    struct Case {
        const char* name;
        const char* script;
        int status;
        const char* message;  // expected in stderr
    };
    const Case cases[] = {
        {"unknown command", "frames 1\njump 3\n", 2, "script.txt:2:"},
        {"bad number", "wait soon\n", 2, "script.txt:1:"},
        {"missing argument", "frames 2\n\n# comment\ntouch 10\n", 2, "script.txt:4:"},
        {"no such button", "frames 2\ntap Click_Nothing\ndump\n", 1, "script.txt:2: no visible, interactable button bound to Click_Nothing"},
        {"unwritable screenshot", "screenshot /proc/nope/x.png\n", 1, "script.txt:1: cannot write screenshot"},
        {"typing with no field", "type 안녕\n", 1, "script.txt:1: no input field has the focus"},
        {"not connected", "settings-return grant\n", 1, "script.txt:1: the system settings page is not open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppRun app("errors");
        RunResult run = app.Run(c.script);
        EXPECT_EQ(run.exitCode, c.status);
        EXPECT_NE(run.stderrText.find(c.message), std::string::npos) << run.stderrText;
        if (c.status == 1) {
            EXPECT_TRUE(run.dumps.empty()) << "nothing after the failing line ran";
        }
    }
}

TEST(AutomationErrors, BadOptionsAndMissingPiecesAreReportedClearly) {
    AppRun app("options");
    RunResult missingScript = app.Run("dump\n", {"--script", "/nonexistent/script.txt"});
    EXPECT_EQ(missingScript.exitCode, 2);
    EXPECT_NE(missingScript.stderrText.find("/nonexistent/script.txt"), std::string::npos) << missingScript.stderrText;

    RunResult badOption = app.Run("dump\n", {"--frobnicate"});
    EXPECT_EQ(badOption.exitCode, 2);
    EXPECT_NE(badOption.stderrText.find("unknown option --frobnicate"), std::string::npos);

    app.SetConfig("font_regular", "/nonexistent/font.ttf");
    RunResult noFont = app.Run("dump\n");
    EXPECT_EQ(noFont.exitCode, 1);
    EXPECT_NE(noFont.stderrText.find("/nonexistent/font.ttf"), std::string::npos) << noFont.stderrText;

    AppRun badConfig("config");
    badConfig.SetConfig("sdk_int", "thirty");
    RunResult wrongType = badConfig.Run("dump\n");
    EXPECT_EQ(wrongType.exitCode, 2);
    EXPECT_NE(wrongType.stderrText.find("sdk_int"), std::string::npos);
}

TEST(AutomationErrors, StdoutCarriesOnlyDumps) {
    AppRun app("stdout");
    RunResult run = app.Run("frames 3\ndump\nwait 1\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 2u);  // every stdout line parsed as JSON, and there were two
    EXPECT_NEAR(run.dumps[1]["time"].get<double>() - run.dumps[0]["time"].get<double>(), 1.0, 1e-6);
    for (const char* member : {"scene", "time", "popups", "texts", "log", "popupOn", "direct", "settings", "events",
                               "version", "permissions", "intents", "opened_urls", "quit"})
        EXPECT_TRUE(run.dumps[0].contains(member)) << member;
}

TEST(AutomationErrors, WindowModeWithoutADisplaySaysSoAndPointsToHeadless) {
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                                (BinDir() / "quillet").string() + " --data-dir /tmp/quillet-nodisplay 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
    const int status = pclose(pipe);
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(output.find("no display"), std::string::npos) << output;
    EXPECT_NE(output.find("--headless"), std::string::npos) << output;
}

}  // namespace
}  // namespace quillet::scenario

namespace quillet::scenario {
namespace {

TEST(AutomationErrors, UnreadableSettingsFileIsMovedAsideAndTheAppStartsFresh) {
    AppRun app("broken-settings");
    std::filesystem::create_directories(app.dataDir());
    std::ofstream(app.dataDir() / "settings.db") << "this is not a database, it is a note";
    RunResult run = app.Run("network none\npermissions grant\nwait 5\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_EQ(run.dumps.at(0)["scene"], "2_Camera");
    bool kept = false;
    for (const auto& entry : std::filesystem::directory_iterator(app.dataDir())) {
        if (entry.path().filename().string().rfind("settings.db.broken-", 0) != 0) continue;
        kept = platform::ReadFile(entry.path()) == "this is not a database, it is a note";
    }
    EXPECT_TRUE(kept) << "the broken file is kept beside the new store";
    EXPECT_TRUE(LogContains(run.dumps, "settings.db")) << run.stderrText;
}

}  // namespace
}  // namespace quillet::scenario
