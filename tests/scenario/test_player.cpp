// The headless app in the video scene: the player in a dump, and the simulated phone's
// orientation as a script sets it.
#include <string>

#include "Scenario.h"

namespace quillet::scenario {
namespace {

TEST(PlayerScenario, TheIdlePlayerIsInTheDumpAndEveryOrientationWordIsTaken) {
    AppRun app("player-idle");
    app.UseServer(nullptr);
    RunResult run = app.Run(R"(frames 2
dump
orientation landscape-left
orientation landscape-right
orientation portrait-upside-down
orientation face-up
orientation face-down
orientation portrait
frames 40
dump
)",
                            {"--scene", "3_Video"});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 2u);
    for (const nlohmann::json& dump : run.dumps) {
        EXPECT_EQ(dump.at("scene"), "3_Video");
        const nlohmann::json& player = dump.at("player");
        ASSERT_TRUE(player.is_object()) << dump.dump();
        EXPECT_EQ(player.at("source"), "");
        EXPECT_EQ(player.at("prepared"), false);
        EXPECT_EQ(player.at("playing"), false);
        EXPECT_EQ(player.at("time"), 0.0);
        EXPECT_EQ(player.at("length"), 0.0);
        EXPECT_EQ(player.at("fullscreen"), false);
        EXPECT_EQ(player.at("overlay"), false);
    }
    EXPECT_TRUE(LogContains(run.dumps, "SetVideoPlayer"));
}

TEST(PlayerScenario, OutsideTheVideoSceneThereIsNoPlayerAndAnUnknownOrientationStopsTheScript) {
    AppRun app("player-none");
    app.UseServer(nullptr);
    RunResult run = app.Run("frames 2\ndump\n", {"--scene", "1_Title"});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 1u);
    EXPECT_TRUE(run.dumps[0].at("player").is_null());

    RunResult bad = app.Run("frames 1\norientation sideways\ndump\n", {"--scene", "3_Video"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.stderrText.find("script.txt:2:"), std::string::npos) << bad.stderrText;
    EXPECT_NE(bad.stderrText.find("landscape-left"), std::string::npos) << "names the words it takes";
    EXPECT_TRUE(bad.dumps.empty());
}

}  // namespace
}  // namespace quillet::scenario
