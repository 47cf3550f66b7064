/*
 * Plays one catalogue video at a time in a panel of the scene and runs the controls around it.
 * PlayVideoPlayer picks the source, an offline copy or the video's url, and starts PlayVideoCo,
 * which waits for the preparation, fades the picture in and then plays, or first asks on mobile
 * data. From then on OnUpdate copies the player's state to labels, buttons and slider every frame,
 * leaving the slider alone while isInteractable is set. Other screens reach the player through the
 * AppHooks functions set while it is enabled. SetLandscape saves the video area's layout and
 * SetPortrait brings it back.
 */
#include "app/player/Video.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/core/AppHooks.h"
#include "app/core/Data.h"
#include "app/core/PlayManager.h"
#include "app/player/SeekBar.h"
#include "app/popups/Popups.h"
#include "engine/Tweens.h"
#include "engine/ui/Build.h"

namespace quillet {
namespace {

// Remembers the last Video found. It is kept in the world, so a new world starts with no player.
struct VideoSlot {
    engine::Ref<Video> cached;
};

VideoSlot* Slot() {
    engine::World* world = engine::World::Current();
    return world ? &world->Slot<VideoSlot>() : nullptr;
}

// Uses Existing rather than Instance, so sending an event or reading a flag never creates a
// manager.
PlayManager* Manager() { return PlayManager::Existing(); }

void Event(const std::string& name) {
    if (PlayManager* manager = Manager()) manager->GAEvent(name);
}

// A reference that is unset or whose object is gone is skipped, so a scene may leave out parts of
// the player.
void ShowObject(const engine::Ref<engine::GameObject>& object, bool shown) {
    if (engine::GameObject* live = object.Get()) live->SetActive(shown);
}

// Deletes the temporary offline copy at `source`, when that is the file being played.
void DeleteTemporaryCopy(const std::string& source, const std::string& temporaryCopy) {
    // For a streamed video temporaryCopy is empty and matches no source, so only a file made by
    // the offline store can be deleted.
    if (source.empty() || source != temporaryCopy) return;
    std::error_code error;
    // The error_code forms keep a file system failure from throwing into playback; a failed delete
    // is only logged.
    if (std::filesystem::is_regular_file(source, error)) {
        std::filesystem::remove(source, error);
        if (error) engine::Log::Warning("the temporary copy " + source + " cannot be deleted: " + error.message());
    }
}

}  // namespace

// Searches the world only when the remembered player is gone or about to be destroyed. A search
// without result is not final: the next call looks again.
Video* Video::instance() {
    VideoSlot* slot = Slot();
    if (!slot) return nullptr;
    if (Video* live = slot->cached.Get(); live && !live->gameObject()->pendingDestroy()) return live;
    Video* found = nullptr;
    engine::World::Current()->ForEachObject([&](engine::GameObject* object) {
        // The walk cannot be broken off, so once a player is found the remaining objects are
        // passed over and the first one wins.
        if (found || object->pendingDestroy()) return;
        if (auto* video = object->GetComponent<Video>()) found = video;
    });
    slot->cached = found;
    return found;
}

// Fractions are cut off and hours dropped: 75.9 gives "01:15", and 3725 gives 62 minutes, 62 % 60
// = 2, so "02:05".
std::string Video::MinutesSeconds(double seconds) {
    // Converting NaN, infinity or an unknown length to an integer could be undefined, so these and
    // negative times count as 0.
    const long whole = seconds > 0 && std::isfinite(seconds) ? static_cast<long>(seconds) : 0;
    char text[16];
    std::snprintf(text, sizeof text, "%02ld:%02ld", (whole / 60) % 60, whole % 60);
    return text;
}

// --- life -------------------------------------------------------------------------------

void Video::OnCreated() {
    // The screen stays invisible until PlayVideoCo fades it in. A fade still running would
    // overwrite the alpha, so it is ended first.
    if (engine::RawImage* screen = rawImageScreen.Get()) {
        engine::KillTweens(screen);
        screen->setAlpha(0.f);
    }
    InItialized();
    HideUI();
}

void Video::InItialized() {
    // Only raises the rate; a target of 60 or more is kept.
    if (engine::Time::targetFrameRate() < 60) engine::Time::setTargetFrameRate(60);
    // SeekBar looks for the Slider on its own object, so it has to be added to the slider's
    // object. The check keeps a second one from being added.
    if (engine::Slider* bar = slider.Get(); bar && !bar->GetComponent<SeekBar>()) bar->gameObject()->AddComponent<SeekBar>();
    SetVideoPlayer();
}

void Video::SetVideoPlayer() {
    engine::Log::Info("SetVideoPlayer");
    if (engine::VideoPlayer* player = videoPlayer.Get()) {
        // Playback must begin only through PlayVideo, after the preparation and the mobile data
        // question.
        player->playOnAwake = false;
        player->isLooping = false;
        player->audioOutputMode = engine::VideoAudioOutputMode::AudioSource;
        auto* audio = gameObject()->GetComponent<engine::AudioSource>();
        if (!audio) audio = gameObject()->AddComponent<engine::AudioSource>();
        player->EnableAudioTrack(0, true);
        player->SetTargetAudioSource(0, audio);
    }
    if (engine::Text* label = textFrameCount.Get()) label->setText("00:00");
}

void Video::OnEnabled() {
    if (engine::VideoPlayer* player = videoPlayer.Get()) {
        // Of these callbacks only this one does more than log. Preparation is polled in
        // PlayVideoCo, so nothing waits for prepareCompleted.
        player->errorReceived = [](engine::VideoPlayer&, const std::string& message) {
            engine::Log::Info("video player error: " + message);
            engine::Resources::Instantiate("Popup/Popup_WiFi_Video");
        };
        player->loopPointReached = [](engine::VideoPlayer&) { engine::Log::Info("video player loop point reached"); };
        player->prepareCompleted = [](engine::VideoPlayer&) { engine::Log::Info("video player finished preparing"); };
        player->seekCompleted = [](engine::VideoPlayer&) { engine::Log::Info("video player finished seeking"); };
        player->started = [](engine::VideoPlayer&) { engine::Log::Info("video player started"); };
    }
    // What the list screen and the popups reach of the player while it exists.
    AppHooks& hooks = AppHooks::Get();
    // The hooks are stored outside this object, so each one checks this reference at the call
    // instead of keeping a bare this.
    engine::Ref<Video> self(this);
    hooks.playVideo = [self](const VideoData& data) {
        if (Video* live = self.Get()) live->PlayVideoPlayer(data);
    };
    hooks.playerIsFullScreen = [self] { return self && self->IsFullScreen; };
    hooks.playerSetPortrait = [self] {
        if (Video* live = self.Get()) live->SetPortrait();
    };
    hooks.playerBack = [self] {
        if (Video* live = self.Get()) live->Click_Back();
    };
    // Gives the id of the video last handed to PlayVideoPlayer, or nothing before the first one.
    hooks.playingVideoId = [self]() -> std::optional<std::string> {
        if (Video* live = self.Get(); live && !live->vData.id.empty()) return live->vData.id;
        return std::nullopt;
    };
}

void Video::OnDisabled() {
    if (engine::VideoPlayer* player = videoPlayer.Get()) {
        player->errorReceived = nullptr;
        player->loopPointReached = nullptr;
        player->prepareCompleted = nullptr;
        player->seekCompleted = nullptr;
        player->started = nullptr;
    }
    // The hooks have one owner at a time: OnEnabled overwrites them and this clears them without
    // asking who set them, so the code counts on a single enabled player.
    AppHooks& hooks = AppHooks::Get();
    hooks.playVideo = nullptr;
    hooks.playerIsFullScreen = nullptr;
    hooks.playerSetPortrait = nullptr;
    hooks.playerBack = nullptr;
    hooks.playingVideoId = nullptr;
}

// --- starting a video -----------------------------------------------------------------------

void Video::PlayVideoPlayer(const VideoData& data) {
    ShowObject(loading, true);
    if (engine::RawImage* screen = rawImageScreen.Get()) {
        engine::KillTweens(screen);
        screen->setAlpha(0.f);
    }
    engine::Log::Info(data.id);
    // Kept as a member because the coroutine and the later events need the id after this call has
    // returned.
    vData = data;
    if (engine::Text* label = textTopTitle.Get()) label->setText(data.title);
    if (engine::Text* label = textTitle.Get()) label->setText(data.title);
    if (engine::Text* label = textSubTitle.Get()) label->setText("[" + data.type + "] " + data.page + "\n" + data.title_sub);
    if (engine::Text* label = textInfo.Get()) label->setText(data.info);
    ShowObject(panelScreen, true);
    // A wait for an earlier video would act on this one's preparation: it ends here.
    EndPlayWait();

    std::string source;
    // Forgets the previous video's copy, so that it cannot be taken for this one's source.
    temporaryCopy_.clear();
    if (Data::GetDownload(data.id)) {
        engine::Log::Info("Download Videol");
        std::optional<std::string> path = AppHooks::Get().LoadVideo(data.id);
        if (!path) {
            // The offline store could not make the copy (it says why and shows the failure
            // popup): the panel keeps its titles and loading indicator, nothing is prepared.
            engine::Log::Info("no playable copy of " + data.id + ": nothing to prepare");
            // Without this the previous video would stay loaded in the player behind the new
            // titles.
            ClearSource();
            return;
        }
        source = *path;
        // Marks the source as a throwaway file, to be deleted once the player is prepared.
        temporaryCopy_ = source;
    } else {
        source = data.url;
    }
    engine::VideoPlayer* player = videoPlayer.Get();
    if (!player) return;
    player->url = source;
    player->Prepare();
    // The handle is kept so that EndPlayWait can stop the wait when another video is chosen or the
    // user leaves.
    playCo_ = StartCoroutine(PlayVideoCo(), "PlayVideoCo");
}

void Video::ClearSource() {
    if (engine::VideoPlayer* player = videoPlayer.Get()) {
        player->Stop();
        player->url.clear();
    }
}

// Once stopped, a preparation that finishes late can no longer start playback.
void Video::EndPlayWait() { StopCoroutine(playCo_); }

engine::Task Video::PlayVideoCo() {
    engine::VideoPlayer* player = videoPlayer.Get();
    if (!player) co_return;
    // The player may be destroyed during a wait, so the loop tests this reference and the plain
    // pointer is fetched again afterwards.
    engine::Ref<engine::VideoPlayer> link(player);
    player->Prepare();
    time = 0.f;
    // There is no time limit: the wait ends when the player is prepared or gone, or through
    // EndPlayWait.
    while (link && !link->isPrepared()) {
        time += engine::Time::deltaTime();
        if (time >= 1.f) ShowObject(loading, true);
        co_await engine::NextFrame();
    }
    if (!link) co_return;
    player = link.Get();

    if (engine::Text* label = textFrameRate.Get()) label->setText(MinutesSeconds(player->length()));
    // The slider runs in seconds, so its value and the playback time can be exchanged directly in
    // Seek and OnUpdate. The length is read only now because it needs a prepared player: 95.5
    // seconds gives a maximum of 95.5 and the label "01:35".
    if (engine::Slider* bar = slider.Get()) bar->maxValue = static_cast<float>(player->length());
    if (engine::RawImage* screen = rawImageScreen.Get()) {
        screen->texture = player->texture();
        engine::KillTweens(screen);
        // Setting the colour also resets the alpha, so the alpha goes back to 0 after it and the
        // fade starts from invisible.
        screen->color = engine::Color::White();
        screen->setAlpha(0.f);
        engine::FadeTo(screen, 1.f, 0.15f);
    }

    const engine::NetworkReachability network = engine::Application::internetReachability();
    switch (network) {
        case engine::NetworkReachability::NotReachable: Event("Network_play_offline"); break;
        case engine::NetworkReachability::ReachableViaLocalAreaNetwork: Event("Network_play_wifi"); break;
        case engine::NetworkReachability::ReachableViaCarrierDataNetwork: Event("Network_play_data"); break;
    }
    PlayManager* manager = Manager();
    // The question comes with the first video on mobile data; fistPlay is then set, and while it
    // stays set later videos take the other branch. Without a manager there is nothing to remember
    // the answer, and the video plays directly.
    if (network == engine::NetworkReachability::ReachableViaCarrierDataNetwork && manager && !manager->fistPlay) {
        if (!manager->popupOn) {
            manager->fistPlay = true;
            engine::GameObject* popup = engine::Resources::Instantiate("Popup/Popup_WiFi");
            PopupWiFi* warning = popup ? popup->GetComponent<PopupWiFi>() : nullptr;
            if (warning && warning->btnOK) {
                engine::Ref<Video> self(this);
                // Runs at the press, possibly long after this coroutine has ended, so it checks
                // that the player still exists and reads the source and the copy's path as they
                // are then. It does the same work as the branch without a question.
                warning->btnOK->AddListener([self] {
                    Video* live = self.Get();
                    if (!live) return;
                    ShowObject(live->loading, false);
                    if (engine::VideoPlayer* held = live->videoPlayer.Get())
                        DeleteTemporaryCopy(held->source(), live->temporaryCopy_);
                    live->PlayVideo();
                });
            }
        }
    } else {
        // The copy goes only after the preparation; preparing again from the same path would no
        // longer find it.
        DeleteTemporaryCopy(player->source(), temporaryCopy_);
        ShowObject(loading, false);
        PlayVideo();
    }
    Event("Play_" + vData.id);
}

// --- controls ----------------------------------------------------------------------------

void Video::PlayVideo() {
    // Does nothing until the preparation is done, so buttons and the seek bar may call it at any
    // moment.
    engine::VideoPlayer* player = videoPlayer.Get();
    if (player && player->isPrepared()) player->Play();
}

void Video::PauseVideo() {
    engine::VideoPlayer* player = videoPlayer.Get();
    if (!player || !player->isPrepared()) return;
    // The position and length come from the labels, as last shown. With id "a1" at 01:05 of 02:30
    // and the colons replaced, the event is "Play_a1_01_05_02_30".
    std::string event = "Play_" + vData.id + "_" + (textFrameCount ? textFrameCount->text() : std::string()) + "_" +
                        (textFrameRate ? textFrameRate->text() : std::string());
    std::replace(event.begin(), event.end(), ':', '_');
    Event(event);
    player->Pause();
}

void Video::RestartVideo() {
    engine::VideoPlayer* player = videoPlayer.Get();
    if (!player || !player->isPrepared()) return;
    // Pausing first sends the event with the position reached, before the bar and the player go
    // back to zero.
    PauseVideo();
    if (engine::Slider* bar = slider.Get()) bar->setValue(0.f);
    // The restart button means the beginning: the player goes there with the bar.
    player->setTime(0.0);
    PlayVideo();
}

void Video::Seek() {
    engine::VideoPlayer* player = videoPlayer.Get();
    engine::Slider* bar = slider.Get();
    // The isInteractable test limits seeking to a bar held by the user; changes to the bar made by
    // code do not move playback.
    if (isInteractable && player && bar && player->canSetTime() && player->isPrepared()) player->setTime(bar->value());
}

void Video::OnUpdate() {
    engine::VideoPlayer* player = videoPlayer.Get();
    if (engine::Text* label = textFrameCount.Get()) label->setText(MinutesSeconds(player ? player->time() : 0.0));
    if (IsFullScreen) FollowOrientation();
    const bool playing = player && player->isPlaying();
    // Both buttons follow the player's real state every frame, so the code that plays or pauses
    // need not switch them.
    ShowObject(btnPlay, !playing);
    ShowObject(btnPause, playing);
    // The bar is moved without notifying, so its listeners do not take normal playback for a
    // change by the user. While it is held it stays under the finger.
    if (player && player->isPrepared() && !isInteractable)
        if (engine::Slider* bar = slider.Get()) bar->SetValueWithoutNotify(static_cast<float>(player->time()));
}

// --- the controls overlay -----------------------------------------------------------------

void Video::SetUI() {
    // isMenu changes when a fade starts, not when it ends, so a tap in the middle of a fade turns
    // it round.
    if (isMenu) HideUI();
    else ShowUI();
}

void Video::ShowUI() {
    engine::CanvasGroup* group = paenlUI.Get();
    // A fade in the other direction may still be running, and two would fight over the alpha.
    if (group) engine::KillTweens(group);
    isMenu = true;
    if (group) {
        engine::FadeTo(group, 1.f, 0.25f)->SetEase(engine::Ease::OutCubic);
        group->blocksRaycasts = true;
    }
    if (!isInteractable) {
        // Each call replaces the running countdown, so the controls get a full three seconds
        // again.
        StopCoroutine(checkUiCo_);
        checkUiCo_ = StartCoroutine(CheckUI(), "CheckUI");
    }
}

void Video::HideUI() {
    engine::CanvasGroup* group = paenlUI.Get();
    if (group) engine::KillTweens(group);
    isMenu = false;
    if (group) {
        // Presses pass through from the start of the fade, so controls that are vanishing cannot
        // be hit.
        group->blocksRaycasts = false;
        engine::FadeTo(group, 0.f, 0.15f)->SetEase(engine::Ease::OutCubic);
    }
}

// Adds up frame times instead of waiting once, so it also ends when something else hides the
// controls earlier.
engine::Task Video::CheckUI() {
    float left = 3.f;
    while (isMenu) {
        left -= engine::Time::deltaTime();
        if (left <= 0.f) {
            HideUI();
            co_return;
        }
        co_await engine::NextFrame();
    }
}

// --- leaving ------------------------------------------------------------------------------

void Video::Click_Back() {
    Event("Play_videolist");
    AppHooks::Get().VideoListOnOff(true);
    // Comes before the player is stopped, so that no pending wait can start the video again behind
    // the list.
    EndPlayWait();
    if (engine::RawImage* screen = rawImageScreen.Get()) screen->texture.reset();
    ShowObject(panelScreen, false);
    if (engine::VideoPlayer* player = videoPlayer.Get()) player->Stop();
    if (engine::RawImage* screen = rawImageScreen.Get()) {
        engine::KillTweens(screen);
        screen->setAlpha(0.f);
    }
    ShowObject(loading, false);
}

void Video::Click_AR() {
    Event("Play_cam");
    // LoadScene works in the background while this scene keeps running, so a wait left active
    // could still start the video.
    EndPlayWait();
    if (PlayManager* manager = Manager()) manager->LoadScene(Data::scene_camera, false);
}

// --- full screen ----------------------------------------------------------------------------

void Video::Click_FullScreen() {
    if (IsFullScreen) SetPortrait();
    else SetLandscape();
}

void Video::SetLandscape() {
    if (engine::GameObject* handle = handelIcon.Get()) handle->rect().scale = {2.f, 2.f};
    if (engine::Image* button = fullScreen.Get()) {
        button->rect().scale = {2.f, 2.f};
        button->sprite = iconFullScreen[1];
    }
    for (engine::Text* label : {textFrameCount.Get(), textFrameRate.Get()})
        if (label) label->fontSize = 40;
    LayOutPlayerControls(*this, true);
    // Set before the area is looked up, so the button toggles back correctly even in a scene
    // without that area.
    IsFullScreen = true;
    engine::GameObject* area = screenRect.Get();
    if (!area) return;
    engine::RectTransform& rect = area->rect();
    // Must be read before the tweens below move the area. Click_FullScreen comes here only when
    // not yet in full screen, so the saved values are not those of the full screen layout.
    firstOffsetMin = rect.offsetMin();
    firstOffsetMax = rect.offsetMax();
    firstAnchorMin = rect.anchorMin;
    firstAnchorMax = rect.anchorMax;

    const engine::ScreenOrientation orientation = engine::Screen::currentOrientation();
    // Any orientation other than Portrait is treated as upside down portrait, and the area turns
    // the other way.
    const bool portrait = orientation == engine::ScreenOrientation::Portrait;
    // The screen stays where it is: no turn to either landscape, only to the portrait it is in.
    engine::Screen::setAutorotateToLandscapeLeft(false);
    engine::Screen::setAutorotateToLandscapeRight(false);
    engine::Screen::setAutorotateToPortrait(portrait);
    engine::Screen::setAutorotateToPortraitUpsideDown(!portrait);
    // The video area turns a quarter (clockwise on the screen for +90) over the whole screen.
    engine::KillTweens(&rect);
    rect.rotation = portrait ? 90.f : -90.f;

    const int width = engine::Screen::width();
    const int height = engine::Screen::height();
    // With the reference equal to the screen, a canvas unit is one pixel, the unit in which d is
    // computed below.
    if (engine::CanvasScaler* scaler = canvasScaler.Get())
        scaler->referenceResolution = {static_cast<float>(width), static_cast<float>(height)};
    ShowObject(mFullScreen_Pannel, true);

    engine::Vec2 anchorMin{0.f, 0.f};
    engine::Vec2 anchorMax{1.f, 1.f};
    engine::GameObject* list = listControllerRect.Get();
    // Without a linked list object the first live one named "VideoControl" lends its anchors;
    // without that too, the area stretches over its whole parent.
    if (!list) {
        engine::World::Current()->ForEachObject([&](engine::GameObject* object) {
            if (!list && object->name() == "VideoControl" && !object->pendingDestroy()) list = object;
        });
    }
    if (list) {
        anchorMin = list->rect().anchorMin;
        anchorMax = list->rect().anchorMax;
    }
    // Half the difference between the sides swaps width and height around the same centre. On a
    // 720 by 1280 screen with full stretch d is 280: the width becomes 720 + 560 = 1280 and the
    // height 1280 - 560 = 720, which fills the screen after the quarter turn.
    const float d = static_cast<float>(height - width) * 0.5f;
    engine::AnchorMinTo(&rect, anchorMin, 0.2f);
    engine::AnchorMaxTo(&rect, anchorMax, 0.2f);
    engine::OffsetMinTo(&rect, {-d, d}, 0.2f);
    engine::OffsetMaxTo(&rect, {d, -d}, 0.2f);
}

void Video::SetPortrait() {
    if (engine::GameObject* handle = handelIcon.Get()) handle->rect().scale = {1.f, 1.f};
    if (engine::Image* button = fullScreen.Get()) {
        button->rect().scale = {1.f, 1.f};
        button->sprite = iconFullScreen[0];
    }
    for (engine::Text* label : {textFrameCount.Get(), textFrameRate.Get()})
        if (label) label->fontSize = 20;
    LayOutPlayerControls(*this, false);
    IsFullScreen = false;
    // Automatic rotation leaves the choice to the four flags below, which allow both portrait
    // positions and no landscape.
    engine::Screen::setOrientation(engine::ScreenOrientation::AutoRotation);
    engine::Screen::setAutorotateToLandscapeLeft(false);
    engine::Screen::setAutorotateToLandscapeRight(false);
    engine::Screen::setAutorotateToPortrait(true);
    engine::Screen::setAutorotateToPortraitUpsideDown(true);
    ShowObject(mFullScreen_Pannel, false);
    if (engine::GameObject* area = screenRect.Get()) {
        engine::RectTransform& rect = area->rect();
        // The move into full screen may still be under way and would pull against the way back.
        engine::KillTweens(&rect);
        // The video area is the one turned object: it turns back with its place.
        engine::RotateTo(&rect, 0.f, 0.25f);
        engine::OffsetMinTo(&rect, firstOffsetMin, 0.2f);
        engine::OffsetMaxTo(&rect, firstOffsetMax, 0.2f);
        engine::AnchorMinTo(&rect, firstAnchorMin, 0.2f);
        engine::AnchorMaxTo(&rect, firstAnchorMax, 0.2f);
    }
    // Undoes the pixel-sized reference set for full screen.
    if (engine::CanvasScaler* scaler = canvasScaler.Get()) scaler->referenceResolution = kPortraitResolution;
}

void Video::FollowOrientation() {
    tTime += engine::Time::deltaTime();
    if (tTime < 0.5f) return;
    // Keeps the remainder so that the checks average two a second: at 0.52 the next period starts
    // with 0.02.
    tTime -= 0.5f;
    const bool portrait = engine::Screen::currentOrientation() == engine::ScreenOrientation::Portrait;
    const engine::DeviceOrientation held = engine::Input::deviceOrientation();
    std::optional<float> angle;
    if (held == engine::DeviceOrientation::LandscapeLeft) angle = portrait ? -90.f : 90.f;
    else if (held == engine::DeviceOrientation::LandscapeRight) angle = portrait ? 90.f : -90.f;
    // Held upright, flat or in an unknown position, the device gives no angle and the area keeps
    // its last turn.
    if (!angle) return;
    if (engine::GameObject* area = screenRect.Get()) area->rect().rotation = *angle;
}

// --- state for dumps ------------------------------------------------------------------------

std::optional<PlayerState> CurrentPlayerState() {
    Video* video = Video::instance();
    if (!video) return std::nullopt;
    PlayerState state;
    // With a Video but no player, these fields keep their defaults and only the two flags below
    // are filled.
    if (engine::VideoPlayer* player = video->videoPlayer.Get()) {
        state.source = player->source();
        state.prepared = player->isPrepared();
        state.playing = player->isPlaying();
        state.time = player->time();
        state.length = player->length();
    }
    state.fullscreen = video->IsFullScreen;
    // Tells what the controls are heading for: true from the start of the fade in, false from the
    // start of the fade out.
    state.overlay = video->isMenu;
    return state;
}

}  // namespace quillet
