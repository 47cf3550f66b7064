// The player screen: a real MP4 through libmpv (prepared, playing, time moving), the bad inputs
// that must end in the playback-failure popup, and, on a scripted decoder for exact timing,
// pause, seek, restart, the overlay, the mobile-data warning, the temporary offline copy, the
// wait for a video that a newer one replaces, leaving, and the full-screen view.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/App.h"
#include "app/catalogue/list/VideoControl.h"
#include "app/core/AppHooks.h"
#include "app/core/Data.h"
#include "app/player/SeekBar.h"
#include "app/player/Video.h"
#include "app/popups/Popups.h"
#include "engine/automation/Automation.h"
#include "engine/script/Script.h"
#include "platform/device/Device.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/TestNames.h"
#include "tests/video/VideoServer.h"

namespace quillet::testing {
namespace {

std::string TestVideo(const std::string& name) { return std::string(QUILLET_TEST_VIDEO_DIR) + "/" + name; }

// Only the id and the address vary. The other fields are fixed so that the label checks can
// compare whole texts: type, page and subtitle come together as "[1-1] p.12" with the subtitle on
// the next line.
VideoData Record(const std::string& id, const std::string& url) {
    VideoData data;
    data.id = id;
    data.type = "1-1";
    data.title = "물의 순환";
    data.title_sub = "증발과 응결";
    data.page = "p.12";
    data.info = "물이 어떻게 돌고 도는지 살펴봅니다.";
    data.url = url;
    return data;
}

// OpenScene loads the video scene, with either the real decoder or a scripted one, and the tests
// then call the screen's own methods and step frames. With a script, the frame at which the video
// is ready and its length are known exactly, so positions can be worked out from the number of
// frames.
class PlayerTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        platform::Device::ResetForTests();
        // A plain local network is the default, so the mobile-data warning stays out of the way;
        // tests about other networks override it.
        platform::Device::Instance().SetNetworkOverride(platform::NetworkOverride::LocalNetwork);
        RegisterApp();
        manager = PlayManager::Instance();
        Frames(1);
    }
    void TearDown() override {
        // Tests install hooks that refer to their own local variables, so the hook must be gone
        // before anything else can call it.
        AppHooks::Get().loadVideo = nullptr;
        CoreTest::TearDown();
    }
    // Loads the video scene; with `scripted`, its player decodes from a script.
    Video* OpenScene(bool scripted, platform::ScriptedVideoBackend::Script script = {}) {
        if (scripted) {
            // Set before the scene is loaded, because the player is created with the scene. The
            // script is captured by value, since the factory is still called after this method's
            // argument is gone.
            engine::VideoPlayer::SetBackendFactory([this, script] {
                auto made = std::make_unique<platform::ScriptedVideoBackend>(script);
                backends.push_back(made.get());
                return made;
            });
        }
        engine.world().LoadNow(Data::scene_video, engine::LoadSceneMode::Single);
        // Gives the new scene its first frame, so the tests start with a screen that has been
        // created.
        Frames(1);
        return Video::instance();
    }
    static std::vector<std::string> Events() { return AppServices::analytics().Events(); }
    static int Count(const std::vector<std::string>& events, const std::string& name) {
        // Counts whole names only: "Play_a1" does not include the pause event
        // "Play_a1_01_05_02_05".
        return static_cast<int>(std::count(events.begin(), events.end(), name));
    }
    static bool PopupOpen(const std::string& path) {
        // A popup is recognised by the resource path it was created from, so no pointer to it is
        // needed.
        for (const std::string& live : engine::Resources::LiveInstances())
            if (live == path) return true;
        return false;
    }
    static engine::Button* ButtonNamed(const std::string& name) {
        engine::Button* found = nullptr;
        engine::World::Current()->ForEachObject([&](engine::GameObject* object) {
            // Hidden objects are passed over, and the search goes on if a visible object of that
            // name has no button.
            if (!found && object->name() == name && engine::IsVisible(object)) found = object->GetComponent<engine::Button>();
        });
        return found;
    }
    PopupWiFi* WiFiPopup() {
        PopupWiFi* found = nullptr;
        engine::World::Current()->ForEachObject([&](engine::GameObject* object) {
            // A popup already marked for destruction is skipped, so one that is just closing is
            // not returned. Among several, the last one found wins.
            if (auto* popup = object->GetComponent<PopupWiFi>(); popup && !object->pendingDestroy()) found = popup;
        });
        return found;
    }

    PlayManager* manager = nullptr;
    std::vector<platform::ScriptedVideoBackend*> backends;
};

// --- a real MP4 -------------------------------------------------------------------------------

