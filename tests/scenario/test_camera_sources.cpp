// What the camera looks at, through the headless app: a video file, the virtual desk, and
// files that are neither a picture nor a video (a broken video, a FIFO), which stop the script
// at their line without hanging the app.
#include <sys/stat.h>

#include <fstream>

#include "Scenario.h"

namespace quillet::scenario {
namespace {

using nlohmann::json;

const std::string kToCamera = "network none\npermissions grant\nwait 5\n";
const std::string kFirstVisit = FirstVisit(0);
const std::string kLaterVisit = kToCamera + "wait 2\n";

class CameraSourceScenarioTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunResult first = app.Run(kFirstVisit + "dump\n");
        ASSERT_EQ(first.exitCode, 0) << first.stderrText;
    }
    std::filesystem::path MakeVideo(const std::string& name, double seconds) {
        const std::filesystem::path path = app.folder() / name;
        const std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=30 -t " +
                                    std::to_string(seconds) + " -pix_fmt yuv420p " + path.string() + " </dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return path;
    }
    AppRun app{"sources"};
};

TEST_F(CameraSourceScenarioTest, AVideoFileFeedsTheCameraAndTheDumpNamesItWithItsFrameRate) {
    const std::filesystem::path video = MakeVideo("clip.mp4", 2.0);
    RunResult run = app.Run(kLaterVisit + "camera " + video.string() + "\nframes 2\ndump\npinch 100 300\nframes 2\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 2u);
    const json& camera = run.dumps[0]["camera"];
    EXPECT_EQ(camera["source"], "video:" + video.string());
    EXPECT_TRUE(camera["running"]);
    EXPECT_GE(camera["fps"].get<int>(), 1) << "frames delivered in the last second";
    EXPECT_GT(run.dumps[1]["camera"]["zoom"].get<double>(), 0.0) << "the digital zoom works on a video too";
    EXPECT_TRUE(LogContains(run.dumps, "camera: playing video file " + video.string()));
}

TEST_F(CameraSourceScenarioTest, TheCameraOptionChoosesTheSourceBeforeAnySceneAndRefusesWhatIsNone) {
    const std::filesystem::path video = MakeVideo("start.mp4", 1.0);
    RunResult run = app.Run(kLaterVisit + "dump\n", {"--camera", video.string()});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 1u);
    EXPECT_EQ(run.dumps[0]["camera"]["source"], "video:" + video.string());
    EXPECT_TRUE(run.dumps[0]["camera"]["running"]);
    const std::filesystem::path text = app.folder() / "notes.txt";
    std::ofstream(text) << "no picture";
    RunResult refused = app.Run(kLaterVisit + "dump\n", {"--camera", text.string()});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.dumps.empty());
    EXPECT_NE(refused.stderrText.find("--camera: cannot read picture " + text.string()), std::string::npos)
        << refused.stderrText;
}

TEST_F(CameraSourceScenarioTest, TheVirtualDeskShowsAPageAndDeliversFrames) {
    RunResult run = app.Run(kLaterVisit + "camera desk\nwait 1\ndump\ncamera none\nframes 2\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 2u);
    const json& camera = run.dumps[0]["camera"];
    EXPECT_EQ(camera["source"], "desk");
    EXPECT_GE(camera["fps"].get<int>(), 1);
    ASSERT_TRUE(camera.contains("desk"));
    EXPECT_NE(camera["desk"]["page"].get<std::string>().find(".png"), std::string::npos) << camera.dump();
    EXPECT_NEAR(camera["desk"]["distance"].get<double>(), 1.8, 1e-6);
    EXPECT_EQ(camera["desk"]["tilt_x"], 20.0) << "the page leans back as on a desk";
    EXPECT_EQ(run.dumps[1]["camera"]["source"], "dark");
    EXPECT_FALSE(run.dumps[1]["camera"].contains("desk"));
}

TEST_F(CameraSourceScenarioTest, PicturesOfOnePixelAnd8000x6000AreShown) {
    std::string script = kLaterVisit;
    std::vector<std::filesystem::path> pictures;
    // ffmpeg's colour source makes no picture below 2x2: the small one is scaled down.
    for (const char* size : {"1:1", "8000:6000"}) {
        std::string name = size;
        name[name.find(':')] = 'x';
        const std::filesystem::path path = app.folder() / (name + ".png");
        const std::string command = std::string("ffmpeg -loglevel error -y -f lavfi -i color=c=gray:s=2x2 -vf scale=") + size +
                                    " -pix_fmt rgb24 -frames:v 1 " + path.string() + " </dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        pictures.push_back(path);
        script += "camera " + path.string() + "\nframes 2\ndump\n";
    }
    RunResult run = app.Run(script + "camera none\nframes 2\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 3u);
    EXPECT_EQ(run.dumps[0]["camera"]["source"], "picture:" + pictures[0].string());
    EXPECT_EQ(run.dumps[1]["camera"]["source"], "picture:" + pictures[1].string());
    EXPECT_EQ(run.dumps[2]["camera"]["source"], "dark");
    EXPECT_TRUE(run.dumps[2]["camera"]["running"]);
}

TEST_F(CameraSourceScenarioTest, NeitherPictureNorVideoStopsTheScriptAtItsLineWithoutHanging) {
    const std::filesystem::path video = MakeVideo("whole.mp4", 1.0);
    std::ifstream in(video, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const std::filesystem::path broken = app.folder() / "broken.mp4";
    std::ofstream(broken, std::ios::binary) << bytes.substr(0, 500);
    const std::filesystem::path fifo = app.folder() / "fifo.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::filesystem::path path;
        std::string says;
    };
    for (const Case& c : {Case{broken, "video " + broken.string()},
                          Case{fifo, "cannot read picture " + fifo.string()},
                          Case{"/dev/null", "cannot open capture device /dev/null"},
                          Case{"/dev/video93", "no capture device /dev/video93"}}) {
        RunResult failed = app.Run(kLaterVisit + "camera " + c.path.string() + "\ndump\n");
        EXPECT_EQ(failed.exitCode, 1) << c.path;
        EXPECT_TRUE(failed.dumps.empty()) << c.path;
        EXPECT_NE(failed.stderrText.find(c.says), std::string::npos) << failed.stderrText;
        EXPECT_NE(failed.stderrText.find(":5:"), std::string::npos) << "names the line: " << failed.stderrText;
    }
}

}  // namespace
}  // namespace quillet::scenario
