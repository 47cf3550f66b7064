#pragma once
// Hooks between parts of the app that cannot know each other: a popup reaching the
// controller of the screen it opens over, or a controller that is not built yet.
// The app owns them, not the popups: each is set by the part that provides it while
// that part exists, and cleared by it when it goes.
//
// Whoever sets a function here captures its own object through an engine::Ref and
// does nothing once that is gone, since a hook can outlive the object that set it.
#include <functional>
#include <optional>
#include <string>

#include "app/catalogue/VideoData.h"

namespace quillet {

struct AppHooks {
    // The camera screen's recognition-failure timer. Set by the camera screen while it
    // exists. stopTimer is called by a popup opened over that screen (isCheckTimer) on
    // its first frame; checkTimer by the help popup's confirm button, which gives the
    // recognition that many seconds again.
    std::function<void()> stopTimer;
    std::function<void(float seconds)> checkTimer;

    // The rest of the camera screen that its popups reach, set by the camera screen while it
    // exists. setListener switches the image-target listener's isListener (recognised pages
    // act only while it is true); showCameraUI shows or hides the screen's interface object
    // (cameraUIObject); setTitleGrade writes the stored grade into the top bar (SetTitleGrade).
    std::function<void(bool listening)> setListener;
    std::function<void(bool shown)> showCameraUI;
    std::function<void()> setTitleGrade;

    // The identifier of the video the player holds, or none. Set by the video player
    // while it exists; called by the playback-failure popup's retry button.
    std::function<std::optional<std::string>()> playingVideoId;
    // A playable temporary copy of a downloaded video (the offline store's LoadVideo): its path,
    // or none when the stored copy cannot give one. Set by the downloader while it exists.
    std::function<std::optional<std::string>(const std::string& id)> loadVideo;

    // The user was sent to the app's page in the system settings. Set by the permission
    // exit popup and by the permissions component when they open that page; read and
    // cleared by the title screen when the app gets the focus back.
    bool returnedFromSettings = false;

    // The title sequence, as far as its popups need it, so that the popups need not know
    // the start-up screens. Set when the title scene is registered; called by the update
    // popup once it is answered (start-up goes on) and by the consent popup once consent is
    // given (on to the camera scene).
    std::function<void()> updateAnswered;
    std::function<void()> termsAccepted;

    // The video scene's player, as the list screen drives it. Set by the player while it
    // exists: start a record (streamed, or its offline copy when downloaded), whether it is
    // in full screen, back to portrait, and its back action (to the list).
    std::function<void(const VideoData&)> playVideo;
    std::function<bool()> playerIsFullScreen;
    std::function<void()> playerSetPortrait;
    std::function<void()> playerBack;

    // The downloader of the video scene, as the list screen starts it. Set by the downloader
    // while it exists: one video, every missing video of a semester (0 or 1) of the grade
    // shown, and removing a video's offline copy.
    std::function<void(const VideoData&)> downloadVideo;
    std::function<void(int semester)> downloadSemester;
    std::function<void(const std::string& id)> deleteOfflineFile;

    // The list screen's panel, shown again by the player's back action. Set by the list
    // screen while it exists.
    std::function<void(bool shown)> videoListOnOff;

    // The calls, each doing nothing while its hook is empty.
    void StopTimer() const {
        if (stopTimer) stopTimer();
    }
    void CheckTimer(float seconds) const {
        if (checkTimer) checkTimer(seconds);
    }
    void SetListener(bool listening) const {
        if (setListener) setListener(listening);
    }
    void ShowCameraUI(bool shown) const {
        if (showCameraUI) showCameraUI(shown);
    }
    void SetTitleGrade() const {
        if (setTitleGrade) setTitleGrade();
    }
    std::optional<std::string> PlayingVideoId() const { return playingVideoId ? playingVideoId() : std::nullopt; }
    std::optional<std::string> LoadVideo(const std::string& id) const {
        return loadVideo ? loadVideo(id) : std::nullopt;
    }
    void UpdateAnswered() const {
        if (updateAnswered) updateAnswered();
    }
    void TermsAccepted() const {
        if (termsAccepted) termsAccepted();
    }

    void PlayVideo(const VideoData& data) const {
        if (playVideo) playVideo(data);
    }
    bool PlayerIsFullScreen() const { return playerIsFullScreen && playerIsFullScreen(); }
    void PlayerSetPortrait() const {
        if (playerSetPortrait) playerSetPortrait();
    }
    void PlayerBack() const {
        if (playerBack) playerBack();
    }
    void DownloadVideo(const VideoData& data) const {
        if (downloadVideo) downloadVideo(data);
    }
    void DownloadSemester(int semester) const {
        if (downloadSemester) downloadSemester(semester);
    }
    void DeleteOfflineFile(const std::string& id) const {
        if (deleteOfflineFile) deleteOfflineFile(id);
    }
    void VideoListOnOff(bool shown) const {
        if (videoListOnOff) videoListOnOff(shown);
    }

    // The hooks of this run.
    static AppHooks& Get();
};

}  // namespace quillet
