// The libmpv decoder against real files: local and over HTTP with ranges, stepped time that
// moves exactly with the frames, real time that moves with the clock, and the end of a file
// told apart from every kind of bad input.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/video/VideoBackend.h"
#include "tests/support/TestNames.h"
#include "tests/video/VideoServer.h"

namespace {

using platform::VideoEvent;
using Kind = platform::VideoEvent::Kind;
// Sixty of these steps make one second, which is what the frame counts in the tests are worked out
// from.
constexpr double kFrame = 1.0 / 60.0;

std::string Video(const std::string& name) { return std::string(QUILLET_TEST_VIDEO_DIR) + "/" + name; }

class MpvBackendTest : public ::testing::Test {
protected:
    // A failed creation is recorded here but still returned as null, so the tests assert on the
    // pointer before using it.
    std::unique_ptr<platform::VideoBackend> Make(platform::VideoTiming timing) {
        platform::MpvOptions options;
        options.timing = timing;
        options.audio = platform::VideoAudio::None;
        std::string error;
        auto backend = platform::CreateMpvBackend(options, &error);
        EXPECT_TRUE(backend) << error;
        return backend;
    }
    // Runs stepped frames until `kind` is told (or `frames` pass); true when it was.
    bool StepUntil(platform::VideoBackend& video, Kind kind, int frames) {
        for (int i = 0; i < frames; ++i) {
            // A fresh list for each step, so the search below sees only what this Update told. The
            // copy in the fixture's events keeps the whole history for Told and ErrorText.
            std::vector<VideoEvent> got;
            video.Update(kFrame, got);
            events.insert(events.end(), got.begin(), got.end());
            for (const VideoEvent& event : got)
                if (event.kind == kind) return true;
        }
        return false;
    }
    // Searches all events since the test began, not just those of the latest StepUntil; nothing
    // clears the list between phases.
    bool Told(Kind kind) const {
        for (const VideoEvent& event : events)
            if (event.kind == kind) return true;
        return false;
    }
    // Gives the message of the first error, or an empty string when none was told, so it can be
    // streamed after any failed assertion.
    std::string ErrorText() const {
        for (const VideoEvent& event : events)
            if (event.kind == Kind::Error) return event.message;
        return {};
    }
    std::vector<VideoEvent> events;
};

TEST_F(MpvBackendTest, SteppedClipIsPreparedOnTheNextFrameAndTimeFollowsTheFramesExactly) {
    auto video = Make(platform::VideoTiming::Stepped);
    ASSERT_TRUE(video);
    video->Open(Video("clip.mp4"));
    EXPECT_FALSE(video->prepared());
    // A budget of one step makes this strict: under stepped timing the whole opening has to finish
    // within a single Update.
    ASSERT_TRUE(StepUntil(*video, Kind::Prepared, 1)) << ErrorText();
    EXPECT_NEAR(video->length(), 4.0, 0.1);
    EXPECT_TRUE(video->canSeek());
    EXPECT_FALSE(video->playing());
    platform::Image picture;
    ASSERT_TRUE(video->TakeFrame(picture));
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 240);
    EXPECT_EQ(picture.rgba[3], 255);

    video->Play();
    // No end is expected in the first second of a four-second clip. The wait for one just runs all
    // 60 steps, and 60 / 60 gives the 1.0 s checked below.
    StepUntil(*video, Kind::EndReached, 60);
    EXPECT_TRUE(Told(Kind::Started));
    EXPECT_TRUE(video->playing());
    EXPECT_NEAR(video->time(), 1.0, 1e-9);
    EXPECT_TRUE(video->TakeFrame(picture)) << "playing brings new pictures";
    video->Pause();
    // Thirty more steps would bring the time to 1.5 s if the pause did not hold.
    StepUntil(*video, Kind::EndReached, 30);
    EXPECT_NEAR(video->time(), 1.0, 1e-9) << "paused time stands still";
    EXPECT_FALSE(video->playing());
}

