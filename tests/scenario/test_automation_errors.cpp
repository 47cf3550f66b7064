// What the app does with bad scripts, bad options and a machine it cannot draw on.
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

#include "Scenario.h"
#include "platform/Files.h"

namespace quillet::scenario {
namespace {

TEST(AutomationErrors, BadScriptsStopWithTheLineAndANonZeroStatus) {
    struct Case {
        const char* name;
        std::string script;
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
        // Numbers past their ranges stop the script before it starts, instead of running for ever,
        // advancing nothing or acting on a number cut short.
        {"endless frames", "frames 99999999999999\ndump\n", 2,
         "script.txt:1: 'frames': N must be a whole number from 0 to 5184000, got '99999999999999'"},
        {"overflowing wait", "dump\nwait 1" + std::string(40, '0') + "\ndump\n", 2,
         "script.txt:2: 'wait': S must be a number from 0 to 86400"},
        {"sdk past an int", "sdk 4294967328\ndump\n", 2,
         "script.txt:1: 'sdk': N must be a whole number from 1 to 100, got '4294967328'"},
        {"long drag", "drag 0 0 10 10 601\n", 2, "script.txt:1: 'drag': S must be a number > 0 and <= 600"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppRun app("errors");
        RunResult run = app.Run(c.script);
        EXPECT_EQ(run.exitCode, c.status);
        EXPECT_NE(run.stderrText.find(c.message), std::string::npos) << run.stderrText;
        EXPECT_TRUE(run.dumps.empty()) << "nothing after the failing line ran";
    }
}

TEST(AutomationErrors, ScriptTextInErrorsCannotReachTheTerminal) {
    struct Case {
        const char* name;
        const char* script;
        int status;
        const char* shown;
    };
    const Case cases[] = {
        {"parse error", "frames 1\n\x1b[31mjump\n", 2, "script.txt:2: unknown command '\\x1b[31mjump'"},
        {"run-time error", "frames 1\ntap \x1b]0;owned\x07\n", 1,
         "script.txt:2: no visible, interactable button bound to \\x1b]0;owned\\x07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppRun app("escapes");
        RunResult run = app.Run(c.script);
        EXPECT_EQ(run.exitCode, c.status);
        EXPECT_NE(run.stderrText.find(c.shown), std::string::npos) << run.stderrText;
        EXPECT_EQ(run.stderrText.find('\x1b'), std::string::npos) << "no escape byte reaches stderr";
        EXPECT_EQ(run.stderrText.find('\x07'), std::string::npos);
    }
}

TEST(AutomationErrors, ScriptsThatAreNoRegularFilesAreRefused) {
    AppRun app("script-files");
    const std::filesystem::path fifo = app.folder() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path big = app.folder() / "big.txt";
    std::ofstream(big) << "dump\n" << std::string(5 * 1024 * 1024, '#') << "\n";
    struct Case {
        const char* name;
        std::string path;
        const char* message;
    };
    const Case cases[] = {
        {"folder", app.folder().string(), "cannot read script: Is a directory"},
        {"fifo", fifo.string(), "cannot read script: not a regular file"},
        {"endless device", "/dev/zero", "cannot read script: not a regular file"},
        {"too large", big.string(), "cannot read script: larger than 4 MB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult run = app.Run("dump\n", {"--script", c.path});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.stderrText.find(c.path + ": " + c.message), std::string::npos) << run.stderrText;
        EXPECT_TRUE(run.dumps.empty());
    }
}

// Each bad value stops the app at start, with status 2 and the key named.
TEST(AutomationErrors, BadConfigurationValuesStopTheAppNamingTheKey) {
    AppRun folder("config-folder");
    struct Case {
        const char* key;
        nlohmann::json value;
        const char* says;
    };
    const Case cases[] = {
        {"sdk_int", -1, "from 1 to 100"},
        {"sdk_int", 4294967328LL, "got 4294967328"},
        {"network", "lte", "auto, none, data or wifi"},
        {"content_http", "ftp://127.0.0.1", "http:// or https://"},
        {"content_https", "127.0.0.1:8443", "http:// or https://"},
        {"url_app", "file:///etc/passwd", "http:// or https://"},
        {"data_dir", std::string("/tmp/quillet\0elsewhere", 22), "NUL"},
        {"ca_file", folder.folder().string(), "Is a directory"},
        {"ca_file", (folder.folder() / "missing.pem").string(), "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump(-1, ' ', true));
        AppRun app("bad-config");
        app.SetConfig(c.key, c.value);
        RunResult run = app.Run("dump\n");
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.stderrText.find(std::string("\"") + c.key + "\""), std::string::npos) << run.stderrText;
        EXPECT_NE(run.stderrText.find(c.says), std::string::npos) << run.stderrText;
        EXPECT_EQ(run.stderrText.find("fatal"), std::string::npos) << run.stderrText;
        EXPECT_TRUE(run.dumps.empty());
    }
}

TEST(AutomationErrors, ThePasswordOfAConfiguredAddressStaysOutOfTheLog) {
    AppRun app("password");
    app.SetConfig("content_http", "http://reader:hunter2@127.0.0.1:9");
    app.SetConfig("cloud_secret_key", "cloud-key-value");
    RunResult run = app.Run("network wifi\npermissions grant\nwait 3\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    EXPECT_TRUE(LogContains(run.dumps, "configuration: content http://reader:***@127.0.0.1:9")) << run.stderrText;
    std::ifstream logFile(app.dataDir() / "quillet.log");
    const std::string logText((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(logText.find("reader:***@"), std::string::npos);
    for (const char* secret : {"hunter2", "cloud-key-value"}) {
        EXPECT_EQ(run.stderrText.find(secret), std::string::npos) << run.stderrText;
        EXPECT_EQ(logText.find(secret), std::string::npos) << logText;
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
