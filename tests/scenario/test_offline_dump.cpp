// What a dump tells of the offline store: the files of the offline folder with their sizes,
// the playable copy, and that no download is under way.
#include <fstream>

#include "Scenario.h"

namespace quillet::scenario {
namespace {

TEST(OfflineDumpTest, ListsTheOfflineFolderAndThePlayableCopy) {
    AppRun app("offline-dump");
    app.UseServer(nullptr);
    std::filesystem::create_directories(app.dataDir() / "Video");
    std::ofstream(app.dataDir() / "Video" / "g1s1_rocks.mp4", std::ios::binary) << "PREF0123456789";
    RunResult run = app.Run("dump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    const auto& dump = run.dumps.at(0);
    ASSERT_TRUE(dump.contains("offline")) << dump.dump();
    EXPECT_EQ(dump["offline"]["files"], (nlohmann::json{{"g1s1_rocks.mp4", 14}}));
    EXPECT_EQ(dump["offline"]["temp"], false);
    ASSERT_TRUE(dump.contains("downloads"));
    EXPECT_EQ(dump["downloads"]["active"], false);
    EXPECT_TRUE(dump["downloads"]["request"].is_null());
    EXPECT_EQ(dump["downloads"]["queue"], nlohmann::json::array());
}

}  // namespace
}  // namespace quillet::scenario