// The picture of a stepped play is the video's frame of the reported time (the last frame that
// starts at or before it), not one a few frames behind it.
TEST_F(MpvBackendTest, SteppedPictureIsTheFrameOfTheReportedTime) {
    auto played = Make(platform::VideoTiming::Stepped);
    auto sought = Make(platform::VideoTiming::Stepped);
    ASSERT_TRUE(played && sought);
    for (auto* video : {played.get(), sought.get()}) {
        video->Open(Video("clip.mp4"));
        ASSERT_TRUE(StepUntil(*video, Kind::Prepared, 1)) << ErrorText();
    }
    played->Play();
    // 51 frames: 0.85 s, inside the clip's frame 25 (0.833 to 0.867 s at 30 a second).
    StepUntil(*played, Kind::EndReached, 51);
    ASSERT_NEAR(played->time(), 0.85, 1e-9);
    platform::Image picture;
    ASSERT_TRUE(played->TakeFrame(picture));
    // Frames 24, 25 and 26 by exact seeks to their own start times.
    std::vector<platform::Image> frames;
    // The seeks go to 0.8, 0.8333 and 0.8667 s. The two neighbours show that these pictures
    // differ, without which a match with frame 25 would prove little.
    for (int frame : {24, 25, 26}) {
        sought->Seek(frame / 30.0);
        ASSERT_TRUE(StepUntil(*sought, Kind::SeekCompleted, 2));
        frames.emplace_back();
        ASSERT_TRUE(sought->TakeFrame(frames.back()));
        ASSERT_EQ(frames.back().rgba.size(), picture.rgba.size());
    }
    EXPECT_FALSE(picture.rgba == frames[0].rgba) << "the frame before";
    EXPECT_TRUE(picture.rgba == frames[1].rgba) << "the played picture is not the frame of its time";
    EXPECT_FALSE(picture.rgba == frames[2].rgba) << "the frame after";

    // And so on from there: 10 frames later (1.0167 s) it shows frame 30.
    StepUntil(*played, Kind::EndReached, 10);
    ASSERT_TRUE(played->TakeFrame(picture));
    // Frame 30 covers 1.0 to 1.0333 s, and the 61 steps played so far make 1.0167 s.
    sought->Seek(30 / 30.0);
    ASSERT_TRUE(StepUntil(*sought, Kind::SeekCompleted, 2));
    platform::Image expected;
    ASSERT_TRUE(sought->TakeFrame(expected));
    EXPECT_TRUE(picture.rgba == expected.rgba);
}

TEST_F(MpvBackendTest, SteppedClipEndsAtItsLengthAndPlaysAgainFromTheStart) {
    auto video = Make(platform::VideoTiming::Stepped);
    ASSERT_TRUE(video);
    video->Open(Video("clip.mp4"));
    ASSERT_TRUE(StepUntil(*video, Kind::Prepared, 1)) << ErrorText();
    video->Play();
    // The budget is 360 steps, or six seconds, which leaves about two beyond the clip's length.
    ASSERT_TRUE(StepUntil(*video, Kind::EndReached, 60 * 6)) << ErrorText();
    EXPECT_FALSE(Told(Kind::Error)) << ErrorText();
    EXPECT_FALSE(video->playing());
    EXPECT_NEAR(video->time(), video->length(), 1e-9);
    video->Play();
    // Waiting for an error that should not come runs all 30 steps. A time of 0.5 s afterwards
    // shows that Play began again at zero rather than at the end.
    StepUntil(*video, Kind::Error, 30);
    EXPECT_TRUE(video->playing());
    EXPECT_NEAR(video->time(), 0.5, 1e-9);
}

TEST_F(MpvBackendTest, SeekLandsOnTheTimeAskedAndSaysSo) {
    auto video = Make(platform::VideoTiming::Stepped);
    ASSERT_TRUE(video);
    video->Seek(2.0);   // before it is prepared: ignored
    video->Open(Video("clip.mp4"));
    ASSERT_TRUE(StepUntil(*video, Kind::Prepared, 1)) << ErrorText();
    platform::Image picture;
    // Takes the opening picture out of the way, so that the TakeFrame after the seek speaks for
    // the new place.
    video->TakeFrame(picture);
    video->Seek(2.5);
    // The time is checked before any Update, so Seek itself has to set it; the completion event
    // may follow up to two steps later.
    EXPECT_NEAR(video->time(), 2.5, 1e-9);
    ASSERT_TRUE(StepUntil(*video, Kind::SeekCompleted, 2));
    EXPECT_TRUE(video->TakeFrame(picture)) << "the picture of the new place";
    video->Seek(99.0);
    EXPECT_NEAR(video->time(), video->length(), 1e-9) << "clamped to the length";
}

TEST_F(MpvBackendTest, StreamsOverHttpFromTheContentServer) {
    quillet::test::VideoServer server;
    ASSERT_TRUE(server.Start(QUILLET_SERVER_BIN, QUILLET_TEST_VIDEO_DIR));
    auto video = Make(platform::VideoTiming::Stepped);
    ASSERT_TRUE(video);
    video->Open(server.Url("clip.mp4"));
    ASSERT_TRUE(StepUntil(*video, Kind::Prepared, 1)) << ErrorText();
    video->Seek(3.0);
    ASSERT_TRUE(StepUntil(*video, Kind::SeekCompleted, 2));
    video->Play();
    // From 3.0 s to the end is about 60 steps, so 90 leaves half a second to spare.
    ASSERT_TRUE(StepUntil(*video, Kind::EndReached, 90)) << ErrorText();
}

