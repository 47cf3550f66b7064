// The version request failing in the ways a server fails: start-up goes on.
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
