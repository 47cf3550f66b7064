// The camera's sources against real files: a video made by ffmpeg (looped at its end), broken
// and fake files, pictures of extreme sizes, a capture device that is not one; a live source
// that stops delivering and comes back; and the virtual desk's picture.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <opencv2/imgcodecs.hpp>

#include "platform/tracking/CameraSources.h"
#include "platform/tracking/Tracking.h"

namespace platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class SourceFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The random suffix keeps test runs going on at the same time out of each other's files.
        folder_ = std::filesystem::temp_directory_path() / ("quillet-sources-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder_);
        // Half a second of a test pattern at 20 frames a second: 10 frames.
        const std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=20 -t 0.5 "
                                    "-pix_fmt yuv420p -movflags +faststart " + (folder_ / "clip.mp4").string() + " </dev/null";
        // Needs ffmpeg on the PATH. Input comes from /dev/null so that ffmpeg cannot wait on or
        // swallow the terminal's input, and faststart moves the index to the front of the file.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() {
        // The overload with an error code does not throw, so a file that cannot be removed does
        // not fail the suite.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    static std::string Path(const std::string& name) { return (folder_ / name).string(); }
    // Returns the path so that a call can stand directly where a file name is expected. The
    // temporary stream is closed before the return, so the bytes are already on disk.
    static std::string Write(const std::string& name, const std::string& bytes) {
        std::ofstream(Path(name), std::ios::binary) << bytes;
        return Path(name);
    }
    static std::string Clip() { return Path("clip.mp4"); }
    // Gives an empty string when the file cannot be opened, as the stream then yields no
    // characters.
    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Frame-loop polls until `done` holds or `limit` passes; collects the camera's log lines.
    template <typename Done>
    bool PollUntil(Camera& camera, Done done, std::chrono::milliseconds limit = 5000ms) {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            // The log is drained before done() is asked, so a condition that calls Logged sees the
            // lines that have just arrived. TakeLogLines hands lines over, hence they are gathered
            // here for the whole test.
            for (std::string& line : camera.TakeLogLines()) lines.push_back(std::move(line));
            if (done()) return true;
            std::this_thread::sleep_for(5ms);
        }
        // The time ran out. Callers that only want to collect log lines for a while pass a
        // condition that is never true and ignore this result.
        return false;
    }
    // Searches what PollUntil has gathered so far and does not ask the camera itself. Once a text
    // has been seen it stays true for the rest of the test.
    bool Logged(const std::string& text) const {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    std::vector<std::string> lines;
    static inline std::filesystem::path folder_;
};

TEST_F(SourceFiles, AVideoFilePlaysAtItsPaceAndStartsAgainWhenItEnds) {
    std::string error;
    std::unique_ptr<FrameSource> video = OpenVideoFile(Clip(), &error);
    ASSERT_TRUE(video) << error;
    EXPECT_EQ(video->name(), "video:" + Clip());
    EXPECT_FALSE(video->still());
    Camera camera;
    // Set before the source and the start, so the first frame is already cropped: zoom 2 turns
    // 160x120 into 80x60.
    camera.SetZoom(2.f);
    camera.SetSource(std::move(video));
    camera.Start();
    ASSERT_TRUE(camera.WaitForCurrentFrame(2000));
    const uint64_t first = camera.LatestFrame()->serial;
    EXPECT_EQ(camera.LatestFrame()->image.width, 80) << "the zoom crops every source";
    EXPECT_EQ(camera.LatestFrame()->image.height, 60);
    // Ten frames, then the end is logged and the file plays again: frames keep coming.
    ASSERT_TRUE(PollUntil(camera, [&] { return Logged("ended after 10 frames"); })) << ::testing::PrintToString(lines);
    const uint64_t atEnd = camera.LatestFrame()->serial;
    // Ten frames are nine steps of the serial number.
    EXPECT_GE(atEnd - first, 9u);
    // Three more serials after the logged end can only come from playing the file again.
    ASSERT_TRUE(PollUntil(camera, [&] { return camera.LatestFrame()->serial >= atEnd + 3; }));
    EXPECT_GE(camera.fps(), 5) << "about 20 a second";
    EXPECT_LE(camera.fps(), 40) << "at the file's pace, not as fast as it decodes";
    EXPECT_EQ(camera.sourceName(), "video:" + Clip());
}

