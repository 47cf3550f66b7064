// The camera scene finding printed pages in the camera picture, through the headless app: the
// camera looks at a picture of a page (the page itself, or a generated camera view of it), the
// page recogniser finds it among the pages of the stored grade, and the page's video or choice
// follows; a picture of no registered page leads nowhere and the failure guide opens.
#include <cmath>

#include "CameraViews.h"

namespace quillet::scenario {
namespace {

using nlohmann::json;

const std::string kToCamera = "network none\npermissions grant\nwait 5\n";
// The first visit, choosing the second grade (index 1).
const std::string kFirstVisit =
    kToCamera + "tap Click_Done\nwait 1\ntap Click_Done\nwait 1\ntap Click_Done\nwait 1\ntap Click_List 1\nwait 3\n";
// A later visit, with the pages loaded.
const std::string kLaterVisit = kToCamera + "wait 2\n";

class RecognitionScenarioTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunResult first = app.Run(kFirstVisit + "dump\n");
        ASSERT_EQ(first.exitCode, 0) << first.stderrText;
        ASSERT_EQ(first.dumps.back()["settings"]["SelectGrade"], 1);
    }
    AppRun app{"recognition"};
};

TEST_F(RecognitionScenarioTest, AViewOfADirectPageIsFoundWithItsCornersAndPlaysItsVideo) {
    const std::filesystem::path shot = app.folder() / "flame_view.png";
    const frames::View view = WriteCameraView("2_g2s1_flame", HandHeldView(), shot);
    RunResult run = app.Run(kLaterVisit + "camera " + shot.string() + "\nframes 6\ndump\nwait 3\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 2u);
    const json& seen = run.dumps[0];
    ASSERT_EQ(seen["tracking"]["found"].size(), 1u) << seen["tracking"].dump();
    const json& found = seen["tracking"]["found"][0];
    EXPECT_EQ(found["name"], "2_g2s1_flame");
    ASSERT_EQ(found["corners"].size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const double dx = found["corners"][i][0].get<double>() - view.corners[i].x;
        const double dy = found["corners"][i][1].get<double>() - view.corners[i].y;
        EXPECT_LT(std::hypot(dx, dy), 10.0) << "corner " << i << ": " << found["corners"].dump();
    }
    EXPECT_EQ(seen["direct"],
              json({{"isDirectPlay", true}, {"directName", "g2s1_flame"}, {"directGrade", "2"}, {"taggingName", "2_g2s1_flame"}}));
    EXPECT_EQ(run.dumps[1]["scene"], "3_Video");
    EXPECT_EQ(run.dumps[1]["direct"]["directName"], "g2s1_flame");
    EXPECT_FALSE(LogContains(run.dumps, "no tracker data file")) << "every page of the grade has its features";
}

TEST_F(RecognitionScenarioTest, OneLuckyLookStartsNothingTheConfirmedPageDoes) {
    // The first frames are searches that have not yet won often enough in a row.
    RunResult run = app.Run(kLaterVisit + "camera " + PagePicture("2_g2s1_flame").string() + "\nframes 1\ndump\nwait 3\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 2u);
    EXPECT_EQ(run.dumps[0]["tracking"]["found"], json::array()) << run.dumps[0]["tracking"].dump();
    EXPECT_FALSE(run.dumps[0]["direct"]["isDirectPlay"]);
    EXPECT_EQ(run.dumps[1]["scene"], "3_Video");
    EXPECT_EQ(run.dumps[1]["direct"]["directName"], "g2s1_flame");
}

TEST_F(RecognitionScenarioTest, ATwoChoicePageOpensItsChoice) {
    RunResult run = app.Run(kLaterVisit + "camera " + PagePicture("2_earth2_sun2").string() + "\nwait 1\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 1u);
    const json& dump = run.dumps[0];
    EXPECT_EQ(dump["scene"], "2_Camera");
    EXPECT_EQ(TextOf(dump, "textListOne"), "지구에서 본 별의 일주 운동");
    EXPECT_EQ(TextOf(dump, "textListTwo"), "태양과 별자리의 위치 변화");
    ASSERT_EQ(dump["tracking"]["found"].size(), 1u) << dump["tracking"].dump();
    EXPECT_EQ(dump["tracking"]["found"][0]["name"], "2_earth2_sun2");
    EXPECT_TRUE(dump["tracking"]["found"][0]["tracked"]) << "followed from frame to frame once confirmed";
}

// Thirty seconds of looking at `picture` find nothing, and then the failure guide opens.
void ExpectNothingFoundThenTheFailureGuide(AppRun& app, const std::string& picture) {
    RunResult run = app.Run(kLaterVisit + "camera " + picture + "\nwait 20\ndump\nwait 10\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 2u);
    for (const json& dump : run.dumps) {
        EXPECT_EQ(dump["scene"], "2_Camera");
        EXPECT_EQ(dump["tracking"]["found"], json::array());
        EXPECT_FALSE(dump["direct"]["isDirectPlay"]);
    }
    EXPECT_TRUE(run.dumps[0]["popups"].empty());
    EXPECT_EQ(run.dumps[1]["popups"], json::array({"Popup/Popup_CamerGuide_D"}));
}

TEST_F(RecognitionScenarioTest, APageOfAnotherGradeLeadsToTheFailureGuide) {
    ExpectNothingFoundThenTheFailureGuide(app, PagePicture("1_g1s1_buoyancy").string());
}

TEST_F(RecognitionScenarioTest, APictureOfNoPageLeadsToTheFailureGuide) {
    // A printed page of another book or a photograph, seen by the camera.
    pages::Random random(7);
    const std::filesystem::path other = app.folder() / "other.png";
    ASSERT_TRUE(cv::imwrite(other.string(), frames::MakeNegative(random).frame));
    ExpectNothingFoundThenTheFailureGuide(app, other.string());
}

TEST_F(RecognitionScenarioTest, ARecognizeLineTakesOverFromTheCameraPictureUntilTheCameraIsGivenOneAgain) {
    RunResult run = app.Run(kLaterVisit + "camera " + PagePicture("1_g1s1_buoyancy").string() +
                            "\nrecognize 2_earth2_sun2\nframes 2\ndump\nrecognize none\nframes 1\ntap btnClose\nwait 1\ndump\n"
                            "camera " + PagePicture("2_earth2_sun2").string() + "\nwait 1\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 3u);
    EXPECT_EQ(run.dumps[0]["tracking"]["scripted"], json::array({"2_earth2_sun2"}));
    EXPECT_EQ(TextOf(run.dumps[0], "textListOne"), "지구에서 본 별의 일주 운동");
    EXPECT_EQ(run.dumps[1]["tracking"]["scripted"], json::array()) << "none: still scripted, seeing nothing";
    EXPECT_FALSE(HasText(run.dumps[1], "textListOne"));
    EXPECT_FALSE(run.dumps[2]["tracking"].contains("scripted")) << "the camera's picture is searched again";
    EXPECT_EQ(TextOf(run.dumps[2], "textListOne"), "지구에서 본 별의 일주 운동");
}

}  // namespace
}  // namespace quillet::scenario
