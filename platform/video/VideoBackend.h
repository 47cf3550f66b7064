#pragma once
// The video decoder behind the engine's video player component: one source at a time (a file
// path or an http(s) address, read with byte ranges), prepare, play, pause, seek, the newest
// picture, and the events of its progress, told apart: prepared, started, seek completed,
// end reached, and errors (a source that cannot be opened or read, and one that stops before
// the length its index announces: a cut-off file is an error, not an end).
//
//   auto video = platform::CreateMpvBackend({.timing = platform::VideoTiming::RealTime}, &error);
//   video->Open("https://example.org/clip.mp4");
//   ...                                  // once per frame, on the frame loop:
//   events.clear();
//   video->Update(deltaSeconds, events); // never waits in real time
//   if (video->TakeFrame(picture)) texture.SwapImage(picture);
//
// Every member function is called on the frame loop only. Decoding runs on the decoder's own
// threads; the frame loop takes the newest finished picture and never waits for one.
//
// Two timings:
//   RealTime  the decoder plays on the wall clock (the window).
//   Stepped   time follows the frames' own delta (headless runs on a virtual clock): the position
//             moves by exactly the seconds given to Update while playing, and the decoder is
//             brought to that position in the same call (frame by frame: the picture is the
//             video's frame of that time), waiting for it with a bounded deadline, so the same
//             script gives the same states and pictures in every run on any machine. No sound.
#include <memory>
#include <string>
#include <vector>

#include "platform/Image.h"

namespace platform {

struct VideoEvent {
    enum class Kind { Prepared, Started, SeekCompleted, EndReached, Error };
    Kind kind = Kind::Prepared;
    std::string message;   // Error: the reason, for the log
    bool operator==(const VideoEvent&) const = default;
};
const char* ToString(VideoEvent::Kind kind);

enum class VideoTiming { RealTime, Stepped };
enum class VideoAudio { DefaultDevice, None };

class VideoBackend {
public:
    virtual ~VideoBackend() = default;

    // --- control ---
    // Drops the current source and starts preparing `source`. Not prepared until Prepared is told.
    virtual void Open(const std::string& source) = 0;
    // The source given to Open (empty after Stop).
    virtual const std::string& source() const = 0;
    // Plays from the current position; at the end, from the start again. Ignored until prepared.
    virtual void Play() = 0;
    virtual void Pause() = 0;
    // Drops the source: not prepared, time 0, no picture.
    virtual void Stop() = 0;
    // Moves to `seconds` (clamped to the length); SeekCompleted follows. Ignored until prepared.
    virtual void Seek(double seconds) = 0;
    // Whether the sound track is played at all (set before Open).
    virtual void SetAudioEnabled(bool enabled) = 0;

    // --- frame loop ---
    // Gathers what happened since the last call into `events` (appended), moving stepped time
    // by `deltaSeconds` while playing.
    virtual void Update(double deltaSeconds, std::vector<VideoEvent>& events) = 0;
    // Swaps the newest picture into `image` (whose old buffer is kept for reuse); false when
    // there is none newer than the one taken last.
    virtual bool TakeFrame(Image& image) = 0;

    // --- state (as of the last Update) ---
    virtual bool prepared() const = 0;
    virtual bool playing() const = 0;
    virtual double time() const = 0;     // seconds
    virtual double length() const = 0;   // seconds (0 until prepared)
    virtual bool canSeek() const = 0;
};

struct MpvOptions {
    VideoTiming timing = VideoTiming::RealTime;
    VideoAudio audio = VideoAudio::DefaultDevice;
    // Pictures are scaled down to fit this box (keeping their shape), never up.
    int maxWidth = 1280;
    int maxHeight = 720;
    // The shape of the pictures (width / height): a video of another shape is fitted in with
    // black bars, as the screen that shows it would. 0 keeps each video's own shape.
    double pictureAspect = 0.0;
    // Stepped timing: the longest one Update waits for the decoder, and the most it waits in
    // all for one source to become prepared (a stalled server then leaves it preparing).
    double stepWaitSeconds = 5.0;
    double prepareWaitSeconds = 15.0;
    // Seconds between the pictures that stepped timing asks for while playing a source that
    // does not tell its frame rate (one that does is followed frame by frame).
    double stepPictureSeconds = 0.25;
    // How far short of its announced length a source may end and still count as ended.
    double endToleranceSeconds = 0.5;
};

// The libmpv decoder (software rendering into memory). Null with *error when mpv cannot start.
std::unique_ptr<VideoBackend> CreateMpvBackend(const MpvOptions& options, std::string* error);

// A decoder that follows a script instead of a file: deterministic, for tests of the screens.
// Prepared after `prepareFrames` updates, `length` seconds long, time moving by the deltas given
// to Update while playing, a plain picture of `pictureWidth` x `pictureHeight`.
class ScriptedVideoBackend final : public VideoBackend {
public:
    struct Script {
        int prepareFrames = 3;
        double length = 10.0;
        int pictureWidth = 64;
        int pictureHeight = 36;
        // When set, the source fails with this message instead of becoming prepared.
        std::string failure{};
    };
    explicit ScriptedVideoBackend(Script script) : script_(std::move(script)) {}

    void Open(const std::string& source) override;
    const std::string& source() const override { return source_; }
    void Play() override;
    void Pause() override;
    void Stop() override;
    void Seek(double seconds) override;
    void SetAudioEnabled(bool enabled) override { audio_ = enabled; }
    void Update(double deltaSeconds, std::vector<VideoEvent>& events) override;
    bool TakeFrame(Image& image) override;
    bool prepared() const override { return prepared_; }
    bool playing() const override { return playing_; }
    double time() const override { return time_; }
    double length() const override { return prepared_ ? script_.length : 0.0; }
    bool canSeek() const override { return prepared_; }

    Script& script() { return script_; }
    bool audioEnabled() const { return audio_; }
    // Every call made to it, in order ("open SRC", "play", "pause", "stop", "seek 1.5").
    const std::vector<std::string>& calls() const { return calls_; }

private:
    Script script_;
    std::string source_;
    std::vector<std::string> calls_;
    std::vector<VideoEvent> pending_;
    int framesToPrepared_ = -1;
    bool prepared_ = false;
    bool playing_ = false;
    bool audio_ = true;
    bool pictureDue_ = false;
    bool failed_ = false;
    double time_ = 0.0;
};

}  // namespace platform