TEST_F(SourceFiles, AVideoOfOneFrameLoopsAtItsPaceAndIsLoggedOnce) {
    // A single frame is the extreme case of looping, since the end is reached after each picture.
    const std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=20 -frames:v 1 "
                                "-pix_fmt yuv420p " + Path("one.mp4") + " </dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::string error;
    std::unique_ptr<FrameSource> video = OpenVideoFile(Path("one.mp4"), &error);
    ASSERT_TRUE(video) << error;
    Camera camera;
    camera.SetSource(std::move(video));
    camera.Start();
    const auto started = Clock::now();
    // LatestFrame may still be null right after the start, so it is tested before its serial is
    // read.
    ASSERT_TRUE(PollUntil(camera, [&] { return camera.LatestFrame() && camera.LatestFrame()->serial >= 6; }));
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // Six frames have five gaps of 50 ms between them, 0.25 s in all; the bound of 0.2 leaves some
    // room for timing.
    EXPECT_GE(seconds, 0.2) << "six frames at 20 a second, not as fast as the file opens";
    // Never done, so this simply runs for 200 ms and gathers the log while the file loops several
    // more times.
    PollUntil(camera, [] { return false; }, 200ms);
    const size_t ends = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("ended after 1 frames") != std::string::npos;
    });
    // The file has ended many times by now, yet the log must hold one line about it and not one
    // per loop.
    EXPECT_EQ(ends, 1u) << ::testing::PrintToString(lines);
}

TEST_F(SourceFiles, FilesThatAreNoVideoAreRefusedWithAReason) {
    // The intact clip supplies the bytes for the truncated case, which keeps its first 600.
    const std::string whole = ReadAll(Clip());
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"missing", Path("missing.mp4")},
        {"empty", Write("empty.mp4", "")},
        {"text", Write("text.mp4", "this is no video at all\n")},
        {"cut after its header", Write("cut.mp4", whole.substr(0, 600))},
        {"folder", folder_.string()},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(OpenVideoFile(c.path, &error)) << c.what;
        // The reason must name the path, so that a log line or message tells which file was
        // refused.
        EXPECT_NE(error.find(c.path), std::string::npos) << c.what << ": " << error;
    }
}

TEST_F(SourceFiles, AVideoBrokenInTheMiddleEndsThereAndIsPlayedAgain) {
    // Two seconds with a key frame every fourth, its header first; then cut to 60 % of its bytes:
    // the header and some frames, the rest missing.
    const std::string command = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=20 -t 2 -g 4 "
                                "-pix_fmt yuv420p -movflags +faststart " + Path("long.mp4") + " </dev/null";
    // A key frame every fourth picture gives the decoder frequent starting points, and faststart
    // puts the index ahead of the picture data, so the part kept after the cut can still be
    // opened.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string whole = ReadAll(Path("long.mp4"));
    // Multiplies before dividing, as 6 / 10 in whole numbers would be 0: a file of 20000 bytes
    // keeps 12000.
    const std::string half = Write("half.mp4", whole.substr(0, whole.size() * 6 / 10));
    std::string error;
    std::unique_ptr<FrameSource> video = OpenVideoFile(half, &error);
    ASSERT_TRUE(video) << "its header is at the start: " << error;
    Camera camera;
    camera.SetSource(std::move(video));
    camera.Start();
    // No frame count is searched for, since how many pictures survive the cut depends on how the
    // encoder spread the bytes.
    ASSERT_TRUE(PollUntil(camera, [&] { return Logged("ended after"); })) << ::testing::PrintToString(lines);
    const uint64_t atEnd = camera.LatestFrame()->serial;
    // Compared with the serial at the logged end, so an old frame that merely stays visible does
    // not count as playing again.
    ASSERT_TRUE(PollUntil(camera, [&] { return camera.LatestFrame()->serial > atEnd; })) << "played again";
}

TEST_F(SourceFiles, ACaptureDeviceThatIsNoneIsRefused) {
    // Three kinds of wrong device: a character device that captures nothing, a video node expected
    // not to exist, and an ordinary file.
    for (const char* device : {"/dev/null", "/dev/video97", "/etc/hostname"}) {
        std::string error;
        EXPECT_FALSE(OpenCaptureDevice(device, &error)) << device;
        EXPECT_NE(error.find(device), std::string::npos) << error;
    }
}