TEST_F(MpvBackendTest, RealTimeClipMovesWithTheClockAndEnds) {
    auto video = Make(platform::VideoTiming::RealTime);
    ASSERT_TRUE(video);
    video->Open(Video("clip.mp4"));
    // Both polls below share this one deadline, so preparing and playing together get 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto poll = [&](Kind kind) {
        // Counts clock time instead of steps, because here playback follows the clock however
        // often Update is called.
        while (std::chrono::steady_clock::now() < deadline) {
            std::vector<VideoEvent> got;
            video->Update(kFrame, got);
            events.insert(events.end(), got.begin(), got.end());
            for (const VideoEvent& event : got)
                if (event.kind == kind) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    ASSERT_TRUE(poll(Kind::Prepared)) << ErrorText();
    video->Play();
    ASSERT_TRUE(poll(Kind::EndReached)) << ErrorText();
    EXPECT_FALSE(Told(Kind::Error));
    EXPECT_GT(video->time(), 3.5);
}

// One case of bad input. The name becomes part of the test's name, and reason is looked for
// anywhere inside the first error's message.
struct BadInput {
    const char* name;
    const char* file;     // under the test videos, or served
    bool served;
    const char* reason;   // a part of the error text
};

class MpvBadInputTest : public MpvBackendTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(MpvBadInputTest, IsAnErrorWithItsReasonAndNeverAnEnd) {
    const BadInput& input = GetParam();
    // Declared for every case so that it outlives the playback; where nothing is served it is not
    // started and its destructor does nothing.
    quillet::test::VideoServer server;
    if (input.served) {
        ASSERT_TRUE(server.Start(QUILLET_SERVER_BIN, QUILLET_TEST_VIDEO_DIR));
    }
    auto video = Make(platform::VideoTiming::Stepped);
    ASSERT_TRUE(video);
    video->Open(input.served ? server.Url(input.file) : Video(input.file));
    // Input that fails while opening is not played. Input that does open is played, so that an
    // error further into the file is reached too.
    if (StepUntil(*video, Kind::Prepared, 1)) video->Play();
    // StepUntil looks at new events only. If the error already came during opening, this runs on
    // for up to 360 steps, which gives a wrong EndReached the time to show itself before Told
    // checks the whole history.
    StepUntil(*video, Kind::Error, 60 * 6);
    EXPECT_TRUE(Told(Kind::Error));
    EXPECT_FALSE(Told(Kind::EndReached));
    EXPECT_NE(ErrorText().find(input.reason), std::string::npos) << ErrorText();
    EXPECT_FALSE(video->playing());
}

// The last argument names each case after its name field. Googletest needs those names to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Inputs, MpvBadInputTest,
                         ::testing::Values(BadInput{"CutOffFile", "cut.mp4", false, "cut off"},
                                           BadInput{"CutOffServed", "cut.mp4", true, "cut off"},
                                           BadInput{"NotAVideo", "notvideo.mp4", false, "unrecognized"},
                                           BadInput{"HtmlPage", "page.html", true, "unrecognized"},
                                           BadInput{"MissingFile", "nothing-here.mp4", false, "loading failed"},
                                           BadInput{"NotFoundOnServer", "nothing-here.mp4", true, "404"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

TEST_F(MpvBackendTest, PicturesOfAnotherShapeGetBlackBarsInsteadOfBeingStretched) {
    platform::MpvOptions options;
    options.timing = platform::VideoTiming::Stepped;
    options.audio = platform::VideoAudio::None;
    options.pictureAspect = 16.0 / 9.0;
    std::string error;
    auto video = platform::CreateMpvBackend(options, &error);
    ASSERT_TRUE(video) << error;
    video->Open(Video("clip.mp4"));   // 4:3
    ASSERT_TRUE(StepUntil(*video, Kind::Prepared, 1)) << ErrorText();
    platform::Image picture;
    ASSERT_TRUE(video->TakeFrame(picture));
    EXPECT_EQ(picture.height, 240);
    // 240 * 16 / 9 is 426.7, and the whole blocks of 16 in that are 26, which makes 416.
    EXPECT_EQ(picture.width, 416) << "as wide as 16:9 makes it, in whole blocks of 16";
    // Sums red, green and blue, so the result runs from 0 for black to 765 for white. A 320 wide
    // picture in 416 leaves 96 for the bars, 48 at each side when centred: x = 2 and x = 413 fall
    // in the bars, x = 114 in the picture.
    auto brightness = [&](int x, int y) {
        const uint8_t* p = &picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4];
        return p[0] + p[1] + p[2];
    };
    EXPECT_LT(brightness(2, 120), 30) << "a bar at the left";
    EXPECT_LT(brightness(picture.width - 3, 120), 30) << "and at the right";
    EXPECT_GT(brightness(picture.width / 4 + 10, 120), 100) << "the picture between";
}

}  // namespace
