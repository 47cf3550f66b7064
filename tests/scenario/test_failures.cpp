// The version request failing in the ways a server fails: start-up goes on.
#include <unistd.h>

#include <fstream>

#include "Scenario.h"

namespace quillet::scenario {
namespace {

TEST(StartupFailureTest, FailingVersionRequestGoesOnAsIfNoUpdateWereNeeded) {
    for (const char* fault : {"500", "404", "truncate", "stall"}) {
        SCOPED_TRACE(fault);
        const auto folder = std::filesystem::temp_directory_path() /
                            ("quillet-fail-" + std::to_string(::getpid()) + "-" + fault);
        ContentServer server;
        std::string error;
        ASSERT_TRUE(server.Start(folder / "root", {{"/appData/quillet_tolvane/version/version.json", fault}}, &error))
            << error;
        server.WriteFile(kVersionPath, R"({"force_update":"1","version":"9.9.9","update":"1"})");
        AppRun app("fail");
        app.UseServer(&server);
        // A stalled answer runs into the no-data limit (20 s) before start-up goes on.
        RunResult run = app.Run("network wifi\npermissions grant\nwait 28\ndump\n");
        ASSERT_EQ(run.exitCode, 0) << run.stderrText;
        const auto& dump = run.dumps.at(0);
        EXPECT_FALSE(HasPopup(dump, "Popup/Popup_Update"));
        EXPECT_TRUE(HasPopup(dump, "Popup/Popup_Term"));
        server.Stop();
        std::filesystem::remove_all(folder);
    }
}

// The version file is stored in Json/ and read back; when it cannot be stored the log says so
// (not that the file is no JSON), and start-up goes on as for a failed request.
TEST(StartupFailureTest, VersionFileThatCannotBeStoredCountsAsAFailedCheck) {
    struct Case {
        const char* name;
        void (*prepare)(const std::filesystem::path& json);
        const char* logged;
    };
    const Case cases[] = {
        // Every write to /dev/full fails with "No space left on device", but only once the
        // buffered bytes go out: at the flush or the close.
        {"full disk",
         [](const std::filesystem::path& json) {
             std::filesystem::create_directories(json);
             std::filesystem::create_symlink("/dev/full", json / "version.json");
         },
         "No space left on device"},
        {"no folder for it",
         [](const std::filesystem::path& json) {
             std::filesystem::create_directories(json.parent_path());
             std::ofstream(json) << "a file where the folder should be";
         },
         "cannot store"},
    };
    const auto folder = std::filesystem::temp_directory_path() / ("quillet-store-" + std::to_string(::getpid()));
    ContentServer server;
    std::string error;
    ASSERT_TRUE(server.Start(folder / "root", {}, &error)) << error;
    // Stored, this file would ask for the update popup.
    server.WriteFile(kVersionPath, R"({"force_update":"1","version":"9.9.9","update":"1"})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppRun app("store");
        app.UseServer(&server);
        c.prepare(app.dataDir() / "Json");
        RunResult run = app.Run("network wifi\npermissions grant\nwait 5\ndump\n");
        ASSERT_EQ(run.exitCode, 0) << run.stderrText;
        const auto& dump = run.dumps.at(0);
        EXPECT_FALSE(HasPopup(dump, "Popup/Popup_Update"));
        EXPECT_TRUE(HasPopup(dump, "Popup/Popup_Term")) << "start-up went on";
        EXPECT_TRUE(LogContains(run.dumps, "version check skipped: cannot store")) << run.stderrText;
        EXPECT_TRUE(LogContains(run.dumps, c.logged)) << run.stderrText;
        EXPECT_FALSE(LogContains(run.dumps, "not a JSON object")) << run.stderrText;
    }
    server.Stop();
    std::filesystem::remove_all(folder);
}

TEST(StartupFailureTest, UntrustedCertificateFailsTheConsentFetchAndNothingFallsBackToPlainHttp) {
    const auto folder = std::filesystem::temp_directory_path() / ("quillet-cert-" + std::to_string(::getpid()));
    ContentServer server;
    std::string error;
    ASSERT_TRUE(server.Start(folder / "root", {}, &error)) << error;
    AppRun app("cert");
    app.UseServer(&server);
    app.SetConfig("ca_file", (SourceDir() / "content" / "server" / "appData" / "quillet_tolvane" / "store" /
                              "quillet.htm").string());  // trusts nothing useful
    RunResult run = app.Run("network wifi\npermissions grant\nwait 5\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const auto& dump = run.dumps.at(0);
    EXPECT_TRUE(HasPopup(dump, "Popup/Popup_Term"));
    EXPECT_EQ(TextOf(dump, "textTermWord_0"), "");
    EXPECT_EQ(TextOf(dump, "textTermWord_1"), "");
    EXPECT_TRUE(LogContains(run.dumps, "policy document")) << "the log says why";
    server.Stop();
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quillet::scenario