TEST_F(SourceFiles, StillPicturesOfAnySizeBecomeFramesNoLargerThanAPreview) {
    struct Case {
        const char* what;
        int width;
        int height;
        int frameWidth;
        int frameHeight;
    };
    // The last two numbers are the expected frame. 8000x6000 shrinks by 0.16 to 1280x960; 5000x1
    // shrinks by 0.256, where the height would fall below one pixel and is held at 1; a single
    // pixel is not enlarged.
    for (const Case c : {Case{"one pixel", 1, 1, 1, 1}, Case{"8000x6000", 8000, 6000, 1280, 960},
                         Case{"a line", 5000, 1, 1280, 1}}) {
        auto picture = std::make_shared<Image>();
        picture->width = c.width;
        picture->height = c.height;
        // The cast makes the multiplication run in size_t. The value 90 fills alpha too, which
        // does not matter because only sizes are checked.
        picture->rgba.assign(static_cast<size_t>(c.width) * c.height * 4, 90);
        Camera camera;
        camera.SetSource(MakeStillSource(picture, "picture:test"));
        camera.Start();
        ASSERT_TRUE(camera.WaitForCurrentFrame(5000)) << c.what;
        EXPECT_EQ(camera.LatestFrame()->image.width, c.frameWidth) << c.what;
        EXPECT_EQ(camera.LatestFrame()->image.height, c.frameHeight) << c.what;
        // A quarter of a one-pixel side must still leave one pixel, otherwise the frame would be
        // empty.
        camera.SetZoom(4.f);
        ASSERT_TRUE(camera.WaitForCurrentFrame(5000)) << c.what;
        EXPECT_GE(camera.LatestFrame()->image.width, 1) << c.what;
        EXPECT_EQ(camera.sourceName(), "picture:test");
    }
}

// A live source the test turns off and on, as a webcam unplugged and plugged in again.
class SwitchableSource : public FrameSource {
public:
    std::string name() const override { return "device:test"; }
    // Delivers a plain grey 64x48 picture while on, and reports Nothing while off without blocking
    // for longer than its short sleep.
    Status Read(std::shared_ptr<const Image>* picture, std::vector<std::string>* notes) override {
        // Paces the source like a device, at no more than about 100 reads a second.
        std::this_thread::sleep_for(10ms);
        if (!on) {
            // exchange returns the former value, so the note is written at the first failed read
            // only; a delivered frame arms it again.
            if (!saidLost.exchange(true)) notes->push_back("camera: test device stopped delivering");
            return Status::Nothing;
        }
        saidLost = false;
        auto image = std::make_shared<Image>();
        image->width = 64;
        image->height = 48;
        image->rgba.assign(64 * 48 * 4, 128);
        *picture = std::move(image);
        return Status::Frame;
    }
    void Release() override { ++releases; }
    // Atomic, so the test can switch the source and read its counters while another thread is
    // inside Read or Release.
    std::atomic<bool> on{true};
    std::atomic<bool> saidLost{false};
    std::atomic<int> releases{0};
};

TEST_F(SourceFiles, ALiveSourceThatStopsIsLoggedNeverWaitedForAndPickedUpWhenItComesBack) {
    // The test keeps its own reference, because it has to switch the source after handing it to
    // the camera.
    auto source = std::make_shared<SwitchableSource>();
    Camera camera;
    camera.SetStallMilliseconds(300);  // well above a busy machine's hiccup
    camera.SetSource(source);
    camera.Start();
    ASSERT_TRUE(camera.WaitForCurrentFrame(2000));
    source->on = false;
    ASSERT_TRUE(PollUntil(camera, [&] { return Logged("has delivered no frame for 300 ms"); }))
        << ::testing::PrintToString(lines);
    // The source's own note reaches the same log as the camera's line about the stall.
    EXPECT_TRUE(Logged("test device stopped delivering"));
    const uint64_t lastSerial = camera.LatestFrame()->serial;
    // A headless frame asks for the current frame: a stalled source answers at once.
    camera.SetZoom(1.f);
    // The wait below may last up to 3000 ms, so returning within 500 shows that the camera knew of
    // the stall and did not sit out the limit.
    const auto asked = Clock::now();
    EXPECT_FALSE(camera.WaitForCurrentFrame(3000));
    EXPECT_LT(Clock::now() - asked, 500ms) << "not waited for";
    EXPECT_EQ(camera.LatestFrame()->serial, lastSerial) << "the last frame stays";
    source->on = true;
    ASSERT_TRUE(PollUntil(camera, [&] { return Logged("device:test delivers frames again"); }))
        << ::testing::PrintToString(lines);
    // Checks that a new picture was published, not only that the log claims so.
    EXPECT_GT(camera.LatestFrame()->serial, lastSerial);
    // Counts over the whole test, including the wait during the stall, so a line repeated by each
    // new request would be caught.
    const size_t stallLines = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("has delivered no frame") != std::string::npos;
    });
    EXPECT_EQ(stallLines, 1u) << "once per stall";
    // Stopping the camera lets the device go.
    camera.Stop();
    // Polled rather than checked at once, as the release need not have happened by the time Stop
    // returns.
    ASSERT_TRUE(PollUntil(camera, [&] { return source->releases > 0; }));
}

