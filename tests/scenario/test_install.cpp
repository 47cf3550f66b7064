// The installed app: this build tree installed with `cmake --install`, the prefix moved to
// another folder, and the moved copy started headless from there against its own content
// server, finding its content and trusting its certificate with no path from the build.
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "Scenario.h"

namespace quillet::scenario {
namespace {

namespace fs = std::filesystem;

// The consent road of test_startup.cpp: the documents come over HTTPS, accepting opens the camera.
constexpr const char* kToTheCamera = R"(
network wifi
permissions grant
wait 5
dump
tap Clic_Yes
wait 2
dump
)";

// Both tests build their trees under one folder and leave its removal to the fixture. GoogleTest
// makes a new fixture object for each test, so no test sees files of the other.
class InstalledAppTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT has ended the test body early. The error_code overload keeps a
    // failed removal from throwing and so from failing the test.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // Only the name is made here; each test creates the directories it needs below it.
    fs::path folder = fs::temp_directory_path() / ("quillet-install-" + std::to_string(std::random_device{}()));
};

// A file that cannot be opened gives an empty string, which is enough here: the text only fills in
// a failure message.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(InstalledAppTest, MovedPrefixStartsFromItsOwnFilesAndReachesTheCamera) {
    const fs::path prefix = folder / "installed" / "prefix";
    const fs::path moved = folder / "moved" / "quillet";
    const fs::path log = folder / "install.log";
    // The shell opens the redirected log before it starts cmake, so the folder has to exist by
    // then or the command fails without installing.
    fs::create_directories(folder);
    // The single quotes keep paths with spaces whole. The order of the redirections matters:
    // stderr joins stdout after that already points at the log, so both streams land there.
    const std::string install = std::string("'") + QUILLET_CMAKE_COMMAND + "' --install '" +
                                BinDir().parent_path().string() + "' --prefix '" + prefix.string() + "' > '" +
                                log.string() + "' 2>&1";
    ASSERT_EQ(std::system(install.c_str()), 0) << install << "\n" << ReadText(log);
    // A rename needs the target's parent to exist. Source and target share one folder, which keeps
    // the move within one file system.
    fs::create_directories(moved.parent_path());
    fs::rename(prefix, moved);
    ASSERT_FALSE(fs::exists(prefix));

    const fs::path share = moved / "share" / "quillet";
    for (const fs::path& file : {moved / "bin" / "quillet", moved / "bin" / "quillet-content-server",
                                 share / "content" / "VideoData.json", share / "content" / "images" / "app_logo.png",
                                 share / "content" / "server" / "appData" / "quillet_tolvane" / "version" / "version.json",
                                 share / "certs" / "server.crt", share / "certs" / "server.key"})
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
    // The mask keeps the group and other bits alone: mode 0600 gives 0 and passes, 0644 leaves 044
    // and fails.
    EXPECT_EQ(fs::status(share / "certs" / "server.key").permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none)
        << "the server's private key is its owner's alone";

    const Layout installed = Layout::Installed(moved);
    ContentServer server;
    // Server and app get the same moved layout, so the certificate presented and the one trusted
    // come from the same installed tree.
    server.UseLayout(installed);
    std::string error;
    ASSERT_TRUE(server.Start(folder / "root", {}, &error)) << error;
    AppRun app("installed");
    app.UseLayout(installed);
    app.UseServer(&server);
    app.EraseConfig("ca_file");  // the installed app must trust its own certificate unasked
    RunResult run = app.Run(kToTheCamera);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    // Checked before indexing, since the script dumps twice: before and after the consent tap.
    ASSERT_EQ(run.dumps.size(), 2u) << run.stderrText;
    // The terms arrived over HTTPS, so the moved certificate was trusted.
    const std::string terms = TextOf(run.dumps[0], "textTermWord_0");
    EXPECT_TRUE(terms.starts_with("제1조 (목적)")) << "terms: " << terms << "\n" << run.stderrText;
    EXPECT_EQ(run.dumps[1]["scene"], "2_Camera") << run.stderrText;
    // The logged paths prove that the moved copy was used, as files still found in the build tree
    // would let the checks above pass too.
    EXPECT_TRUE(LogContains(run.dumps, "content from " + (share / "content").string())) << run.stderrText;
    EXPECT_TRUE(LogContains(run.dumps, "ca " + (share / "certs" / "server.crt").string())) << run.stderrText;
    EXPECT_FALSE(LogContains(run.dumps, "picture not found")) << run.stderrText;
}

TEST_F(InstalledAppTest, ProgramWithoutItsContentSaysSoAndStops) {
    const fs::path bin = folder / "lonely" / "bin";
    fs::create_directories(bin);
    fs::copy_file(BinDir() / "quillet", bin / "quillet");
    AppRun app("lonely");
    // Only the program's folder is given; the other layout entries stay empty, as nothing but the
    // executable was copied.
    app.UseLayout({bin, {}, {}, {}});
    RunResult run = app.Run("network none\npermissions grant\nwait 5\ndump\n");
    EXPECT_NE(run.exitCode, 0);
    // No dump means the program stopped before the script reached its dump command.
    EXPECT_TRUE(run.dumps.empty());
    EXPECT_NE(run.stderrText.find("no content found"), std::string::npos) << run.stderrText;
    // The message has to name the path tried, which lies beside the program's own folder:
    // lonely/bin leads to lonely/share/quillet/content/VideoData.json.
    EXPECT_NE(run.stderrText.find((folder / "lonely" / "share" / "quillet" / "content" / "VideoData.json").string()),
              std::string::npos)
        << run.stderrText;
}

}  // namespace
}  // namespace quillet::scenario