TEST_F(PlayerTest, RealClipIsPreparedPlaysAndItsTimeMoves) {
    Video* video = OpenScene(false);
    ASSERT_TRUE(video);
    EXPECT_FALSE(video->panelScreen->activeSelf()) << "idle at scene start";
    EXPECT_EQ(video->textFrameCount->text(), "00:00");
    EXPECT_EQ(engine::Time::targetFrameRate(), 60);

    // The panel and the texts change during this call, before any frame; the video itself needs
    // frames to be prepared.
    video->PlayVideoPlayer(Record("a1", TestVideo("clip.mp4")));
    EXPECT_TRUE(video->panelScreen->activeSelf());
    EXPECT_EQ(video->textTitle->text(), "물의 순환");
    EXPECT_EQ(video->textTopTitle->text(), "물의 순환");
    EXPECT_EQ(video->textSubTitle->text(), "[1-1] p.12\n증발과 응결");
    EXPECT_EQ(video->textInfo->text(), "물이 어떻게 돌고 도는지 살펴봅니다.");
    Frames(2);
    ASSERT_TRUE(video->videoPlayer->isPrepared());
    EXPECT_TRUE(video->videoPlayer->isPlaying());
    // Despite its name this label shows the length of the video, while `textFrameCount` shows the
    // position. The clip is about four seconds long.
    EXPECT_EQ(video->textFrameRate->text(), "00:04");
    EXPECT_NEAR(video->slider->maxValue, 4.f, 0.1f);
    EXPECT_FALSE(video->loading->activeSelf());
    ASSERT_TRUE(video->rawImageScreen->texture);
    EXPECT_EQ(video->rawImageScreen->texture->width(), 416) << "a picture of the video, in the area's shape";
    EXPECT_EQ(video->rawImageScreen->texture->height(), 240);
    Frames(90);
    // Ninety frames at 60 a second make 1.5 seconds. The tolerance of 0.05 is three frames, which
    // covers the two that ran before. The label drops the fraction and reads 00:01.
    EXPECT_NEAR(video->videoPlayer->time(), 1.5, 0.05);
    EXPECT_EQ(video->textFrameCount->text(), "00:01");
    EXPECT_NEAR(video->slider->value(), 1.5f, 0.05f) << "the bar follows the time";
    EXPECT_NEAR(video->rawImageScreen->alpha(), 1.f, 1e-6f) << "faded in";
    EXPECT_FALSE(video->btnPlay->activeSelf());
    EXPECT_TRUE(video->btnPause->activeSelf());
    const auto events = Events();
    EXPECT_EQ(Count(events, "Network_play_wifi"), 1);
    // The event for a started video must be logged once, not again with each frame of playback.
    EXPECT_EQ(Count(events, "Play_a1"), 1);
    for (const char* line : {"SetVideoPlayer", "video player finished preparing", "video player started"})
        EXPECT_TRUE(LogHas(line)) << line;

    // With the 92 frames so far this makes 272, about 4.5 seconds, which is past the end of the
    // clip.
    Frames(60 * 3);
    EXPECT_TRUE(LogHas("video player loop point reached"));
    EXPECT_FALSE(LogHas("video player error"));
    EXPECT_FALSE(video->videoPlayer->isPlaying());
    EXPECT_TRUE(video->btnPlay->activeSelf()) << "ended: the play button shows";
    // Reaching the end is not a failure, so the playback-failure popup must stay closed.
    EXPECT_FALSE(PopupOpen("Popup/Popup_WiFi_Video"));
    EXPECT_TRUE(std::filesystem::exists(TestVideo("clip.mp4"))) << "a file given as the address is not removed";
}

TEST_F(PlayerTest, RealClipStreamsFromTheContentServer) {
    test::VideoServer server;
    ASSERT_TRUE(server.Start(QUILLET_SERVER_BIN, QUILLET_TEST_VIDEO_DIR));
    Video* video = OpenScene(false);
    ASSERT_TRUE(video);
    // The same clip as in the test above, now read over HTTP, so a difference in the result points
    // to streaming and not to the video.
    video->PlayVideoPlayer(Record("a1", server.Url("clip.mp4")));
    Frames(2);
    ASSERT_TRUE(video->videoPlayer->isPrepared());
    Frames(60);
    EXPECT_NEAR(video->videoPlayer->time(), 1.0, 0.05);
    EXPECT_TRUE(video->videoPlayer->isPlaying());
}

struct BadSource {
    const char* name;
    const char* file;
    // True fetches the file from the test server; false opens it straight from the test folder.
    bool served;
};

class PlayerBadSourceTest : public PlayerTest, public ::testing::WithParamInterface<BadSource> {};

TEST_P(PlayerBadSourceTest, LogsTheReasonAndOpensThePlaybackFailurePopup) {
    const BadSource& bad = GetParam();
    test::VideoServer server;
    if (bad.served) {
        // Started only for the cases that need it. For a local file the server object stays idle.
        ASSERT_TRUE(server.Start(QUILLET_SERVER_BIN, QUILLET_TEST_VIDEO_DIR));
    }
    Video* video = OpenScene(false);
    ASSERT_TRUE(video);
    video->PlayVideoPlayer(Record("a1", bad.served ? server.Url(bad.file) : TestVideo(bad.file)));
    // Five seconds of frames for the source to be opened, for the error to come back and for the
    // popup to be created.
    Frames(60 * 5);
    EXPECT_TRUE(LogHas("video player error: ")) << "with its reason";
    EXPECT_TRUE(PopupOpen("Popup/Popup_WiFi_Video"));
    EXPECT_FALSE(LogHas("video player loop point reached")) << "an error is not an end";
    EXPECT_FALSE(video->videoPlayer->isPlaying());
    // The failure popup's retry asks the video scene again for the same video.
    PopupWiFi* popup = WiFiPopup();
    ASSERT_TRUE(popup);
    popup->Click_Done();
    // The retry does not restart this player. It leaves the id with the manager, and the video
    // scene picks it up when it opens.
    EXPECT_TRUE(manager->isDirectPlay);
    EXPECT_EQ(manager->directName, "a1");
}

