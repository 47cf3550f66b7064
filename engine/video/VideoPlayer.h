#pragma once
// The video player component: plays a file path or an address, with prepare, play, pause, stop,
// time and length, the output picture as a streaming texture, and its events (error, end
// reached, prepared, seek completed, started), all on the frame loop.
//
//   auto* player = object->AddComponent<engine::VideoPlayer>();
//   player->prepareCompleted = [](engine::VideoPlayer& p) { screen->texture = p.texture(); p.Play(); };
//   player->errorReceived = [](engine::VideoPlayer&, const std::string& why) { Log::Info(why); };
//   player->url = "https://example.org/clip.mp4";
//   player->Prepare();
//
// Decoding runs off the frame loop (the decoder's own threads); each frame the component takes
// the newest finished picture into its texture and tells what happened, never waiting for the
// decoder. Under a virtual clock (tests, automation) playback follows the frames instead: the
// time moves by exactly each frame's unscaled delta while playing (platform/video/VideoBackend.h).
// Sound goes to the default device in a window and nowhere when headless.
#include <functional>
#include <memory>
#include <string>

#include "engine/Graphics.h"
#include "engine/Object.h"
#include "platform/video/VideoBackend.h"

namespace engine {

// Where a video's sound goes; the video player sends its track to one.
class AudioSource : public Component {
public:
    float volume = 1.f;
    bool mute = false;
    std::string TypeName() const override { return "AudioSource"; }
};

enum class VideoAudioOutputMode { None, AudioSource };

class VideoPlayer : public Component {
public:
    // --- set-up ---
    std::string url;
    bool playOnAwake = false;   // true: plays once prepared
    bool isLooping = false;     // true: starts again at the end instead of telling it
    VideoAudioOutputMode audioOutputMode = VideoAudioOutputMode::AudioSource;
    // The shape (width / height) of the pictures, as the area that shows them: a video of another
    // shape gets black bars instead of being stretched. 0 keeps each video's own. Read when the
    // first video is prepared.
    float aspectRatio = 0.f;
    void SetTargetAudioSource(int track, AudioSource* source);
    void EnableAudioTrack(int track, bool enabled);

    // --- control ---
    // Starts preparing `url` unless it is the source already being prepared or played.
    void Prepare();
    void Play();
    void Pause();
    // Drops the source: not prepared, time 0, the picture emptied.
    void Stop();

    // --- state ---
    bool isPrepared() const;
    bool isPlaying() const;
    double time() const;
    // Moves playback (seek completed follows). Ignored unless canSetTime.
    void setTime(double seconds);
    double length() const;
    bool canSetTime() const;
    // The output picture: a streaming texture, empty until the first picture of a source.
    std::shared_ptr<Texture> texture() const { return texture_; }
    // The source being prepared or played (empty when stopped).
    std::string source() const;

    // --- events, told from the component's every-frame step ---
    std::function<void(VideoPlayer&, const std::string& message)> errorReceived;
    std::function<void(VideoPlayer&)> loopPointReached;
    std::function<void(VideoPlayer&)> prepareCompleted;
    std::function<void(VideoPlayer&)> seekCompleted;
    std::function<void(VideoPlayer&)> started;

    // --- decoders ---
    using BackendFactory = std::function<std::unique_ptr<platform::VideoBackend>()>;
    // Video players of the current world made from now on use decoders from `factory` (tests);
    // an empty one goes back to libmpv.
    static void SetBackendFactory(BackendFactory factory);
    // The decoder in use (null before the first Prepare).
    platform::VideoBackend* backend() const { return backend_.get(); }

    std::string TypeName() const override { return "VideoPlayer"; }

    // The app in the background holds a playing video (no picture, no sound) and plays it on
    // when it comes back.
    void OnPause(bool paused) override;

protected:
    void OnUpdate() override;
    void OnDestroyed() override;

private:
    bool EnsureBackend();
    bool AudioWanted() const;
    void Tell(const platform::VideoEvent& event);

    std::unique_ptr<platform::VideoBackend> backend_;
    std::shared_ptr<Texture> texture_;
    platform::Image spare_;   // the buffer the texture handed back, reused for the next picture
    Ref<AudioSource> audioSource_;
    bool audioTrackEnabled_ = true;
    bool heldInBackground_ = false;
    std::vector<platform::VideoEvent> events_;
};

}  // namespace engine
