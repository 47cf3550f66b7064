/*
 * Plays a video through a backend that is created on the first Prepare and kept until the
 * component is destroyed. Control calls go straight to the backend, while its events, and errors
 * found here, collect in events_ and reach the handlers from OnUpdate. That step also moves the
 * newest picture into the texture. Before a backend exists, the state methods return false, zero
 * or an empty string, and Play, Pause and setTime leave playback alone.
 */
#include "engine/video/VideoPlayer.h"

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/World.h"

namespace engine {
namespace {

// Kept in the current World, so a factory set in one world does not reach players in another;
// without a current world, setting one does nothing.
struct VideoSlot {
    VideoPlayer::BackendFactory factory;
};

VideoSlot* Slot() {
    World* world = World::Current();
    return world ? &world->Slot<VideoSlot>() : nullptr;
}

}  // namespace

void VideoPlayer::SetBackendFactory(BackendFactory factory) {
    if (VideoSlot* slot = Slot()) slot->factory = std::move(factory);
}

void VideoPlayer::SetTargetAudioSource(int track, AudioSource* source) {
    if (track == 0) audioSource_ = source;
}

void VideoPlayer::EnableAudioTrack(int track, bool enabled) {
    if (track == 0) audioTrackEnabled_ = enabled;
}

// Asked when Prepare opens a source, so the mode, track and mute settings should be in place
// before that call.
bool VideoPlayer::AudioWanted() const {
    return audioOutputMode == VideoAudioOutputMode::AudioSource && audioTrackEnabled_ && audioSource_ &&
           !audioSource_->mute;
}

bool VideoPlayer::EnsureBackend() {
    if (backend_) return true;
    // A factory set for the world wins over mpv, and the options below are then not used.
    if (VideoSlot* slot = Slot(); slot && slot->factory) {
        backend_ = slot->factory();
    } else {
        Engine* running = Engine::Current();
        platform::MpvOptions options;
        options.timing = running && running->clock().IsVirtual() ? platform::VideoTiming::Stepped
                                                                 : platform::VideoTiming::RealTime;
        options.pictureAspect = aspectRatio;
        options.audio = !running || running->headless() ? platform::VideoAudio::None
                                                         : platform::VideoAudio::DefaultDevice;
        std::string error;
        backend_ = platform::CreateMpvBackend(options, &error);
        // Queued instead of told at once, so errorReceived runs from the next OnUpdate and not
        // inside the caller's Prepare.
        if (!backend_) events_.push_back({platform::VideoEvent::Kind::Error, "the video decoder cannot start: " + error});
    }
    return backend_ != nullptr;
}

void VideoPlayer::Prepare() {
    if (url.empty()) {
        events_.push_back({platform::VideoEvent::Kind::Error, "no source to prepare"});
        return;
    }
    if (!EnsureBackend()) return;
    if (backend_->source() == url) return;
    backend_->SetAudioEnabled(AudioWanted());
    backend_->Open(url);
    // A new source starts with a new, empty picture: the last one of the old source never shows.
    texture_ = std::make_shared<Texture>(TextureUsage::Streaming);
}

void VideoPlayer::Play() {
    if (backend_) backend_->Play();
}

void VideoPlayer::Pause() {
    // An explicit pause while the app is in the background also cancels the resume that
    // OnPause(false) would do.
    heldInBackground_ = false;
    if (backend_) backend_->Pause();
}

void VideoPlayer::Stop() {
    if (backend_) backend_->Stop();
    // This is a new texture object, so code that kept the earlier pointer must ask texture()
    // again.
    texture_ = std::make_shared<Texture>(TextureUsage::Streaming);
}

bool VideoPlayer::isPrepared() const { return backend_ && backend_->prepared(); }
bool VideoPlayer::isPlaying() const { return backend_ && backend_->playing(); }
double VideoPlayer::time() const { return backend_ ? backend_->time() : 0.0; }
double VideoPlayer::length() const { return backend_ ? backend_->length() : 0.0; }
bool VideoPlayer::canSetTime() const { return backend_ && backend_->canSeek(); }
std::string VideoPlayer::source() const { return backend_ ? backend_->source() : std::string(); }

void VideoPlayer::setTime(double seconds) {
    if (canSetTime()) backend_->Seek(seconds);
}

void VideoPlayer::OnUpdate() {
    if (backend_) {
        backend_->Update(Time::unscaledDeltaTime(), events_);
        // The buffers trade places: the new picture goes into the texture, and the texture's old
        // buffer returns in spare_ for the next frame.
        if (texture_ && backend_->TakeFrame(spare_)) texture_->SwapImage(spare_);
    }
    if (events_.empty()) return;
    std::vector<platform::VideoEvent> told;
    // Handlers may call Prepare, which can add to events_. Looping over a swapped-out list keeps
    // the iteration valid, and events added meanwhile wait for the next update.
    told.swap(events_);
    Ref<VideoPlayer> self(this);
    for (const platform::VideoEvent& event : told) {
        // Checked before each event, because the handler of the one before may have destroyed this
        // player or its object.
        if (!self || gameObject()->pendingDestroy()) return;
        Tell(event);
    }
}

void VideoPlayer::Tell(const platform::VideoEvent& event) {
    using Kind = platform::VideoEvent::Kind;
    switch (event.kind) {
        case Kind::Prepared:
            // The handler runs before playOnAwake starts playback, so it can put the new texture
            // on screen first.
            if (prepareCompleted) prepareCompleted(*this);
            if (playOnAwake) Play();
            break;
        case Kind::Started:
            if (started) started(*this);
            break;
        case Kind::SeekCompleted:
            if (seekCompleted) seekCompleted(*this);
            break;
        case Kind::EndReached:
            // The handler is told on each pass, looping or not; with isLooping, playback then
            // starts again.
            if (loopPointReached) loopPointReached(*this);
            if (isLooping) Play();
            break;
        case Kind::Error:
            if (errorReceived) errorReceived(*this, event.message);
            break;
    }
}

void VideoPlayer::OnPause(bool paused) {
    if (paused) {
        // Remembers whether the video was playing, so that one the user had paused stays paused
        // when the app returns.
        heldInBackground_ = isPlaying();
        if (heldInBackground_) backend_->Pause();
    } else if (heldInBackground_) {
        heldInBackground_ = false;
        if (backend_) backend_->Play();
    }
}

void VideoPlayer::OnDestroyed() {
    // Ends the decoder and its threads with the component.
    backend_.reset();
    texture_.reset();
}

}  // namespace engine
