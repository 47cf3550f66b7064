// The tracking layer on its own: loads that finish in a later frame, data files that are
// missing or broken, only loaded pages reported, the camera's thread and its zoom, the
// background recogniser working on the newest frame, and packaged-file extraction.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "platform/Files.h"
#include "platform/tracking/Tracking.h"

namespace platform {
namespace {

// Gives a test its own folder and a tracker whose log lines are collected. The tracker is declared
// last and so destroyed first, while the vector its log callback writes to still exists.
class TrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random number keeps test processes that run at the same time out of each other's
        // folders.
        folder = std::filesystem::temp_directory_path() / ("quillet-tracking-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
        tracker.log = [this](const std::string& line) { logged.push_back(line); };
    }
    void TearDown() override {
        // With an error code the removal reports failure instead of throwing, so a file that can't
        // be deleted doesn't fail a test.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string Write(const std::string& name, const std::string& text) {
        const auto path = folder / name;
        // The unnamed stream is closed at the end of this statement, so the whole text is in the
        // file before its path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // Writes a valid data file with one target: DataFile("1_a1") makes 1_a1.json, whose target is
    // named 1_a1. The name is pasted in without escaping, so it must not hold quotes or
    // backslashes.
    std::string DataFile(const std::string& name) {
        return Write(name + ".json", std::string(R"({"format":"quillet-tracker-data","version":1,"targets":[{"name":")") +
                                         name + "\"}]}");
    }
    // Frames until the load is picked up (each poll may wait, as a headless frame does).
    void PollUntilLoaded() {
        for (int frame = 0; frame < 200 && !tracker.IsTrackerDataLoadCompleted(); ++frame) tracker.Poll(50);
        // A fatal failure here leaves only this helper. The calling test runs on, and its own
        // checks then fail as well.
        ASSERT_TRUE(tracker.IsTrackerDataLoadCompleted());
    }
    // No state and a state without results both give an empty list. A test that must tell them
    // apart checks the optional itself.
    std::vector<std::string> Names(const std::optional<TrackingState>& state) {
        std::vector<std::string> names;
        if (state)
            for (const auto& result : state->results) names.push_back(result.name);
        return names;
    }
    std::filesystem::path folder;
    std::vector<std::string> logged;
    Tracker tracker;
};

TEST_F(TrackerTest, LoadReadsNotCompletedFromTheRequestUntilALaterPoll) {
    EXPECT_TRUE(tracker.IsTrackerDataLoadCompleted()) << "no load asked for";
    // Adding only queues the file. The completed flag drops when the load is asked for and rises
    // again in a poll, which the steps below follow one by one.
    tracker.AddTrackerData(DataFile("1_a1"), false);
    EXPECT_TRUE(tracker.IsTrackerDataLoadCompleted()) << "queued, not yet asked to load";
    tracker.LoadTrackerData();
    EXPECT_FALSE(tracker.IsTrackerDataLoadCompleted());
    // However fast the worker is, the frame that asked still reads it as under way.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(tracker.IsTrackerDataLoadCompleted());
    PollUntilLoaded();
    EXPECT_EQ(tracker.loadedNames(), std::vector<std::string>{"1_a1"});
}

// Five files are queued and three fail in different ways: not there, cut off inside the JSON, and
// valid JSON of another format. The log keeps the order of the queue, so the positions below match
// the files.
TEST_F(TrackerTest, AMissingOrBrokenFileIsLoggedAndTheOthersStillLoad) {
    tracker.AddTrackerData(DataFile("1_a1"), false);
    tracker.AddTrackerData((folder / "nowhere.json").string(), false);
    tracker.AddTrackerData(Write("cut.json", R"({"format":"quillet-tracker-data","targets":[{"na)"), false);
    tracker.AddTrackerData(Write("other.json", R"({"format":"something-else","targets":[]})"), false);
    tracker.AddTrackerData(DataFile("ad_1"), false);
    tracker.LoadTrackerData();
    PollUntilLoaded();
    EXPECT_EQ(tracker.loadedNames(), (std::vector<std::string>{"1_a1", "ad_1"}));
    ASSERT_EQ(logged.size(), 3u);
    EXPECT_NE(logged[0].find("nowhere.json"), std::string::npos);
    EXPECT_NE(logged[0].find("No such file"), std::string::npos) << logged[0];
    EXPECT_NE(logged[1].find("cut.json"), std::string::npos);
    EXPECT_NE(logged[2].find("other.json"), std::string::npos);
}

TEST_F(TrackerTest, TrackerDataDocuments) {
    struct Case {
        const char* text;
        bool valid;
    };
    // An empty target list is valid, and so is leaving out the version. Refused are an empty or
    // numeric name, targets that are not an array, a missing format, a top level that is not an
    // object, and empty text.
    const Case cases[] = {
        {R"({"format":"quillet-tracker-data","targets":[{"name":"x"},{"name":"y","image":"p.png"}]})", true},
        {R"({"format":"quillet-tracker-data","targets":[]})", true},
        {R"({"format":"quillet-tracker-data","targets":[{"name":""}]})", false},
        {R"({"format":"quillet-tracker-data","targets":[{"name":3}]})", false},
        {R"({"format":"quillet-tracker-data","targets":{"name":"x"}})", false},
        {R"({"targets":[{"name":"x"}]})", false},
        {R"([1,2])", false},
        {"", false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        std::string error;
        EXPECT_EQ(Tracker::ParseTrackerData(c.text, &names, &error), c.valid) << c.text;
        // An error text must be there exactly when parsing fails, so a valid document may not
        // leave one behind.
        EXPECT_EQ(error.empty(), c.valid) << c.text;
    }
}

TEST_F(TrackerTest, OnlyLoadedPagesAreReportedInTheOrderTheSourceSawThem) {
    tracker.AddTrackerData(DataFile("1_a1"), false);
    tracker.AddTrackerData(DataFile("1_a2"), false);
    tracker.LoadTrackerData();
    PollUntilLoaded();
    EXPECT_FALSE(tracker.UpdateTrackingState()) << "no tracker running";
    ASSERT_TRUE(tracker.StartTracker(TrackerKind::Image));
    // The source is told to see a page that was never loaded, and sees the others in the reverse
    // of their load order. The result must drop the first and keep the source's order: 1_a2, then
    // 1_a1.
    tracker.scripted()->SetNames({"1_a2", "not_loaded", "1_a1"});
    EXPECT_FALSE(tracker.UpdateTrackingState()) << "the camera has delivered nothing yet";
    tracker.camera().Start();
    // Frames are made on the camera's own thread, so the test has to wait for one before a state
    // can exist.
    ASSERT_TRUE(tracker.camera().WaitForCurrentFrame(2000));
    auto state = tracker.UpdateTrackingState();
    EXPECT_EQ(Names(state), (std::vector<std::string>{"1_a2", "1_a1"}));
    ASSERT_TRUE(state && state->frame);
    EXPECT_EQ(state->trackable(0).id, "1");
    // The page lies in the middle of the picture.
    const Vec2 centre = state->trackable(0).pose.Project({0, 0});
    EXPECT_FLOAT_EQ(centre.x, 0.5f);
    EXPECT_FLOAT_EQ(centre.y, 0.5f);
    // Stopping and destroying differ in what they keep. After a stop and a new start both pages
    // are found again, while after a destroy the tracker runs but reports none until data is
    // loaded anew.
    tracker.StopTracker();
    EXPECT_FALSE(tracker.UpdateTrackingState());
    ASSERT_TRUE(tracker.StartTracker(TrackerKind::Image));
    EXPECT_EQ(Names(tracker.UpdateTrackingState()).size(), 2u) << "stopping keeps the data";
    tracker.DestroyTracker();
    ASSERT_TRUE(tracker.StartTracker(TrackerKind::Image));
    EXPECT_TRUE(Names(tracker.UpdateTrackingState()).empty()) << "destroying forgets it";
}

// Finds page "1_a1" in every picture but a dark one (first byte below 100), and holds a bright
// one (first byte 200 and up) until let go, as a slow search would.
class HeldRecognizer final : public FrameRecognizer {
public:
    std::vector<TrackableResult> Recognize(const Image& picture, const std::vector<std::string>&) override {
        // An empty picture counts as 0 and so as dark. In the test below 150 is answered at once,
        // 220 waits, and 20 finds nothing.
        const uint8_t first = picture.rgba.empty() ? 0 : picture.rgba[0];
        if (first >= 200) {
            std::unique_lock lock(mutex_);
            // The condition is checked before and after sleeping, so letting go early or a
            // spurious wake-up does no harm. The flag is not lowered again, so later bright
            // pictures pass straight through.
            letGo_.wait(lock, [this] { return open_; });
        }
        if (first < 100) return {};
        return {{"", "1_a1", Pose::Centred(0.5f, 0.5f)}};
    }
    void LetGo() {
        // The flag changes under the lock. Otherwise it could change between the waiter's check
        // and its sleep, and the wake-up would be lost.
        std::lock_guard lock(mutex_);
        open_ = true;
        letGo_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable letGo_;
    bool open_ = false;
};

TEST_F(TrackerTest, AFoundPageComesWithTheFrameItWasFoundInNotANewerOne) {
    tracker.AddTrackerData(DataFile("1_a1"), false);
    tracker.LoadTrackerData();
    PollUntilLoaded();
    auto owned = std::make_unique<HeldRecognizer>();
    // Ownership moves into the background recogniser on the next line, so this pointer is kept to
    // let go of the search later. It is valid only while the tracker keeps that source.
    HeldRecognizer* recognizer = owned.get();
    tracker.SetSource(std::make_unique<BackgroundRecognizer>(std::move(owned)));
    ASSERT_TRUE(tracker.StartTracker(TrackerKind::Image));
    // Fills an 8 by 8 picture with one value, so the first byte identifies it, and returns once
    // the camera has delivered a current frame.
    auto show = [&](uint8_t value) {
        auto picture = std::make_shared<Image>();
        picture->width = picture->height = 8;
        picture->rgba.assign(8 * 8 * 4, value);
        tracker.camera().SetView(picture);
        EXPECT_TRUE(tracker.camera().WaitForCurrentFrame(2000));
    };
    auto firstByte = [](const std::optional<TrackingState>& state) {
        // Minus one means no frame or an empty one, which no byte value can be mistaken for.
        return state && state->frame && !state->frame->image.rgba.empty() ? state->frame->image.rgba[0] : -1;
    };
    tracker.camera().Start();
    show(150);
    // This call hands the frame to the recogniser, Settle waits for the answer, and a later call
    // picks it up. The same three steps repeat for the following pictures.
    tracker.UpdateTrackingState();  // offered, and found
    tracker.source().Settle(5000);

    show(220);  // a newer frame, whose search takes its time
    // The search of 220 is held, so the last answer still belongs to 150. Pairing it with the
    // newer picture would draw the page where it no longer is.
    std::optional<TrackingState> state = tracker.UpdateTrackingState();
    ASSERT_TRUE(state);
    ASSERT_EQ(state->count(), 1);
    EXPECT_EQ(firstByte(state), 150) << "the page shows with the frame it was found in";
    EXPECT_EQ(tracker.camera().LatestFrame()->image.rgba[0], 220);

    recognizer->LetGo();
    tracker.source().Settle(5000);
    state = tracker.UpdateTrackingState();
    ASSERT_EQ(state->count(), 1);
    EXPECT_EQ(firstByte(state), 220) << "answered: the newer frame shows";

    show(20);  // nothing on it
    tracker.UpdateTrackingState();
    tracker.source().Settle(5000);
    state = tracker.UpdateTrackingState();
    EXPECT_EQ(state->count(), 0);
    EXPECT_EQ(firstByte(state), 20) << "with nothing found, the newest frame shows at once";
}

TEST(CameraTest, ZoomCropsAroundTheCentreAndIsClamped) {
    Image picture;
    picture.width = 400;
    picture.height = 200;
    picture.rgba.assign(400 * 200 * 4, 0);
    // One red pixel in the very middle, so a crop around the centre keeps it in its middle.
    const size_t middle = (100 * 400 + 200) * 4;
    picture.rgba[middle] = 255;
    struct Case {
        float zoom;
        int width;
        int height;
    };
    // Zoom 0 means the whole picture, and 2 halves both sides. Zoom 4 and 9 give the same size,
    // because the crop stops at a third: 400 / 3 rounds to 133 and 200 / 3 to 67.
    for (const Case c : {Case{0.f, 400, 200}, Case{2.f, 200, 100}, Case{4.f, 133, 67}, Case{9.f, 133, 67}}) {
        const Image frame = Camera::Capture(picture, c.zoom);
        EXPECT_EQ(frame.width, c.width) << c.zoom;
        EXPECT_EQ(frame.height, c.height) << c.zoom;
        // The red pixel stays within a pixel of the frame's middle (odd sizes round).
        int redX = -1, redY = -1;
        for (int y = 0; y < frame.height; ++y)
            for (int x = 0; x < frame.width; ++x)
                if (frame.rgba[(static_cast<size_t>(y) * frame.width + x) * 4] == 255) redX = x, redY = y;
        EXPECT_LE(std::abs(redX - frame.width / 2), 1) << c.zoom;
        EXPECT_LE(std::abs(redY - frame.height / 2), 1) << c.zoom;
    }
    Camera camera;
    // A value in range is kept as it is, while -1 and 100 are pulled to the two ends.
    camera.SetZoom(2.9f);
    EXPECT_FLOAT_EQ(camera.zoom(), 2.9f);
    camera.SetZoom(-1.f);
    EXPECT_FLOAT_EQ(camera.zoom(), 0.f);
    camera.SetZoom(100.f);
    EXPECT_FLOAT_EQ(camera.zoom(), camera.maxZoom());
}

TEST(CameraTest, FramesComeFromTheCaptureThreadAndShowTheLatestViewAndZoom) {
    Camera camera;
    EXPECT_EQ(camera.LatestFrame(), nullptr);
    camera.Start();
    ASSERT_TRUE(camera.WaitForCurrentFrame(2000));
    auto dark = camera.LatestFrame();
    ASSERT_TRUE(dark);
    EXPECT_EQ(dark->image.width, Camera::DarkPicture().width);
    auto picture = std::make_shared<Image>();
    picture->width = 3000;
    picture->height = 1000;
    picture->rgba.assign(3000u * 1000u * 4u, 200);
    camera.SetView(picture);
    ASSERT_TRUE(camera.WaitForCurrentFrame(2000));
    auto shown = camera.LatestFrame();
    // A higher serial shows that this is a new frame, not the dark one handed out again.
    EXPECT_GT(shown->serial, dark->serial);
    EXPECT_EQ(shown->image.width, Camera::kMaxFrameSide) << "no larger than a preview";
    camera.SetZoom(2.f);
    ASSERT_TRUE(camera.WaitForCurrentFrame(2000));
    // The crop comes before the scaling: 3000 by 1000 becomes 1500 by 500, then 1280 by 426.7,
    // rounded to 427. Scaling first would leave a width of only 640.
    EXPECT_EQ(camera.LatestFrame()->image.width, 1280) << "half of 3000 is still cut to the preview size";
    EXPECT_EQ(camera.LatestFrame()->image.height, 427);
    camera.Stop();
    EXPECT_FALSE(camera.running());
    EXPECT_TRUE(camera.LatestFrame()) << "the last frame stays readable";
}

// Remembers which frames it saw and answers with the frame's first byte as a page name.
class RecordingRecognizer : public FrameRecognizer {
public:
    // Runs on the background thread, so the list is guarded by a mutex that the test takes too.
    // The first byte modulo the number of names picks the answer.
    std::vector<TrackableResult> Recognize(const Image& picture, const std::vector<std::string>& names) override {
        {
            std::lock_guard lock(mutex);
            seen.push_back(picture.rgba.empty() ? 0 : picture.rgba[0]);
        }
        // Slows the search, outside the lock, so that a burst of frames arrives faster than it can
        // be worked through.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (names.empty()) return {};
        return {{"", names[picture.rgba[0] % names.size()], Pose::Centred(0.5f, 0.5f)}};
    }
    std::mutex mutex;
    std::vector<int> seen;
};

TEST(BackgroundRecognizerTest, WorksOffTheCallerOnTheNewestFrameAndNeverWaits) {
    auto owned = std::make_unique<RecordingRecognizer>();
    RecordingRecognizer* recognizer = owned.get();
    BackgroundRecognizer background(std::move(owned));
    EXPECT_TRUE(background.Poll().empty()) << "nothing answered yet";
    const std::vector<std::string> names{"page_a", "page_b"};
    // Many frames offered in a burst: the recogniser skips to the newest.
    for (uint64_t serial = 1; serial <= 50; ++serial) {
        auto frame = std::make_shared<CameraFrame>();
        frame->image.width = 1;
        frame->image.height = 1;
        // The serial doubles as the first byte, which tells the test which frames were seen. It
        // has to stay below 256 for that.
        frame->image.rgba = {static_cast<uint8_t>(serial), 0, 0, 255};
        frame->serial = serial;
        background.Offer(frame, names);
    }
    // Waits until the last frame offered has been answered. Without it the poll could still return
    // nothing or an older answer.
    background.Settle(2000);
    EXPECT_EQ(background.answeredSerial(), 50u);
    auto answer = background.Poll();
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].name, "page_a") << "50 is even";
    std::lock_guard lock(recognizer->mutex);
    // Fifty searches of at least 5 ms would take a quarter of a second, while the offers come
    // without a pause. The last one must still be among those seen.
    EXPECT_LT(recognizer->seen.size(), 50u) << "older frames were dropped";
    EXPECT_EQ(recognizer->seen.back(), 50);
}

TEST_F(TrackerTest, ExtractionCopiesAPackagedFileAndAnswersInALaterPoll) {
    std::filesystem::create_directories(folder / "packaged" / "TrackerData");
    std::ofstream(folder / "packaged" / "TrackerData" / "p.json") << "payload";
    tracker.SetPackagedDataDirectory((folder / "packaged").string());
    tracker.SetExtractDirectory((folder / "extracted").string());
    std::vector<std::string> answers;
    // The callback holds a reference to the answers and runs from a later poll, so the vector has
    // to live until both calls are answered.
    tracker.ExtractPackagedFile("TrackerData/p.json", [&](const std::string& path) { answers.push_back(path); });
    tracker.ExtractPackagedFile("TrackerData/missing.json", [&](const std::string& path) { answers.push_back(path); });
    EXPECT_TRUE(answers.empty()) << "never from inside the call";
    for (int frame = 0; frame < 100 && answers.size() < 2; ++frame) tracker.Poll(50);
    ASSERT_EQ(answers.size(), 2u);
    // The relative path is kept below the extract folder, including its subfolder, which the test
    // did not create.
    EXPECT_EQ(answers[0], (folder / "extracted" / "TrackerData" / "p.json").string());
    EXPECT_EQ(ReadFile(answers[0]).value_or(""), "payload");
    EXPECT_EQ(answers[1], "") << "a failed copy answers with no path";
    // A failed copy must not leave a partial file behind either.
    EXPECT_FALSE(std::filesystem::exists(folder / "extracted" / "TrackerData" / "missing.json.part"));
}

}  // namespace
}  // namespace platform
