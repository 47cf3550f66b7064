// The headless app in the video scene: a recognised single-video page plays its video streamed
// from the content server (and from nginx serving the same folder), time moving with the
// script's clock; the player in a dump; the simulated phone's orientation as a script sets it.
#include <unistd.h>

#include <string>

#include "Scenario.h"
#include "platform/Files.h"
#include "tests/support/NginxServer.h"

namespace quillet::scenario {
namespace {

using nlohmann::json;

// The test parameter: which server the video is streamed from. The content server runs in both
// cases, as nginx serves its root folder.
enum class Serving { ContentServer, Nginx };

class PlayerScenarioTest : public ::testing::Test {
protected:
    // The content server is stopped before its root is deleted, so it is not left serving files
    // that vanish under it.
    void TearDown() override {
        server.Stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // The process id keeps parallel runs apart and the test name keeps tests of one process apart.
    // A parameterised test's name contains a slash, as in ".../Nginx", so its folder lies one
    // level deeper.
    std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                   ("quillet-player-" + std::to_string(::getpid()) + "-" +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ContentServer server;
    testing::NginxServer nginx;
};

// Adds the parameter to the shared fixture, so the tests that need no choice of server stay plain
// TEST_F.
class DirectPagePlaysTest : public PlayerScenarioTest, public ::testing::WithParamInterface<Serving> {};

TEST_P(DirectPagePlaysTest, ARecognisedPageStreamsItsVideoAndTimeMovesWithTheClock) {
    std::string error;
    ASSERT_TRUE(server.Start(folder / "root", {}, &error)) << error;
    AppRun app(std::string("player-direct-") + (GetParam() == Serving::Nginx ? "nginx" : "server"));
    app.UseServer(&server);
    // nginx can start only after the content server, whose root it serves. Just the content_http
    // address is replaced, after UseServer has set up the rest.
    if (GetParam() == Serving::Nginx) {
        ASSERT_TRUE(nginx.Start(server.root(), folder / "nginx"));
        app.SetConfig("content_http", "http://127.0.0.1:" + std::to_string(nginx.port()));
    }
    // The first visit: the guide to its end, grade 2 chosen.
    RunResult first = app.Run(FirstVisit(1));
    ASSERT_EQ(first.exitCode, 0) << first.stderrText;

    // The second run uses the same AppRun and builds on the finished first visit. Wi-Fi comes on
    // just before the page is recognised, and recognition ends after two frames, so playback has
    // to carry on without the page in view.
    RunResult run = app.Run(R"(network none
permissions grant
wait 7
network wifi
recognize 2_g2s1_flame
frames 2
recognize none
wait 3
dump
wait 2
dump
)");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 2u);
    const json& playing = run.dumps[0];
    EXPECT_EQ(playing["scene"], "3_Video");
    const json& player = playing["player"];
    // Outside the video scene the player is null in the dump, so this guards the field lookups
    // that follow.
    ASSERT_TRUE(player.is_object()) << playing.dump();
    EXPECT_NE(player["source"].get<std::string>().find("/appData/quillet_tolvane/video/g2s1_flame.mp4"),
              std::string::npos)
        << player["source"];
    EXPECT_EQ(player["prepared"], true);
    EXPECT_EQ(player["playing"], true);
    EXPECT_GT(player["length"].get<double>(), 3.0);
    EXPECT_GT(player["time"].get<double>(), 0.0);
    const double later = run.dumps[1]["player"]["time"].get<double>();
    // Playback cannot pass the end of the video. With length 10 and time 3 the expected step is
    // 2.0; with length 4 and time 3 only the remaining 1.0 is expected.
    EXPECT_NEAR(later - player["time"].get<double>(), std::min(2.0, player["length"].get<double>() - player["time"].get<double>()),
                0.02)
        << "two seconds of the script's clock";
    // Taken from the later dump, and counted rather than merely found, so an event logged twice
    // fails as well.
    const std::vector<std::string> events = Events(run.dumps[1]);
    for (const char* event : {"Mk_2_g2s1_flame", "Network_play_wifi", "Play_g2s1_flame"})
        EXPECT_EQ(std::count(events.begin(), events.end(), event), 1) << event;
    EXPECT_TRUE(LogContains(run.dumps, "video player finished preparing"));
    EXPECT_FALSE(LogContains(run.dumps, "video player error"));
    EXPECT_TRUE(run.dumps[1]["popups"].empty()) << run.dumps[1]["popups"];
    // The player would look the same whichever server answered; only the access log shows that
    // nginx did. A log that cannot be read becomes an empty string and fails the search.
    if (GetParam() == Serving::Nginx) {
        const std::string access = platform::ReadFile(folder / "nginx" / "access.log").value_or("");
        EXPECT_NE(access.find("g2s1_flame.mp4"), std::string::npos) << "streamed from nginx";
    }
}

TEST_F(PlayerScenarioTest, TheSeekBarMovesPlaybackAndTheBackKeyLeavesFullScreenThenThePlayer) {
    std::string error;
    ASSERT_TRUE(server.Start(folder / "root", {}, &error)) << error;
    AppRun app("player-controls");
    app.UseServer(&server);
    RunResult first = app.Run(FirstVisit(1));
    ASSERT_EQ(first.exitCode, 0) << first.stderrText;
    // The seek bar runs from x 140 to 520 at y 487 of the reference screen: a tap at 3/4 of it.
    RunResult run = app.Run(R"(network none
permissions grant
wait 7
network wifi
recognize 2_g2s1_flame
frames 2
recognize none
wait 3
tap SetUI
wait 0.5
touch 425 487
frames 1
dump
tap Click_FullScreen
wait 0.5
dump
back
wait 0.5
dump
back
wait 0.5
dump
)");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    // The dumps follow the script: after the seek, in full screen, after the first back key, after
    // the second.
    ASSERT_EQ(run.dumps.size(), 4u);
    const json& sought = run.dumps[0]["player"];
    const double length = sought["length"].get<double>();
    // The touch at x 425 is (425 - 140) / (520 - 140) = 285 / 380 = 0.75 of the bar. The tolerance
    // scales with the video: at 10 s long, 7.2 to 7.8 s passes.
    EXPECT_NEAR(sought["time"].get<double>(), length * 0.75, length * 0.03) << "where the bar was let go";
    EXPECT_EQ(sought["playing"], true) << "and playing";
    EXPECT_TRUE(LogContains(run.dumps, "video player finished seeking"));
    bool pauseLogged = false;
    // The trailing underscore matters: it leaves out the plain "Play_g2s1_flame" event of the
    // start and matches only names that carry something after it.
    for (const std::string& event : Events(run.dumps[0]))
        pauseLogged = pauseLogged || (event.rfind("Play_g2s1_flame_", 0) == 0);
    EXPECT_TRUE(pauseLogged) << "the press logs the pause event";
    EXPECT_EQ(run.dumps[1]["player"]["fullscreen"], true);
    EXPECT_EQ(run.dumps[2]["player"]["fullscreen"], false) << "the back key leaves full screen";
    EXPECT_EQ(run.dumps[2]["player"]["playing"], true) << "and stays in the player";
    // An empty source together with prepared false is the idle state of the player; the scene
    // itself must not change.
    EXPECT_EQ(run.dumps[3]["player"]["source"], "") << "a second back key leaves the player";
    EXPECT_EQ(run.dumps[3]["player"]["prepared"], false);
    EXPECT_EQ(run.dumps[3]["scene"], "3_Video");
    EXPECT_EQ(run.dumps[3]["videolist"]["panel"], true) << "the list shows again";
}

TEST_F(PlayerScenarioTest, OnMobileDataTheFirstVideoOfTheRunWaitsForTheWarningAndTheNextPlaysAtOnce) {
    std::string error;
    ASSERT_TRUE(server.Start(folder / "root", {}, &error)) << error;
    AppRun app("player-data");
    app.UseServer(&server);
    RunResult first = app.Run(FirstVisit(1));
    ASSERT_EQ(first.exitCode, 0) << first.stderrText;
    // The three dumps show the first video held by the warning, the same video after Click_Done,
    // and a second one picked from the list after the back key.
    RunResult run = app.Run(R"(network none
permissions grant
wait 7
network data
recognize 2_g2s1_flame
frames 2
recognize none
wait 3
dump
tap Click_Done
wait 1
dump
back
wait 1
tap silver
wait 0.5
tap Click_Play
wait 2
dump
)");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 3u);
    const json& held = run.dumps[0];
    EXPECT_EQ(held["popups"], json::array({"Popup/Popup_WiFi"}));
    // Preparing is not held up by the warning, only playing is, so the time must be exactly zero.
    EXPECT_EQ(held["player"]["prepared"], true);
    EXPECT_EQ(held["player"]["playing"], false) << "held by the warning";
    EXPECT_EQ(held["player"]["time"], 0.0);
    const json& confirmed = run.dumps[1];
    EXPECT_TRUE(confirmed["popups"].empty());
    EXPECT_EQ(confirmed["player"]["playing"], true);
    const json& next = run.dumps[2];
    EXPECT_TRUE(next["popups"].empty()) << "no second warning in the run";
    EXPECT_NE(next["player"]["source"].get<std::string>().find("silver.mp4"), std::string::npos) << next["player"];
    EXPECT_EQ(next["player"]["playing"], true);
    const std::vector<std::string> events = Events(next);
    // The network event is counted once for each of the two videos, while each Play event appears
    // once under its own video's name. Holding the first video must therefore not log its start a
    // second time on confirmation.
    EXPECT_EQ(std::count(events.begin(), events.end(), "Network_play_data"), 2);
    EXPECT_EQ(std::count(events.begin(), events.end(), "Play_g2s1_flame"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "Play_silver"), 1);
}

INSTANTIATE_TEST_SUITE_P(Servers, DirectPagePlaysTest, ::testing::Values(Serving::ContentServer, Serving::Nginx),
                         [](const ::testing::TestParamInfo<Serving>& info) {
                             // The returned text becomes part of the test name, so it must be
                             // unique and free of spaces and punctuation.
                             return info.param == Serving::Nginx ? "Nginx" : "ContentServer";
                         });

// Runs without a server and enters the video scene directly. An unknown orientation word ends a
// script with exit code 2, so exit code 0 shows that all six were accepted.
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
    // The same values are expected before and after the turns: with no video loaded, changing the
    // orientation must neither start the player nor put it in full screen.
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
    // Null here, as opposed to the object with empty values that an idle player gives in the video
    // scene.
    EXPECT_TRUE(run.dumps[0].at("player").is_null());

    // The bad word stands on the script's second line, which the message must report as
    // "script.txt:2:". The dump on the third line is never reached, hence no dumps.
    RunResult bad = app.Run("frames 1\norientation sideways\ndump\n", {"--scene", "3_Video"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.stderrText.find("script.txt:2:"), std::string::npos) << bad.stderrText;
    EXPECT_NE(bad.stderrText.find("landscape-left"), std::string::npos) << "names the words it takes";
    EXPECT_TRUE(bad.dumps.empty());
}

}  // namespace
}  // namespace quillet::scenario