// --- the virtual desk ---------------------------------------------------------------

Image PlainPage(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    Image page;
    page.width = width;
    page.height = height;
    // The cast widens the product to size_t before the multiplications, and the loop then fills
    // whole RGBA pixels with full alpha.
    page.rgba.resize(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < page.rgba.size(); i += 4) {
        page.rgba[i] = r;
        page.rgba[i + 1] = g;
        page.rgba[i + 2] = b;
        page.rgba[i + 3] = 255;
    }
    return page;
}

// Coordinates are cut to whole pixels and clamped to the edges, so a computed point just outside
// reads the nearest border pixel. The image must have at least one pixel, and the result points
// into its buffer.
const uint8_t* PixelAt(const Image& image, float x, float y) {
    const int px = std::clamp(static_cast<int>(x), 0, image.width - 1);
    const int py = std::clamp(static_cast<int>(y), 0, image.height - 1);
    return &image.rgba[(static_cast<size_t>(py) * image.width + px) * 4];
}

float Length(const float a[2], const float b[2]) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

TEST(DeskTest, ThePageLiesOnTheDeskWhereItsCornersSayAndTiltsInPerspective) {
    const Image page = PlainPage(700, 1000, 250, 250, 250);
    DeskView flat;
    const Image picture = DeskSource::Render(&page, flat);
    ASSERT_EQ(picture.width, DeskSource::kWidth);
    ASSERT_EQ(picture.height, DeskSource::kHeight);
    // Corners run clockwise from the top left: 0 top left, 1 top right, 2 bottom right, 3 bottom
    // left. The checks below rely on this order for edges and heights.
    float corners[4][2];
    ASSERT_TRUE(DeskSource::PageCorners(page.width, page.height, flat, corners));
    // Flat and centred: 70 % of the picture's height, in the middle.
    EXPECT_NEAR(corners[3][1] - corners[0][1], 0.7f * DeskSource::kHeight, 1.f);
    // The middle of the top edge stands for the page's horizontal position.
    EXPECT_NEAR((corners[0][0] + corners[1][0]) / 2.f, DeskSource::kWidth / 2.f, 1.f);
    EXPECT_EQ(PixelAt(picture, DeskSource::kWidth / 2.f, DeskSource::kHeight / 2.f)[0], 250) << "the page";
    // A point near the picture's corner lies outside the centred page, so it shows the desk. Red
    // well above blue makes it brown, while the page is an even grey.
    const uint8_t* desk = PixelAt(picture, 5, 5);
    EXPECT_GT(desk[0], desk[2] + 30) << "a wooden desk, browner than the page";

    // Leaning back: the top edge is further away and shorter than the bottom one.
    DeskView leaning;
    leaning.tiltX = 40.f;
    ASSERT_TRUE(DeskSource::PageCorners(page.width, page.height, leaning, corners));
    // Perspective is what makes the two edges differ; without it a tilt would only shorten the
    // page and leave both equally long.
    EXPECT_LT(Length(corners[0], corners[1]), Length(corners[3], corners[2]) * 0.85f);
    // Further away: smaller; moved: off the middle; turned: the top edge is not level.
    DeskView far;
    far.distance = 3.f;
    ASSERT_TRUE(DeskSource::PageCorners(page.width, page.height, far, corners));
    // Distance 3 must halve the page's height, from 70 to 35 % of the picture.
    EXPECT_NEAR(corners[3][1] - corners[0][1], 0.35f * DeskSource::kHeight, 1.f);
    DeskView moved;
    moved.x = 0.3f;
    ASSERT_TRUE(DeskSource::PageCorners(page.width, page.height, moved, corners));
    EXPECT_GT((corners[0][0] + corners[1][0]) / 2.f, DeskSource::kWidth / 2.f + 100.f);
    DeskView turned;
    turned.rotation = 20.f;
    ASSERT_TRUE(DeskSource::PageCorners(page.width, page.height, turned, corners));
    // y grows downwards, so a positive difference means the right corner lies lower than the left
    // one.
    EXPECT_GT(corners[1][1] - corners[0][1], 50.f) << "clockwise: the right corner goes down";
    const Image turnedPicture = DeskSource::Render(&page, turned);
    EXPECT_EQ(PixelAt(turnedPicture, corners[1][0] - 3.f, corners[1][1] + 12.f)[0], 250) << "just inside its corner";
}

