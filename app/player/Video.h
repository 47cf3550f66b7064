#pragma once
// The player screen of the video scene: the record's titles and description, the video
// (its offline copy when downloaded, else streamed from its address), play, pause, restart,
// a seek bar, a controls overlay that hides itself after 3 s, the back button to the list,
// the button to the camera scene, the once-per-run warning before playing over mobile data,
// and the landscape full-screen view that follows the way the phone is held.
//
// The list screen hands it a record (AppHooks::playVideo, or PlayVideoPlayer directly); the
// player's progress is polled once per frame, its events only write the log, apart from an
// error, which opens the playback-failure popup.
#include <optional>
#include <string>

#include "app/catalogue/VideoData.h"
#include "engine/Engine.h"
#include "engine/ui/Image.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "engine/video/VideoPlayer.h"

namespace quillet {

class Video : public engine::Component {
public:
    static constexpr const char* kClassName = "Video";
    std::string TypeName() const override { return kClassName; }
    // The reference resolution of the portrait view.
    static constexpr engine::Vec2 kPortraitResolution{750.f, 1334.f};

    // The scene's player (found again when the cached one is gone).
    static Video* instance();

    // --- the screen ---
    bool isMenu = true;
    bool IsMenu() const { return isMenu; }
    void SetIsMenu(bool value) { isMenu = value; }
    bool IsFullScreen = false;
    engine::Ref<engine::RawImage> rawImageScreen;
    engine::Ref<engine::VideoPlayer> videoPlayer;
    engine::Ref<engine::GameObject> loading;
    engine::Ref<engine::Slider> slider;
    engine::Ref<engine::CanvasGroup> paenlUI;
    engine::Ref<engine::GameObject> btnPlay;
    engine::Ref<engine::GameObject> btnPause;
    engine::Ref<engine::GameObject> panelScreen;
    engine::Ref<engine::Text> textFrameCount;
    engine::Ref<engine::Text> textFrameRate;
    engine::Ref<engine::Text> textTitle;
    engine::Ref<engine::Text> textSubTitle;
    engine::Ref<engine::Text> textInfo;
    engine::Ref<engine::Text> textTopTitle;
    VideoData vData;
    float time = 0.f;
    bool isInteractable = false;

    // --- full screen ---
    engine::Ref<engine::GameObject> mFullScreen_Pannel;
    std::shared_ptr<engine::Texture> iconFullScreen[2];
    engine::Ref<engine::GameObject> handelIcon;
    engine::Ref<engine::Image> fullScreen;
    float tTime = 0.f;
    engine::Ref<engine::GameObject> screenRect;
    engine::Vec2 firstOffsetMin{};
    engine::Vec2 firstOffsetMax{};
    engine::Vec2 firstAnchorMin{};
    engine::Vec2 firstAnchorMax{};
    engine::Ref<engine::CanvasScaler> canvasScaler;
    // The overlay's strip and restart button, which the views place differently.
    engine::Ref<engine::GameObject> controlBar;
    engine::Ref<engine::GameObject> btnRestart;
    // The list controller's own rectangle, whose anchors the video area takes in full screen
    // (found by its name "VideoControl" when the scene did not give it; the whole canvas else).
    engine::Ref<engine::GameObject> listControllerRect;

    // --- operations ---
    void InItialized();
    void SetVideoPlayer();
    // Starts a video: titles, source (offline copy or address), then the wait until it is ready.
    void PlayVideoPlayer(const VideoData& data);
    void PlayVideo();
    void PauseVideo();
    void RestartVideo();
    void Seek();
    void SetUI();
    void ShowUI();
    void HideUI();
    void Click_Back();
    void Click_AR();
    void Click_FullScreen();
    void SetLandscape();
    void SetPortrait();

    // "mm:ss" of a time in seconds: the minutes and seconds components (hours are not shown).
    static std::string MinutesSeconds(double seconds);

protected:
    void OnCreated() override;
    void OnEnabled() override;
    void OnUpdate() override;
    void OnDisabled() override;

private:
    engine::Task PlayVideoCo();
    engine::Task CheckUI();
    void FollowOrientation();
    // Ends an earlier wait for a video to become ready (a new video starts, or the player is left).
    void EndPlayWait();
    void ClearSource();

    engine::CoroutineHandle playCo_;
    // The temporary offline copy being played, deleted once it is prepared (the only file the
    // player ever deletes: a file path given as a record's address is not the player's to remove).
    std::string temporaryCopy_;
    engine::CoroutineHandle checkUiCo_;
};

// Reads player events the same way a tester reads a dump: the state of the scene's player.
struct PlayerState {
    std::string source;
    bool prepared = false;
    bool playing = false;
    double time = 0.0;
    double length = 0.0;
    bool fullscreen = false;
    bool overlay = false;
};
std::optional<PlayerState> CurrentPlayerState();

// Places the controls of the overlay for the portrait view or for the full-screen (landscape)
// view; whatever of them the player was not given stays out of it.
void LayOutPlayerControls(Video& video, bool fullScreen);

// Builds the player screen under the scene's canvas (its panel hidden until a video starts).
Video* BuildVideoPlayer(engine::GameObject* canvas);

}  // namespace quillet