INSTANTIATE_TEST_SUITE_P(Sources, PlayerBadSourceTest,
                         ::testing::Values(BadSource{"NotFound", "nothing-here.mp4", true},
                                           BadSource{"HtmlInsteadOfAVideo", "page.html", true},
                                           BadSource{"NotAVideo", "notvideo.mp4", false},
                                           BadSource{"TruncatedMp4", "cut.mp4", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- controls, on a scripted decoder ----------------------------------------------------------

TEST_F(PlayerTest, ControlsDoNothingBeforeThePlayerIsPrepared) {
    // Thirty frames of preparing give a window in which the controls can be pressed too early.
    Video* video = OpenScene(true, {.prepareFrames = 30, .length = 10.0});
    ASSERT_TRUE(video);
    video->PlayVideoPlayer(Record("a1", "http://example.invalid/a1.mp4"));
    Frames(2);
    EXPECT_TRUE(video->loading->activeSelf()) << "shown from the start of a video";
    // Pressed after only two of the thirty frames. None of the three calls may start the video,
    // log a position or be remembered for later.
    video->PlayVideo();
    video->PauseVideo();
    video->RestartVideo();
    Frames(1);
    EXPECT_FALSE(video->videoPlayer->isPlaying());
    EXPECT_EQ(Count(Events(), "Play_a1__00_00"), 0);
    // Searching backwards from position 0 is a test for the beginning of the text. Pause events
    // begin with "Play_a1_", so not one of them may appear.
    for (const std::string& event : Events()) EXPECT_NE(event.rfind("Play_a1_", 0), 0u) << event;
    // Now 63 frames have run, well past the thirty that preparing takes. The video starts by
    // itself, so the early presses have not disturbed the normal start.
    Frames(60);
    EXPECT_FALSE(video->loading->activeSelf());
    EXPECT_TRUE(video->videoPlayer->isPlaying()) << "prepared after 30 frames, then it plays";
}

TEST_F(PlayerTest, PauseLogsThePositionAndLengthAndRestartGoesBackToTheStart) {
    Video* video = OpenScene(true, {.prepareFrames = 1, .length = 125.0});
    ASSERT_TRUE(video);
    video->PlayVideoPlayer(Record("a1", "http://example.invalid/a1.mp4"));
    Frames(3);
    ASSERT_TRUE(video->videoPlayer->isPlaying());
    // 65 seconds of playing. The few frames before it add less than a second, so the position
    // still reads 01:05.
    Frames(60 * 65);
    video->PauseVideo();
    // The id is followed by the position in minutes and seconds and then by the length: 65 seconds
    // give 01_05 and 125 seconds give 02_05. The event is there without a frame in between.
    EXPECT_EQ(Events().back(), "Play_a1_01_05_02_05");
    Frames(30);
    EXPECT_FALSE(video->videoPlayer->isPlaying());
    EXPECT_TRUE(video->btnPlay->activeSelf());
    EXPECT_FALSE(video->btnPause->activeSelf());
    const double held = video->videoPlayer->time();
    Frames(30);
    // Compared with the value read half a second earlier, so even a slow drift of a paused video
    // would show.
    EXPECT_DOUBLE_EQ(video->videoPlayer->time(), held);

    video->RestartVideo();
    // The video still stands at 65 seconds when restart pauses it, so the event carries the same
    // text as before.
    EXPECT_EQ(Events().back(), "Play_a1_01_05_02_05") << "the pause inside restart is logged too";
    Frames(1);
    EXPECT_TRUE(video->videoPlayer->isPlaying());
    // One frame after the restart is about 0.017 seconds, so 0.05 allows the first frames and
    // nothing of the old position.
    EXPECT_LT(video->videoPlayer->time(), 0.05);
    EXPECT_LT(video->slider->value(), 0.05f);
}

TEST_F(PlayerTest, PressingAndReleasingTheSeekBarPausesMovesAndPlays) {
    Video* video = OpenScene(true, {.prepareFrames = 1, .length = 100.0});
    ASSERT_TRUE(video);
    video->PlayVideoPlayer(Record("a1", "http://example.invalid/a1.mp4"));
    Frames(3);
    video->videoPlayer->Pause();   // whatever the state before the press
    Frames(1);
    engine::Button* screen = ButtonNamed("btnScreen");
    ASSERT_TRUE(screen);
    screen->Click();   // shows the controls, so that the bar takes the press
    // A third of a second for the overlay to come up, and far less than the three seconds after
    // which it would hide again.
    Frames(20);
    ASSERT_TRUE(video->isMenu);
    engine::RectF bar = video->slider->rect().WorldBounds();
    // Three quarters along the bar. With a length of 100 seconds this is second 75, which the
    // check after the release expects.
    const engine::Vec2 at{bar.x + bar.w * 0.75f, bar.y + bar.h * 0.5f};
    engine.PointerDown(0, at);
    // The frame between press and release lets the bar take the press as a step of its own, so the
    // held state can be seen before it ends.
    Frames(1);
    EXPECT_TRUE(video->isInteractable);
    EXPECT_EQ(Events().back().rfind("Play_a1_", 0), 0u) << "the press pauses, and the pause is logged";
    engine.PointerUp(0, at);
    // The release does the seek and starts the video again, although it was paused before the
    // press.
    Frames(1);
    EXPECT_FALSE(video->isInteractable);
    EXPECT_NEAR(video->videoPlayer->time(), 75.0, 1.0);
    EXPECT_TRUE(video->videoPlayer->isPlaying());
    EXPECT_TRUE(LogHas("video player finished seeking"));
}

TEST_F(PlayerTest, OverlayHidesThreeSecondsAfterItShowsAndATapHidesItAtOnce) {
    Video* video = OpenScene(true);
    ASSERT_TRUE(video);
    EXPECT_FALSE(video->isMenu) << "hidden after creation";
    video->ShowUI();
    // 175 frames, just short of three seconds; the next ten carry the time past the mark.
    Frames(60 * 3 - 5);
    EXPECT_TRUE(video->isMenu);
    Frames(10);
    EXPECT_FALSE(video->isMenu);
    // `isMenu` changes as soon as hiding begins, but the fade takes more frames, so the
    // transparency is checked later.
    Frames(20);
    EXPECT_FLOAT_EQ(video->paenlUI->alpha, 0.f);
    // An overlay that can't be seen must not catch the taps either.
    EXPECT_FALSE(video->paenlUI->blocksRaycasts);
    // SetUI switches between the two states: here it shows the hidden overlay, and the second call
    // hides it without waiting for the three seconds.
    video->SetUI();
    Frames(30);
    EXPECT_TRUE(video->isMenu);
    EXPECT_FLOAT_EQ(video->paenlUI->alpha, 1.f);
    video->SetUI();
    EXPECT_FALSE(video->isMenu);
}

// --- the mobile-data warning ------------------------------------------------------------------

TEST_F(PlayerTest, MobileDataWarnsOncePerRunAndHoldsTheFirstVideoUntilConfirmed) {
    platform::Device::Instance().SetNetworkOverride(platform::NetworkOverride::CarrierData);
    Video* video = OpenScene(true, {.prepareFrames = 1, .length = 10.0});
    ASSERT_TRUE(video);
    video->PlayVideoPlayer(Record("a1", "http://example.invalid/a1.mp4"));
    Frames(5);
    // The warning holds back only the start. Preparing goes on behind it, so the video can begin
    // soon after the answer.
    EXPECT_TRUE(video->videoPlayer->isPrepared());
    EXPECT_FALSE(video->videoPlayer->isPlaying()) << "held by the warning";
    EXPECT_TRUE(PopupOpen("Popup/Popup_WiFi"));
    EXPECT_TRUE(video->loading->activeSelf());
    // Set once the warning has been shown. The manager keeps it, not the screen, and so it still
    // holds after the scene is loaded again.
    EXPECT_TRUE(manager->fistPlay);
    EXPECT_EQ(Count(Events(), "Network_play_data"), 1);
    EXPECT_EQ(Count(Events(), "Play_a1"), 1) << "logged also while held";
    PopupWiFi* warning = WiFiPopup();
    ASSERT_TRUE(warning && warning->btnOK);
    // Goes through the button, so the whole way from the popup back to the held player is tested.
    warning->btnOK->Click();
    Frames(2);
    EXPECT_TRUE(video->videoPlayer->isPlaying());
    EXPECT_FALSE(video->loading->activeSelf());

    // Later videos of the run play at once, even after a new scene.
    engine.world().LoadNow(Data::scene_video, engine::LoadSceneMode::Single);
    Frames(2);
    // Loading the scene replaced the player, so the old pointer must not be used and a new one is
    // fetched.
    video = Video::instance();
    video->PlayVideoPlayer(Record("a2", "http://example.invalid/a2.mp4"));
    Frames(5);
    EXPECT_TRUE(video->videoPlayer->isPlaying());
    // The network is still mobile data, so it is the remembered warning that keeps the popup away.
    EXPECT_FALSE(PopupOpen("Popup/Popup_WiFi"));
}

TEST_F(PlayerTest, MobileDataWithAnotherPopupOpenNeitherWarnsNorPlaysAndTheNextVideoWarns) {
    platform::Device::Instance().SetNetworkOverride(platform::NetworkOverride::CarrierData);
    Video* video = OpenScene(true, {.prepareFrames = 1, .length = 10.0});
    ASSERT_TRUE(video);
    // Setting the flag is enough to make the app believe that a popup is open; none is created.
    manager->popupOn = true;
    video->PlayVideoPlayer(Record("a1", "http://example.invalid/a1.mp4"));
    Frames(5);
    EXPECT_TRUE(video->videoPlayer->isPrepared());
    EXPECT_FALSE(video->videoPlayer->isPlaying());
    EXPECT_FALSE(PopupOpen("Popup/Popup_WiFi"));
    // The warning was not shown, so it is not counted as given. That is why the next video below
    // still gets it.
    EXPECT_FALSE(manager->fistPlay);
    manager->popupOn = false;
    video->PlayVideoPlayer(Record("a2", "http://example.invalid/a2.mp4"));
    Frames(5);
    EXPECT_TRUE(PopupOpen("Popup/Popup_WiFi"));
    EXPECT_FALSE(video->videoPlayer->isPlaying());
}

// --- sources and waits ------------------------------------------------------------------------

TEST_F(PlayerTest, DownloadedVideoPlaysItsTemporaryCopyOfflineAndTheCopyGoesOncePrepared) {
    platform::Device::Instance().SetNetworkOverride(platform::NetworkOverride::None);
    const std::filesystem::path copy = folder / "temp.mp4";
    std::filesystem::create_directories(folder);
    // The player deletes what it is given here, so the test works on a copy and the shared clip
    // survives for the other tests.
    std::filesystem::copy_file(TestVideo("clip.mp4"), copy);
    std::vector<std::string> asked;
    // Records each request as well as answering it, so the test can see that the copy was asked
    // for exactly once.
    AppHooks::Get().loadVideo = [&](const std::string& id) -> std::optional<std::string> {
        asked.push_back(id);
        return copy.string();
    };
    Data::SetDownload("a1", true);
    Video* video = OpenScene(false);
    ASSERT_TRUE(video);
    // Nothing can be fetched from this address, so a playing video can only come from the stored
    // copy.
    video->PlayVideoPlayer(Record("a1", "http://127.0.0.1:9/unreachable.mp4"));
    EXPECT_EQ(asked, std::vector<std::string>{"a1"});
    EXPECT_TRUE(LogHas("Download Videol"));
    Frames(3);
    EXPECT_TRUE(video->videoPlayer->isPrepared());
    EXPECT_TRUE(video->videoPlayer->isPlaying());
    // Removing the file does not end playback: on POSIX systems a file that is already open stays
    // readable after its name is gone. The time check below relies on this.
    EXPECT_FALSE(std::filesystem::exists(copy)) << "deleted once prepared";
    EXPECT_EQ(Count(Events(), "Network_play_offline"), 1);
    Frames(60);
    EXPECT_NEAR(video->videoPlayer->time(), 1.0, 0.05) << "plays on from the opened file";
}

TEST_F(PlayerTest, AStoredVideoPlaysFromTheOfflineStoreWithTheNetworkOff) {
    platform::Device::Instance().SetNetworkOverride(platform::NetworkOverride::None);
    // As the downloader stores it: 4 bytes of prefix, then the video as served.
    const std::filesystem::path offline = std::filesystem::path(engine::Application::persistentDataPath()) / "Video";
    std::filesystem::create_directories(offline);
    {
        // The streams live in their own block, so both are closed and the file is fully written
        // before the player looks for it.
        std::ifstream in(TestVideo("clip.mp4"), std::ios::binary);
        std::ofstream out(offline / "a1.mp4", std::ios::binary);
        out << "\x01\x02\x03\x04" << in.rdbuf();
    }
    Data::SetDownload("a1", true);
    Video* video = OpenScene(false);
    ASSERT_TRUE(video);
    video->PlayVideoPlayer(Record("a1", "http://127.0.0.1:9/unreachable.mp4"));
    // Read before any frame runs. The copy's path is needed later, when the file itself has
    // already been deleted.
    const std::string source = video->videoPlayer->source();
    EXPECT_NE(source.find("temp.mp4"), std::string::npos) << source;
    Frames(3);
    EXPECT_TRUE(video->videoPlayer->isPrepared());
    EXPECT_TRUE(video->videoPlayer->isPlaying());
    EXPECT_FALSE(std::filesystem::exists(source)) << "the playable copy goes once prepared";
    // Two files are involved: the stored one with its prefix, which must remain for the next time,
    // and the playable copy, which is used once.
    EXPECT_TRUE(std::filesystem::exists(offline / "a1.mp4")) << "the stored copy stays";
    Frames(60);
    EXPECT_NEAR(video->videoPlayer->time(), 1.0, 0.05);
    EXPECT_FALSE(LogHas("video player error"));
}

TEST_F(PlayerTest, AStoredCopyThatCannotBeMadeLeavesThePanelWaitingWithNothingPrepared) {
    Data::SetDownload("a1", true);
    // An empty answer means that no playable copy could be made. The network is available in this
    // test, yet the player does not turn to the video's address.
    AppHooks::Get().loadVideo = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    Video* video = OpenScene(true, {.prepareFrames = 1});
    ASSERT_TRUE(video);
    video->PlayVideoPlayer(Record("a1", "http://example.invalid/a1.mp4"));
    // Ten frames would be plenty for a script that is ready after one, so an unprepared player
    // shows that no source was opened.
    Frames(10);
    EXPECT_TRUE(video->panelScreen->activeSelf());
    EXPECT_TRUE(video->loading->activeSelf());
    EXPECT_FALSE(video->videoPlayer->isPrepared());
    EXPECT_EQ(Count(Events(), "Play_a1"), 0);
}

TEST_F(PlayerTest, ANewVideoEndsTheWaitForTheOneBefore) {
    Video* video = OpenScene(true, {.prepareFrames = 20, .length = 10.0});
    ASSERT_TRUE(video);
    video->PlayVideoPlayer(Record("a1", "http://example.invalid/a1.mp4"));
    Frames(5);
    // Comes after 5 of the 20 frames, while the first video is still being prepared.
    video->PlayVideoPlayer(Record("a2", "http://example.invalid/a2.mp4"));
    // Long enough for either video to become ready. Had the first wait gone on, its event would be
    // logged as well, or the network event would appear twice.
    Frames(40);
    EXPECT_EQ(Count(Events(), "Play_a1"), 0);
    EXPECT_EQ(Count(Events(), "Play_a2"), 1);
    EXPECT_EQ(Count(Events(), "Network_play_wifi"), 1);
    EXPECT_EQ(video->videoPlayer->source(), "http://example.invalid/a2.mp4");
}

TEST_F(PlayerTest, BackLeavesForTheListStopsThePlayerAndEndsTheWait) {
    Video* video = OpenScene(true, {.prepareFrames = 20, .length = 10.0});
    ASSERT_TRUE(video);
    VideoControl* list = VideoControl::instance();
    ASSERT_TRUE(list && list->videoListPanel);
    video->PlayVideoPlayer(Record("a1", "http://example.invalid/a1.mp4"));
    // Hidden by hand, so that its return can only be the work of the back step.
    list->videoListPanel->SetActive(false);
    Frames(5);
    video->Click_Back();
    // The 20 frames of preparing would be over by now, so a wait that was still running would have
    // logged its event.
    Frames(40);
    EXPECT_EQ(Events().back(), "Play_videolist");
    EXPECT_TRUE(list->videoListPanel->activeSelf()) << "the list shows again";
    EXPECT_FALSE(video->panelScreen->activeSelf());
    EXPECT_FALSE(video->loading->activeSelf());
    EXPECT_FALSE(video->videoPlayer->isPrepared());
    // Going back empties the source and the texture too, so no picture of the old video is left
    // for the next one.
    EXPECT_EQ(video->videoPlayer->source(), "");
    EXPECT_FALSE(video->rawImageScreen->texture);
    EXPECT_EQ(Count(Events(), "Play_a1"), 0) << "the wait ended with the player";
}

TEST_F(PlayerTest, TheHooksDriveThePlayerForTheListScreen) {
    Video* video = OpenScene(true, {.prepareFrames = 1, .length = 10.0});
    ASSERT_TRUE(video);
    // From here on the player is reached through the hooks, as the list does it, and the screen
    // object is used mainly to see the effect.
    AppHooks::Get().PlayVideo(Record("a1", "http://example.invalid/a1.mp4"));
    Frames(3);
    EXPECT_TRUE(video->videoPlayer->isPlaying());
    EXPECT_EQ(AppHooks::Get().PlayingVideoId(), std::optional<std::string>("a1"));
    EXPECT_FALSE(AppHooks::Get().PlayerIsFullScreen());
    video->Click_FullScreen();
    EXPECT_TRUE(AppHooks::Get().PlayerIsFullScreen());
    AppHooks::Get().PlayerSetPortrait();
    EXPECT_FALSE(video->IsFullScreen);
    AppHooks::Get().PlayerBack();
    EXPECT_FALSE(video->panelScreen->activeSelf());

    // The scene again (the failure popup's retry reloads it): the hooks reach the new player.
    engine::Ref<Video> old(video);
    manager->LoadScene(Data::scene_video, false);
    // This load does not happen at once as with LoadNow, so it is given two seconds of frames.
    Frames(120);
    EXPECT_FALSE(old) << "the first scene's player is gone";
    Video* again = Video::instance();
    ASSERT_TRUE(again);
    // The hooks have to lead to the new player now. If they still held the first one, this call
    // would use an object that no longer exists.
    AppHooks::Get().PlayVideo(Record("a2", "http://example.invalid/a2.mp4"));
    Frames(3);
    EXPECT_TRUE(again->videoPlayer->isPlaying());
    EXPECT_EQ(AppHooks::Get().PlayingVideoId(), std::optional<std::string>("a2"));
}

TEST_F(PlayerTest, ThePlayingVideoHoldsWhileTheAppIsInTheBackground) {
    Video* video = OpenScene(true, {.prepareFrames = 1, .length = 10.0});
    ASSERT_TRUE(video);
    video->PlayVideoPlayer(Record("a1", "http://example.invalid/a1.mp4"));
    Frames(3);
    ASSERT_TRUE(video->videoPlayer->isPlaying());
    engine.SetBackground(true);
    // No frame runs in between: the video stops as part of the change to the background, and time
    // can't slip past unseen.
    EXPECT_FALSE(video->videoPlayer->isPlaying());
    engine.SetBackground(false);
    Frames(1);
    EXPECT_TRUE(video->videoPlayer->isPlaying()) << "plays on when the app is back";

    // Paused by the user before the app leaves. Coming back must tell this apart from a pause made
    // by the background, or it would start the video against the user's choice.
    video->PauseVideo();
    engine.SetBackground(true);
    engine.SetBackground(false);
    Frames(1);
    EXPECT_FALSE(video->videoPlayer->isPlaying()) << "a paused video stays paused";
}

TEST_F(PlayerTest, ADirectPlayRequestFromTheCameraPlaysItsVideoWhenTheSceneOpens) {
    // All four values are set before the scene opens, because the request is read when the screen
    // starts. Only the id is handed over; the record comes from the catalogue.
    manager->isDirectPlay = true;
    manager->directName = "a1";
    manager->directGrade = "1";
    manager->taggingName = "1_a1";
    Video* video = OpenScene(true, {.prepareFrames = 2, .length = 60.0});
    ASSERT_TRUE(video);
    Frames(10);
    // The event is "Mk_" followed by the tagging name.
    EXPECT_EQ(Count(Events(), "Mk_1_a1"), 1);
    EXPECT_EQ(video->vData.id, "a1");
    EXPECT_EQ(video->videoPlayer->source(), "u") << "the catalogue's address";
    EXPECT_TRUE(video->videoPlayer->isPrepared());
    EXPECT_TRUE(video->videoPlayer->isPlaying());
    const double before = video->videoPlayer->time();
    Frames(60);
    // Measured as a difference, so it does not matter how many of the first frames went into
    // preparing, and the tolerance can be tiny.
    EXPECT_NEAR(video->videoPlayer->time() - before, 1.0, 1e-6) << "time moves with the frames";
    EXPECT_EQ(Count(Events(), "Play_a1"), 1);
}

// --- full screen --------------------------------------------------------------------------------

TEST_F(PlayerTest, FullScreenTurnsTheVideoAreaOverTheScreenAndBackRestoresThePortraitLayout) {
    Video* video = OpenScene(true);
    ASSERT_TRUE(video);
    video->PlayVideoPlayer(Record("a1", "http://example.invalid/a1.mp4"));
    Frames(3);
    // A reference to the live rectangle, so the checks further down read its current values. The
    // portrait layout is therefore copied into separate variables before anything changes.
    engine::RectTransform& area = video->screenRect->rect();
    const engine::Vec2 anchorMin = area.anchorMin, anchorMax = area.anchorMax;
    const engine::Vec2 offsetMin = area.offsetMin(), offsetMax = area.offsetMax();
    video->Click_FullScreen();
    EXPECT_TRUE(video->IsFullScreen);
    // The angle is set within the call, while the size takes some frames to arrive and is checked
    // after them.
    EXPECT_FLOAT_EQ(area.rotation, 90.f);
    EXPECT_EQ(video->textFrameCount->fontSize, 40);
    EXPECT_EQ(video->textFrameRate->fontSize, 40);
    // Picture 1 is the one for leaving full screen, picture 0 the one for entering it.
    EXPECT_EQ(video->fullScreen->sprite, video->iconFullScreen[1]);
    EXPECT_FLOAT_EQ(video->handelIcon->rect().scale.x, 2.f);
    EXPECT_TRUE(video->mFullScreen_Pannel->activeSelf());
    // The screen itself stays in portrait and the app turns the video area instead. If the device
    // could rotate as well, the two turns would add up.
    EXPECT_FALSE(engine::Screen::autorotateToLandscapeLeft());
    EXPECT_FALSE(engine::Screen::autorotateToLandscapeRight());
    EXPECT_TRUE(engine::Screen::autorotateToPortrait());
    EXPECT_FALSE(engine::Screen::autorotateToPortraitUpsideDown());
    const float width = static_cast<float>(engine::Screen::width());
    const float height = static_cast<float>(engine::Screen::height());
    // With the reference equal to the screen, one layout unit is one pixel, and the offsets below
    // can be worked out from the screen size.
    EXPECT_EQ(video->canvasScaler->referenceResolution, (engine::Vec2{width, height}));
    Frames(20);
    // Laid out by hand, so the sizes read next belong to the values that the last frame left.
    engine::LayoutWorld(engine.world(), engine.screenSize());
    // Half the difference of the two sides. On a 750 x 1334 screen it is 292: the stretched area
    // becomes 750 + 584 = 1334 wide and 1334 - 584 = 750 high, and after the quarter turn it
    // covers the screen exactly.
    const float d = (height - width) * 0.5f;
    EXPECT_EQ(area.anchorMin, (engine::Vec2{0.f, 0.f}));
    EXPECT_EQ(area.anchorMax, (engine::Vec2{1.f, 1.f}));
    EXPECT_NEAR(area.offsetMin().x, -d, 0.01f);
    EXPECT_NEAR(area.offsetMin().y, d, 0.01f);
    EXPECT_NEAR(area.offsetMax().x, d, 0.01f);
    EXPECT_NEAR(area.offsetMax().y, -d, 0.01f);
    EXPECT_NEAR(area.size().x, height, 0.5f) << "as wide as the screen is high";
    EXPECT_NEAR(area.size().y, width, 0.5f);

    video->Click_FullScreen();
    EXPECT_FALSE(video->IsFullScreen);
    EXPECT_EQ(video->textFrameCount->fontSize, 20);
    EXPECT_EQ(video->fullScreen->sprite, video->iconFullScreen[0]);
    EXPECT_EQ(video->canvasScaler->referenceResolution, (engine::Vec2{750.f, 1334.f}));
    EXPECT_TRUE(engine::Screen::autorotateToPortrait());
    EXPECT_TRUE(engine::Screen::autorotateToPortraitUpsideDown());
    EXPECT_FALSE(engine::Screen::autorotateToLandscapeLeft());
    EXPECT_FALSE(engine::Screen::autorotateToLandscapeRight());
    EXPECT_EQ(engine::Screen::orientation(), engine::ScreenOrientation::AutoRotation);
    EXPECT_FALSE(video->mFullScreen_Pannel->activeSelf());
    // The way back takes frames too, so the portrait layout is compared only after them.
    Frames(20);
    EXPECT_EQ(area.anchorMin, anchorMin);
    EXPECT_EQ(area.anchorMax, anchorMax);
    EXPECT_NEAR(area.offsetMin().y, offsetMin.y, 0.01f);
    EXPECT_NEAR(area.offsetMax().y, offsetMax.y, 0.01f);
    EXPECT_NEAR(area.rotation, 0.f, 0.01f);
}

// A control's rectangle in the video area's own frame (origin at its middle, y downwards), so
// that places read the same whichever way the area is turned on the screen.
engine::RectF InArea(const Video& video, const engine::GameObject* control) {
    // The four corners are brought from the screen into the area's frame one by one. After a
    // quarter turn the corner that was top left is no longer so, and for this reason the extremes
    // of all four are taken.
    engine::Vec2 corners[4];
    control->rect().WorldCorners(corners);
    // Starting values beyond any real coordinate, so the first corner replaces them all.
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    for (const engine::Vec2& corner : corners) {
        engine::Vec2 local;
        EXPECT_TRUE(video.screenRect->rect().ScreenToLocal(corner, &local));
        left = std::min(left, local.x);
        right = std::max(right, local.x);
        top = std::min(top, local.y);
        bottom = std::max(bottom, local.y);
    }
    return {left, top, right - left, bottom - top};
}

TEST_F(PlayerTest, FullScreenLaysTheControlsOutAlongTheBottomOfTheTurnedView) {
    Video* video = OpenScene(true);
    ASSERT_TRUE(video);
    video->PlayVideoPlayer(Record("a1", "http://example.invalid/a1.mp4"));
    Frames(3);
    video->Click_FullScreen();
    video->ShowUI();
    // Enough for the turn to finish and the overlay to appear, and well inside the three seconds
    // before it hides again.
    Frames(20);
    engine::LayoutWorld(engine.world(), engine.screenSize());
    const engine::Vec2 view = video->screenRect->rect().size();
    ASSERT_GT(view.x, view.y) << "the turned view is landscape";
    // The origin is in the middle and y grows downwards, so the bottom edge lies at plus half the
    // height.
    const float viewBottom = view.y / 2;
    const engine::RectF seek = InArea(*video, video->slider->gameObject());
    EXPECT_GT(seek.w, view.x * 0.6f) << "the seek bar runs across the view";
    EXPECT_GT(seek.y, viewBottom - 200.f) << "in the strip along the bottom";
    const engine::RectF position = InArea(*video, video->textFrameCount->gameObject());
    const engine::RectF length = InArea(*video, video->textFrameRate->gameObject());
    // One unit of room, so labels that touch the bar exactly do not fail through rounding.
    EXPECT_LE(position.x + position.w, seek.x + 1.f) << "the position at the seek bar's left end";
    EXPECT_GE(length.x, seek.x + seek.w - 1.f) << "the length at its right end";
    // Under the seek bar, all within the view: play or pause and restart on the left, the way
    // back to the portrait view on the right.
    struct Placed {
        const char* name;
        const engine::GameObject* object;
        bool onTheRight;
    };
    // (Of play and pause, the one shown: a hidden object is not laid out.)
    engine::GameObject* playOrPause = video->btnPause->activeSelf() ? video->btnPause.Get() : video->btnPlay.Get();
    for (const Placed& control : {Placed{"btnPlay or btnPause", playOrPause, false},
                                  Placed{"btnRestart", video->btnRestart.Get(), false},
                                  Placed{"btnFullScreen", video->fullScreen->gameObject(), true}}) {
        SCOPED_TRACE(control.name);
        ASSERT_TRUE(engine::IsVisible(control.object));
        const engine::RectF place = InArea(*video, control.object);
        // Its top must not lie above the seek bar's bottom edge, apart from the one unit allowed.
        EXPECT_GE(place.y, seek.y + seek.h - 1.f);
        EXPECT_LE(place.y + place.h, viewBottom + 0.5f);
        EXPECT_GE(place.x, -view.x / 2 - 0.5f);
        EXPECT_LE(place.x + place.w, view.x / 2 + 0.5f);
        // The left edge decides. A control on the right must lie wholly beyond the middle; one on
        // the left must begin at or before it.
        EXPECT_EQ(place.x > 0.f, control.onTheRight);
    }

    video->Click_FullScreen();
    video->ShowUI();
    Frames(20);
    engine::LayoutWorld(engine.world(), engine.screenSize());
    // Portrait: position, seek bar, length and the button in one row; play over the middle.
    const engine::RectF row = InArea(*video, video->slider->gameObject());
    for (const engine::GameObject* control : {video->textFrameCount->gameObject(), video->textFrameRate->gameObject(),
                                              video->fullScreen->gameObject()}) {
        const engine::RectF place = InArea(*video, control);
        // The middles are compared, not the top edges, since labels, bar and button need not be
        // equally high.
        EXPECT_NEAR(place.y + place.h / 2, row.y + row.h / 2, 1.f) << control->name();
    }
    const engine::RectF play =
        InArea(*video, video->btnPause->activeSelf() ? video->btnPause.Get() : video->btnPlay.Get());
    // Zero is the middle of the area across.
    EXPECT_NEAR(play.x + play.w / 2, 0.f, 1.f);
}

TEST_F(PlayerTest, TheFullScreenButtonShowsTheWayInAndTheWayOutApart) {
    Video* video = OpenScene(true);
    ASSERT_TRUE(video);
    const platform::Image& in = video->iconFullScreen[0]->image();
    const platform::Image& out = video->iconFullScreen[1]->image();
    // Equal widths are needed because the same sample points are used on both pictures.
    ASSERT_EQ(in.width, out.width);
    auto lit = [](const platform::Image& image, int x, int y) {
        // Looks at the fourth byte of the pixel, its opacity, so the colour of the drawing plays
        // no part.
        return image.rgba[(static_cast<size_t>(y) * image.width + x) * 4 + 3] != 0;
    };
    // Used for rows as well as columns, so the points below treat the picture as a square and
    // mirror one point into all four corners.
    const int last = in.width - 1;
    // "To full screen": corners bent at the picture's corners; "leave": bent near the middle.
    for (auto [x, y] : {std::pair{2, 2}, std::pair{last - 2, 2}, std::pair{2, last - 2}, std::pair{last - 2, last - 2}}) {
        // Each point must be drawn in one picture and empty in the other, which fails if both
        // pictures are the same or are swapped.
        EXPECT_TRUE(lit(in, x, y)) << x << "," << y;
        EXPECT_FALSE(lit(out, x, y)) << x << "," << y;
    }
    for (auto [x, y] : {std::pair{16, 16}, std::pair{last - 16, 16}, std::pair{16, last - 16}, std::pair{last - 16, last - 16}}) {
        EXPECT_FALSE(lit(in, x, y)) << x << "," << y;
        EXPECT_TRUE(lit(out, x, y)) << x << "," << y;
    }
}

TEST_F(PlayerTest, FullScreenFollowsTheWayThePhoneIsHeldWithinHalfASecond) {
    Video* video = OpenScene(true);
    ASSERT_TRUE(video);
    engine::Input::SetDeviceOrientation(engine::DeviceOrientation::Portrait);
    // Entering full screen turns the area by 90 degrees whatever the way the phone is held; only
    // later readings change it.
    video->SetLandscape();
    engine::RectTransform& area = video->screenRect->rect();
    // Thirty frames are half a second, and one more makes sure that the moment has passed.
    Frames(31);
    EXPECT_FLOAT_EQ(area.rotation, 90.f) << "held upright: unchanged";
    engine::Input::SetDeviceOrientation(engine::DeviceOrientation::LandscapeLeft);
    Frames(31);
    EXPECT_FLOAT_EQ(area.rotation, -90.f);
    engine::Input::SetDeviceOrientation(engine::DeviceOrientation::LandscapeRight);
    Frames(31);
    EXPECT_FLOAT_EQ(area.rotation, 90.f) << "turned over: a half turn";
    // A phone lying flat says nothing about which side is up, so the last landscape direction has
    // to stay.
    engine::Input::SetDeviceOrientation(engine::DeviceOrientation::FaceUp);
    Frames(31);
    EXPECT_FLOAT_EQ(area.rotation, 90.f) << "laid flat: unchanged";
    // Leaving full screen must also end the following. The phone is turned afterwards, and 40
    // frames would be enough for a reading that still ran.
    video->SetPortrait();
    engine::Input::SetDeviceOrientation(engine::DeviceOrientation::LandscapeLeft);
    Frames(40);
    EXPECT_NEAR(area.rotation, 0.f, 0.01f) << "portrait view follows nothing";
}

TEST_F(PlayerTest, FullScreenFromUpsideDownPortraitTurnsTheOtherWayAndKeepsTheScreenUpsideDown) {
    Video* video = OpenScene(true);
    ASSERT_TRUE(video);
    // Set before full screen is entered, as the direction of the turn depends on how the screen
    // stands at that moment.
    engine::Screen::setOrientation(engine::ScreenOrientation::PortraitUpsideDown);
    Frames(1);
    video->SetLandscape();
    // On an upside-down screen both directions swap: 90 becomes -90 here, and for a phone held
    // landscape left -90 becomes 90 below.
    EXPECT_FLOAT_EQ(video->screenRect->rect().rotation, -90.f);
    EXPECT_FALSE(engine::Screen::autorotateToPortrait());
    EXPECT_TRUE(engine::Screen::autorotateToPortraitUpsideDown());
    engine::Input::SetDeviceOrientation(engine::DeviceOrientation::LandscapeLeft);
    Frames(31);
    EXPECT_FLOAT_EQ(video->screenRect->rect().rotation, 90.f);
    // Following the phone turns the video area only, so the screen must still be in the
    // orientation it had before.
    EXPECT_EQ(engine::Screen::currentOrientation(), engine::ScreenOrientation::PortraitUpsideDown);
}

// --- the automation view ------------------------------------------------------------------------

TEST_F(PlayerTest, DumpShowsThePlayerAndOrientationSetsHowThePhoneIsHeld) {
    Video* video = OpenScene(true, {.prepareFrames = 1, .length = 10.0});
    ASSERT_TRUE(video);
    std::ostringstream out;
    engine::Automation automation(engine, clock, out);
    // Adds the app's own part to the automation. The dump below has a "player" entry and the
    // script is parsed with the app's commands.
    InstallAutomation(automation);
    video->PlayVideoPlayer(Record("a1", "http://example.invalid/a1.mp4"));
    // 62 frames are a little over a second: the first ones go into preparing, and the rest bring
    // the time to within 0.02 of 1.0, about one frame.
    const auto parsed = engine::ParseScript("frames 62\norientation landscape-right\ndump\n", engine::Automation::Grammar(AutomationCommands()));
    // The parser gives either the commands or an error. The check comes first, because taking the
    // commands out of an error would throw.
    ASSERT_TRUE(std::holds_alternative<std::vector<engine::ScriptCommand>>(parsed));
    for (const engine::ScriptCommand& command : std::get<std::vector<engine::ScriptCommand>>(parsed))
        ASSERT_EQ(automation.Execute(command), std::nullopt);
    EXPECT_EQ(engine::Input::deviceOrientation(), engine::DeviceOrientation::LandscapeRight);
    // The whole output is parsed as one JSON value, so the dump must be the only command that
    // writes to it.
    const nlohmann::json dump = nlohmann::json::parse(out.str());
    const nlohmann::json& player = dump.at("player");
    EXPECT_EQ(player.at("source"), "http://example.invalid/a1.mp4");
    EXPECT_EQ(player.at("prepared"), true);
    EXPECT_EQ(player.at("playing"), true);
    EXPECT_NEAR(player.at("time").get<double>(), 1.0, 0.02);
    EXPECT_EQ(player.at("length"), 10.0);
    EXPECT_EQ(player.at("fullscreen"), false);
    EXPECT_EQ(player.at("overlay"), false);
}

// --- the time labels ------------------------------------------------------------------------------

TEST(PlayerTimeText, ShowsMinutesAndSecondsComponentsOnly) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Fractions are cut off, not rounded, so 59.9 stays at 00:59. Whole hours are dropped: 3725
    // seconds are 1 hour, 2 minutes and 5 seconds and read 02:05. A negative time reads as zero.
    for (const Case& c : {Case{0, "00:00"}, Case{59.9, "00:59"}, Case{65, "01:05"}, Case{3599, "59:59"},
                          Case{3725, "02:05"}, Case{-1, "00:00"}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(Video::MinutesSeconds(c.seconds), c.text);
    }
}

}  // namespace
}  // namespace quillet::testing