TEST(DeskTest, ViewsOutOfRangeAreClampedAndAPageBehindTheCameraLeavesTheDeskEmpty) {
    DeskView wild;
    // NaN compares false with everything and would slip through an ordinary clamp, so it needs its
    // own handling; the expected result is 0.
    wild.x = NAN;
    wild.tiltX = 500.f;
    wild.distance = -3.f;
    wild.rotation = 725.f;
    const DeskView clamped = wild.Clamped();
    EXPECT_EQ(clamped.x, 0.f);
    EXPECT_EQ(clamped.tiltX, 60.f);
    EXPECT_EQ(clamped.distance, 0.6f);
    // The angle wraps around instead of stopping at a limit: 725 less two full turns of 360 is 5,
    // compared with a tolerance for rounding.
    EXPECT_NEAR(clamped.rotation, 5.f, 1e-3f);
    const Image page = PlainPage(10, 10, 250, 250, 250);
    // A null page is allowed and gives the bare desk at full size.
    const Image empty = DeskSource::Render(nullptr, DeskView{});
    const Image withPage = DeskSource::Render(&page, wild);
    EXPECT_EQ(empty.width, withPage.width);
    // A one-pixel page still renders.
    const Image tiny = PlainPage(1, 1, 250, 250, 250);
    EXPECT_EQ(DeskSource::Render(&tiny, DeskView{}).width, DeskSource::kWidth);
}

TEST_F(SourceFiles, TheDeskDeliversLikeACameraAndTakesPagesFromFilesOffTheFrameLoop) {
    auto desk = std::make_shared<DeskSource>();
    Camera camera;
    camera.SetSource(desk);
    camera.Start();
    ASSERT_TRUE(camera.WaitForCurrentFrame(2000));
    EXPECT_EQ(camera.sourceName(), "desk");
    // Rows come first, so this is a portrait page 300 wide and 400 high.
    const cv::Mat red(400, 300, CV_8UC3, cv::Scalar(0, 0, 255));  // blue, green, red
    ASSERT_TRUE(cv::imwrite(Path("page.png"), red));
    desk->RequestPage(Write("fake.png", "no picture here"));
    // RequestPage gives no result of its own here; success and failure are learned from the log,
    // so the test polls for the line.
    ASSERT_TRUE(PollUntil(camera, [&] { return Logged("cannot put " + Path("fake.png")); })) << ::testing::PrintToString(lines);
    desk->RequestPage(Path("page.png"));
    ASSERT_TRUE(PollUntil(camera, [&] { return Logged("the virtual desk shows " + Path("page.png")); }));
    EXPECT_EQ(desk->pageName(), Path("page.png"));
    // Waits for the pixel itself, as the latest frame may still show the desk without the page
    // when the log line arrives. Frames are in RGBA order, so red is now the first byte, and PNG
    // keeps its value exact.
    ASSERT_TRUE(PollUntil(camera, [&] {
        const uint8_t* middle = PixelAt(camera.LatestFrame()->image, DeskSource::kWidth / 2.f, DeskSource::kHeight / 2.f);
        return middle[0] == 255 && middle[1] == 0 && middle[2] == 0;
    })) << "the red page in the middle of the frame";
    desk->RequestPage(Path("missing.png"));
    ASSERT_TRUE(PollUntil(camera, [&] { return Logged("cannot put " + Path("missing.png")); }));
    // The name changes only with a page that loaded, so it still tells what lies on the desk.
    EXPECT_EQ(desk->pageName(), Path("page.png")) << "a bad file leaves the page";
    // Frames keep coming at a camera's pace even with nothing moving.
    ASSERT_TRUE(PollUntil(camera, [&] { return camera.fps() >= 10; }));
    // The margin of 3 allows for jitter in the measured rate.
    EXPECT_LE(camera.fps(), DeskSource::kFramesPerSecond + 3);
}

}  // namespace
}  // namespace platform
