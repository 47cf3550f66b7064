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
const std::string kFirstVisit = FirstVisit(1);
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

// Where a point of the camera picture shows on the portrait screen: the landscape picture covers the
// screen, its height filling the screen's and its sides cut evenly.
cv::Point2f OnScreen(cv::Point2f inPicture, cv::Size picture, cv::Size screen) {
    const double scale = static_cast<double>(screen.height) / picture.height;
    const double cut = (picture.width * scale - screen.width) / 2;
    return {static_cast<float>(inPicture.x * scale - cut), static_cast<float>(inPicture.y * scale)};
}

TEST_F(RecognitionScenarioTest, ATiltedPageIsOutlinedAlongItsOwnEdgesOnTheScreen) {
    frames::ViewParams params;
    params.tilt = 35;
    params.tiltDirection = 50;
    params.rotation = -18;
    params.heightShare = 0.55;
    params.centred = true;  // the portrait screen shows the middle of the landscape picture
    params.blur = 0.6;
    params.noise = 2;
    const std::filesystem::path shot = app.folder() / "tilted_view.png";
    const frames::View view = WriteCameraView("2_g2s1_ohm", params, shot);
    const std::filesystem::path screenshot = app.folder() / "outlined.png";
    RunResult run = app.Run(kLaterVisit + "camera " + shot.string() + "\nframes 6\ndump\nscreenshot " +
                            screenshot.string() + "\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 1u);
    const json& tracking = run.dumps[0]["tracking"];
    ASSERT_EQ(tracking["outlines"].size(), 1u) << tracking.dump();
    EXPECT_EQ(tracking["outlines"][0]["name"], "2_g2s1_ohm");
    const json& points = tracking["outlines"][0]["points"];
    ASSERT_EQ(points.size(), 4u);

    const cv::Mat screen = cv::imread(screenshot.string(), cv::IMREAD_COLOR);
    ASSERT_FALSE(screen.empty()) << screenshot;
    ASSERT_EQ(tracking["found"].size(), 1u) << tracking.dump();
    const json& found = tracking["found"][0]["corners"];
    std::array<cv::Point2f, 4> drawn;
    for (size_t i = 0; i < 4; ++i) {
        drawn[i] = {points[i][0].get<float>(), points[i][1].get<float>()};
        // Drawn exactly where the recogniser found the corner in the picture...
        const cv::Point2f foundOnScreen =
            OnScreen({found[i][0].get<float>(), found[i][1].get<float>()}, view.frame.size(), screen.size());
        EXPECT_LT(cv::norm(drawn[i] - foundOnScreen), 1.0) << "corner " << i << ": " << points.dump();
        // ...which is where the page's corner is: within 10 picture pixels, about 28 on this screen.
        const cv::Point2f truth = OnScreen(view.corners[i], view.frame.size(), screen.size());
        ASSERT_TRUE(truth.x > 0 && truth.x < screen.cols && truth.y > 0 && truth.y < screen.rows)
            << "the view must show the whole page on the screen; corner " << i << " at " << truth;
        EXPECT_LT(cv::norm(drawn[i] - truth), 10.0 * screen.rows / view.frame.rows) << "corner " << i << ": " << points.dump();
    }

    // The line in the picture: the outline's colour all along the page's sides, none a band's width
    // inside or outside them (where the bounding box of a turned page would have been drawn).
    const cv::Vec3b line(0xa0, 0xf3, 0x7c);  // BGR
    auto isLine = [&](cv::Point2f at) {
        const int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
        if (x < 0 || y < 0 || x >= screen.cols || y >= screen.rows) return false;
        const cv::Vec3b pixel = screen.at<cv::Vec3b>(y, x);
        for (int c = 0; c < 3; ++c)
            if (std::abs(pixel[c] - line[c]) > 8) return false;
        return true;
    };
    int onEdge = 0, offEdge = 0, samples = 0;
    for (size_t i = 0; i < 4; ++i) {
        const cv::Point2f from = drawn[i], to = drawn[(i + 1) % 4];
        const cv::Point2f along = to - from;
        const cv::Point2f normal = cv::Point2f(-along.y, along.x) / static_cast<float>(cv::norm(along));
        for (int step = 0; step <= 20; ++step) {
            const cv::Point2f at = from + along * (step / 20.f);
            ++samples;
            onEdge += isLine(at);
            // (Off a corner along one side's normal lies the next side.)
            if (step >= 2 && step <= 18) offEdge += isLine(at + normal * 25.f) + isLine(at - normal * 25.f);
        }
    }
    // The bars and buttons over the camera picture hide a few of the samples.
    EXPECT_GE(onEdge, samples * 9 / 10) << "of " << samples << " points on the page's sides";
    EXPECT_EQ(offEdge, 0) << "line colour 25 px off the page's sides";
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

TEST_F(RecognitionScenarioTest, ACameraThatLooksAtNothingHasNoRecognizerUntilItIsGivenAPicture) {
    const std::string page = PagePicture("2_earth2_sun2").string();
    RunResult run = app.Run(kLaterVisit + "camera " + page + "\nwait 1\ndump\ncamera none\nframes 2\ndump\nwait 2\ndump\n" +
                            "camera " + page + "\nwait 1\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 4u);
    EXPECT_EQ(run.dumps[0]["tracking"]["recognizer"], "pictures");
    EXPECT_EQ(run.dumps[0]["tracking"]["found"].size(), 1u) << run.dumps[0]["tracking"].dump();
    for (size_t i : {1u, 2u}) {
        const json& tracking = run.dumps[i]["tracking"];
        EXPECT_EQ(tracking["recognizer"], "none") << "dump " << i;
        EXPECT_EQ(tracking["found"], json::array()) << "nothing found before is handed out again; dump " << i;
        EXPECT_EQ(tracking["shown"], json::array()) << "dump " << i;
        EXPECT_EQ(run.dumps[i]["camera"]["source"], "dark");
    }
    EXPECT_EQ(run.dumps[3]["tracking"]["recognizer"], "pictures");
    ASSERT_EQ(run.dumps[3]["tracking"]["found"].size(), 1u) << run.dumps[3]["tracking"].dump();
    EXPECT_EQ(run.dumps[3]["tracking"]["found"][0]["name"], "2_earth2_sun2");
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

// 1_dolls1 has the same apparatus diagram in the same place as the registered 2_silver: the
// recogniser knows the whole book, so the page in view is seen as itself, which is not
// registered, and not as its registered look-alike.
TEST_F(RecognitionScenarioTest, APageOfAnotherGradeSharingAFigureIsNotTakenForARegisteredPage) {
    const std::filesystem::path view = app.folder() / "dolls1.png";
    WriteCameraView("1_dolls1", HandHeldView(), view);
    ExpectNothingFoundThenTheFailureGuide(app, view.string());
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
