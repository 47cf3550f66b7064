// The libmpv decoder: mpv's own threads decode, a render thread of ours turns each new video
// frame into an RGBA picture with the software renderer, and the frame loop only swaps the
// newest finished picture in. Commands from the frame loop are asynchronous; the frame loop
// reads mpv's state from the events it drains, never through a blocking property read.
#include <mpv/client.h>
#include <mpv/render.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/video/VideoBackend.h"

namespace platform {
namespace {

using Seconds = std::chrono::duration<double>;
using SteadyClock = std::chrono::steady_clock;

enum PropertyId : uint64_t { kTimePos = 1, kDuration, kEofReached, kSeekable, kWidth, kHeight, kFps };

std::string Format(const char* format, double a, double b) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

class MpvBackend final : public VideoBackend {
public:
    explicit MpvBackend(const MpvOptions& options) : options_(options) {}

    bool Start(std::string* error) {
        mpv_ = mpv_create();
        if (!mpv_) return Fail(error, "mpv_create failed");
        // Nothing of mpv's own user interface, configuration or scripts: it is a decoder here.
        Option("config", "no");
        Option("terminal", "no");
        Option("input-default-bindings", "no");
        Option("input-vo-keyboard", "no");
        Option("load-scripts", "no");
        Option("ytdl", "no");
        Option("sub-auto", "no");
        Option("audio-display", "no");
        Option("osd-level", "0");
        Option("vo", "libmpv");
        Option("hwdec", "no");
        Option("idle", "yes");
        Option("pause", "yes");          // it never starts on its own
        Option("keep-open", "yes");      // the end holds the last picture and may be sought back from
        Option("hr-seek", "yes");        // seeks land on the very time asked for
        Option("network-timeout", "15");
        Option("audio-fallback-to-null", "yes");
        if (options_.audio == VideoAudio::None) Option("ao", "null");
        if (options_.timing == VideoTiming::Stepped) {
            // Stepped pictures come one decoded frame at a time, as fast as they are decoded: no
            // waiting for a frame's display time, and no sound track for the video to keep to
            // (a stepped run has no one listening).
            Option("untimed", "yes");
            Option("aid", "no");
        }
        if (mpv_initialize(mpv_) < 0) return Fail(error, "mpv_initialize failed");
        mpv_request_log_messages(mpv_, "warn");
        mpv_observe_property(mpv_, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
        mpv_observe_property(mpv_, kDuration, "duration", MPV_FORMAT_DOUBLE);
        mpv_observe_property(mpv_, kEofReached, "eof-reached", MPV_FORMAT_FLAG);
        mpv_observe_property(mpv_, kSeekable, "seekable", MPV_FORMAT_FLAG);
        mpv_observe_property(mpv_, kWidth, "dwidth", MPV_FORMAT_INT64);
        mpv_observe_property(mpv_, kHeight, "dheight", MPV_FORMAT_INT64);
        mpv_observe_property(mpv_, kFps, "container-fps", MPV_FORMAT_DOUBLE);

        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
                                     {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv_render_context_create(&render_, mpv_, params) < 0) return Fail(error, "mpv's software renderer failed");
        mpv_render_context_set_update_callback(render_, &MpvBackend::OnRenderUpdate, this);
        renderThread_ = std::thread([this] { RenderLoop(); });
        return true;
    }

    ~MpvBackend() override {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        if (renderThread_.joinable()) renderThread_.join();
        if (render_) {
            mpv_render_context_set_update_callback(render_, nullptr, nullptr);
            mpv_render_context_free(render_);
        }
        if (mpv_) mpv_terminate_destroy(mpv_);
    }

    // --- control ---

    void Open(const std::string& source) override {
        source_ = source;
        ResetState();
        opening_ = true;
        ++loadsInFlight_;
        prepareStarted_ = SteadyClock::now();
        MarkPictureWanted();
        SetAsync("pause", "yes");
        Command({"loadfile", source.c_str(), "replace"});
    }

    const std::string& source() const override { return source_; }

    void Play() override {
        if (!prepared_ || failed_ || playing_) return;
        if (ended_) {
            // Played again after the end: from the start.
            ended_ = false;
            position_ = 0.0;
            SeekDecoder(0.0);
        }
        playing_ = true;
        startedPending_ = true;
        pictureClock_ = 0.0;
        if (options_.timing == VideoTiming::RealTime) SetAsync("pause", "no");
    }

    void Pause() override {
        if (!playing_) return;
        playing_ = false;
        if (options_.timing == VideoTiming::RealTime) SetAsync("pause", "yes");
    }

    void Stop() override {
        source_.clear();
        ResetState();
        Command({"stop"});
        std::lock_guard lock(mutex_);
        readySerial_ = takenSerial_;   // the old picture is not handed out any more
    }

    void Seek(double seconds) override {
        if (!prepared_ || failed_) return;
        const double target = std::clamp(seconds, 0.0, length());
        position_ = target;
        ended_ = false;
        seekCompletedPending_ = true;
        SeekDecoder(target);
        if (options_.timing == VideoTiming::Stepped) AwaitDecoder();
    }

    void SetAudioEnabled(bool enabled) override {
        if (options_.timing == VideoTiming::Stepped) return;   // stepped runs play no sound
        SetAsync("aid", enabled ? "auto" : "no");
    }

    // --- frame loop ---

    void Update(double deltaSeconds, std::vector<VideoEvent>& events) override {
        if (options_.timing == VideoTiming::Stepped) {
            if (opening_) AwaitPrepared();
            if (playing_ && prepared_ && !failed_) {
                position_ = std::min(position_ + std::max(0.0, deltaSeconds), length());
                pictureClock_ += deltaSeconds;
                const bool atEnd = position_ >= length();
                if (atEnd) {
                    SeekDecoder(length());
                    AwaitDecoder();
                    if (!failed_ && !ended_) DecoderEnded();   // the decoder held the last picture
                } else {
                    BringPictureTo(position_);
                }
            }
        }
        Drain(0.0);
        if (startedPending_ && playing_) {
            startedPending_ = false;
            Emit(VideoEvent::Kind::Started);
        }
        events.insert(events.end(), pending_.begin(), pending_.end());
        pending_.clear();
    }

    bool TakeFrame(Image& image) override {
        std::lock_guard lock(mutex_);
        if (readySerial_ == takenSerial_ || ready_.Empty()) return false;
        std::swap(image, ready_);
        takenSerial_ = readySerial_;
        return true;
    }

    // --- state ---

    bool prepared() const override { return prepared_; }
    bool playing() const override { return playing_; }
    double time() const override {
        return options_.timing == VideoTiming::Stepped || seeksInFlight_ > 0 ? position_ : std::min(decoderTime_, length());
    }
    double length() const override { return prepared_ ? duration_ : 0.0; }
    bool canSeek() const override { return prepared_ && seekable_; }

private:
    static bool Fail(std::string* error, const char* text) {
        if (error) *error = text;
        return false;
    }
    void Option(const char* name, const char* value) { mpv_set_option_string(mpv_, name, value); }
    // Properties are set without waiting for mpv's core, as commands are.
    void SetAsync(const char* name, const char* value) {
        const char* text = value;
        mpv_set_property_async(mpv_, 0, name, MPV_FORMAT_STRING, &text);
    }
    void Command(std::initializer_list<const char*> words) {
        std::vector<const char*> args(words);
        args.push_back(nullptr);
        mpv_command_async(mpv_, 0, args.data());
    }
    void SeekDecoder(double seconds) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6f", seconds);
        ++seeksInFlight_;
        eofSinceSeek_ = false;
        MarkPictureWanted();
        Command({"seek", text, "absolute+exact"});
    }
    // Told in the next Update (also what happens while a stepped seek waits outside one).
    void Emit(VideoEvent::Kind kind, std::string message = {}) { pending_.push_back({kind, std::move(message)}); }

    void ResetState() {
        opening_ = prepared_ = playing_ = ended_ = failed_ = restartSeen_ = false;
        fileLoaded_ = seekable_ = eof_ = eofSinceSeek_ = false;
        startedPending_ = seekCompletedPending_ = false;
        position_ = decoderTime_ = duration_ = pictureClock_ = fps_ = 0.0;
        seeksInFlight_ = 0;
        recentWarnings_.clear();
        dataError_.clear();
        endError_.reset();
    }

    // Drains mpv's events, waiting at most `waitSeconds` for the first one.
    void Drain(double waitSeconds) {
        for (mpv_event* event = mpv_wait_event(mpv_, waitSeconds); event->event_id != MPV_EVENT_NONE;
             event = mpv_wait_event(mpv_, 0))
            Handle(*event);
        if (endError_) {
            std::string reason = *endError_;
            endError_.reset();
            for (const std::string& warning : recentWarnings_) reason += "; " + warning;
            Failed(reason);
        }
        // mpv tells a property's change in no fixed order with its other events: a source that
        // is ready before its length arrived waits a moment for it.
        if (restartSeen_ && opening_) {
            constexpr double kLengthGraceSeconds = 1.0;
            if (duration_ > 0.0 || Seconds(SteadyClock::now() - restartSeenAt_).count() > kLengthGraceSeconds)
                BecomePrepared();
        }
    }

    void Handle(const mpv_event& event) {
        switch (event.event_id) {
            case MPV_EVENT_START_FILE:
                if (loadsInFlight_ > 0) --loadsInFlight_;
                break;
            case MPV_EVENT_FILE_LOADED:
                if (loadsInFlight_ == 0 && opening_) fileLoaded_ = true;
                break;
            case MPV_EVENT_END_FILE: {
                const auto* end = static_cast<const mpv_event_end_file*>(event.data);
                // The end of a source that was replaced or stopped belongs to no one now.
                if (loadsInFlight_ > 0 || source_.empty() || end->reason != MPV_END_FILE_REASON_ERROR) break;
                // mpv hands out its queued events before its queued log lines, so the lines that
                // say why (an HTTP 404, say) may still be waiting: the failure is told once the
                // queue is drained.
                endError_ = mpv_error_string(end->error);
                break;
            }
            case MPV_EVENT_PLAYBACK_RESTART:
                if (seeksInFlight_ > 0) --seeksInFlight_;
                if (opening_ && fileLoaded_ && !restartSeen_) {
                    restartSeen_ = true;
                    restartSeenAt_ = SteadyClock::now();
                }
                else if (seeksInFlight_ == 0 && seekCompletedPending_) {
                    seekCompletedPending_ = false;
                    Emit(VideoEvent::Kind::SeekCompleted);
                }
                break;
            case MPV_EVENT_LOG_MESSAGE: {
                const auto* message = static_cast<const mpv_event_log_message*>(event.data);
                std::string text = std::string(message->prefix) + ": " + message->text;
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
                if (recentWarnings_.empty() || recentWarnings_.back() != text) recentWarnings_.push_back(text);
                if (recentWarnings_.size() > 3) recentWarnings_.erase(recentWarnings_.begin());
                // The demuxer saying that the data stops short of what the index announces.
                if (dataError_.empty() && (text.find("partial file") != std::string::npos ||
                                           text.find("error reading packet") != std::string::npos ||
                                           text.find("treating it as fatal") != std::string::npos))
                    dataError_ = text;
                break;
            }
            case MPV_EVENT_PROPERTY_CHANGE: HandleProperty(*static_cast<const mpv_event_property*>(event.data)); break;
            default: break;
        }
    }

    void HandleProperty(const mpv_event_property& property) {
        const bool has = property.format != MPV_FORMAT_NONE && property.data;
        if (std::strcmp(property.name, "time-pos") == 0) {
            if (has) decoderTime_ = *static_cast<double*>(property.data);
        } else if (std::strcmp(property.name, "duration") == 0) {
            if (has) duration_ = *static_cast<double*>(property.data);
        } else if (std::strcmp(property.name, "seekable") == 0) {
            seekable_ = has && *static_cast<int*>(property.data) != 0;
        } else if (std::strcmp(property.name, "eof-reached") == 0) {
            const bool eof = has && *static_cast<int*>(property.data) != 0;
            if (eof) {
                // A seek that ran into the end lands nowhere else.
                eofSinceSeek_ = true;
                seeksInFlight_ = 0;
            }
            if (eof && !eof_ && prepared_ && !failed_) {
                eof_ = true;
                DecoderEnded();
            }
            eof_ = eof;
        } else if (std::strcmp(property.name, "container-fps") == 0) {
            fps_ = has ? *static_cast<double*>(property.data) : 0.0;
        } else if (std::strcmp(property.name, "dwidth") == 0) {
            width_.store(has ? static_cast<int>(*static_cast<int64_t*>(property.data)) : 0);
            OnRenderUpdate(this);   // a frame that waited for its size can be drawn now
        } else if (std::strcmp(property.name, "dheight") == 0) {
            height_.store(has ? static_cast<int>(*static_cast<int64_t*>(property.data)) : 0);
            OnRenderUpdate(this);
        }
    }

    void BecomePrepared() {
        opening_ = false;
        restartSeen_ = false;
        if (duration_ <= 0.0) {
            Failed("the source has no length: not a playable video");
            return;
        }
        prepared_ = true;
        Emit(VideoEvent::Kind::Prepared);
    }

    // The decoder stopped at its end: a real end when it got (nearly) as far as the announced
    // length with all of its data, else the data ran out early and the file is cut off.
    void DecoderEnded() {
        if (ended_ || failed_) return;
        const double reached = std::max(decoderTime_, 0.0);
        if (!dataError_.empty()) {
            Failed(Format("the data stops before the end of the video (%.2f s of %.2f s): the file is cut off or damaged",
                          reached, duration_) + "; " + dataError_);
            return;
        }
        if (duration_ > 0.0 && reached < duration_ - options_.endToleranceSeconds) {
            Failed(Format("the video stops at %.2f s of its %.2f s: the file is cut off", reached, duration_));
            return;
        }
        ended_ = true;
        playing_ = false;
        position_ = duration_;
        Emit(VideoEvent::Kind::EndReached);
    }

    void Failed(const std::string& reason) {
        if (failed_) return;
        failed_ = true;
        opening_ = false;
        playing_ = false;
        if (options_.timing == VideoTiming::RealTime) SetAsync("pause", "yes");
        Emit(VideoEvent::Kind::Error, reason);
    }

    // Stepped timing: waits until the source is prepared or failed, within both deadlines.
    void AwaitPrepared() {
        const auto budgetEnd = prepareStarted_ + std::chrono::duration_cast<SteadyClock::duration>(
                                                     Seconds(options_.prepareWaitSeconds));
        const auto stepEnd = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                                      Seconds(options_.stepWaitSeconds));
        const auto deadline = std::min(budgetEnd, stepEnd);
        while (opening_ && !failed_) {
            const double left = Seconds(deadline - SteadyClock::now()).count();
            if (left <= 0) break;
            Drain(std::min(left, 0.05));
        }
        if (prepared_) AwaitPicture();
    }

    // Stepped timing: waits until every seek asked for has landed (or the source ended or failed).
    void AwaitDecoder() {
        const auto deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                                        Seconds(options_.stepWaitSeconds));
        while (seeksInFlight_ > 0 && !failed_ && !eofSinceSeek_) {
            const double left = Seconds(deadline - SteadyClock::now()).count();
            if (left <= 0) break;
            Drain(std::min(left, 0.05));
        }
        AwaitPicture();
    }

    // Stepped timing: the decoder shows the frame of `target`, the last one that starts at or
    // before it: frame by frame while playing (one decode each), by an exact seek for a jump.
    // Without a frame rate to go by, a seek every stepPictureSeconds keeps it close.
    void BringPictureTo(double target) {
        if (fps_ <= 0.0) {
            if (pictureClock_ >= options_.stepPictureSeconds) {
                pictureClock_ = 0.0;
                SeekDecoder(target);
                AwaitDecoder();
            }
            return;
        }
        const double frame = 1.0 / fps_;
        constexpr double kTolerance = 1e-3;   // frame times and the summed deltas round differently
        constexpr double kLongestStepRun = 1.0;   // further off than this, one seek is cheaper
        // (An exact seek shows the frame at or just after its time: up to a frame ahead is no jump.)
        if (decoderTime_ > target + frame + kTolerance || target - decoderTime_ > kLongestStepRun) {
            SeekDecoder(target);
            AwaitDecoder();
            return;
        }
        while (decoderTime_ + frame <= target + kTolerance && !failed_ && !eof_ && !ended_) {
            if (!StepDecoder()) break;
        }
    }

    // Stepped timing: the decoder moves on by one frame; false when it did not within the deadline.
    bool StepDecoder() {
        const double before = decoderTime_;
        MarkPictureWanted();
        Command({"frame-step"});
        const auto deadline = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                                        Seconds(options_.stepWaitSeconds));
        while (decoderTime_ == before && !failed_ && !eof_) {
            const double left = Seconds(deadline - SteadyClock::now()).count();
            if (left <= 0) return false;
            Drain(std::min(left, 0.05));
        }
        AwaitPicture();
        return decoderTime_ != before;
    }

    // Stepped timing: the picture asked for is the first one rendered after this.
    void MarkPictureWanted() {
        std::lock_guard lock(mutex_);
        serialWanted_ = renderedSerial_ + 1;
    }
    // Stepped timing: lets the render thread finish the picture of the position just reached.
    // mpv's events are handled meanwhile: the picture may wait for one (its size).
    void AwaitPicture() {
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(200);
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                if (pictureArrived_.wait_for(lock, std::chrono::milliseconds(10),
                                             [&] { return renderedSerial_ >= serialWanted_ || quit_; }))
                    return;
            }
            if (SteadyClock::now() >= deadline) return;
            Drain(0.0);
        }
    }

    // --- render thread ---

    static void OnRenderUpdate(void* self) {
        auto* backend = static_cast<MpvBackend*>(self);
        {
            std::lock_guard lock(backend->mutex_);
            backend->updatePending_ = true;
        }
        backend->wake_.notify_all();
    }

    void RenderLoop() {
        Image back;
        bool frameWaiting = false;   // a new frame came before its size was known
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return updatePending_ || quit_; });
                if (quit_) return;
                updatePending_ = false;
            }
            if (mpv_render_context_update(render_) & MPV_RENDER_UPDATE_FRAME) frameWaiting = true;
            if (!frameWaiting) continue;
            // A redraw of the frame already drawn is no new picture for a stepped wait.
            mpv_render_frame_info info{};
            mpv_render_param infoParams[] = {{MPV_RENDER_PARAM_NEXT_FRAME_INFO, &info}, {MPV_RENDER_PARAM_INVALID, nullptr}};
            const bool fresh = mpv_render_context_get_info(render_, infoParams[0]) < 0 ||
                               !(info.flags & (MPV_RENDER_FRAME_INFO_REDRAW | MPV_RENDER_FRAME_INFO_REPEAT));
            int width = width_.load();
            int height = height_.load();
            if (width <= 0 || height <= 0) continue;
            frameWaiting = false;
            FitBox(width, height);
            if (back.width != width || back.height != height) {
                back.width = width;
                back.height = height;
                back.rgba.assign(static_cast<size_t>(width) * height * 4, 0);
            }
            int size[2] = {width, height};
            size_t stride = static_cast<size_t>(width) * 4;
            int block = options_.timing == VideoTiming::RealTime ? 1 : 0;
            mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, size},
                                         {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("rgb0")},
                                         {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                         {MPV_RENDER_PARAM_SW_POINTER, back.rgba.data()},
                                         {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                                         {MPV_RENDER_PARAM_INVALID, nullptr}};
            if (mpv_render_context_render(render_, params) < 0) continue;
            // "rgb0" leaves the fourth byte undefined: the picture is opaque.
            uint8_t* pixels = back.rgba.data();
            for (size_t at = 3, end = back.rgba.size(); at < end; at += 4) pixels[at] = 255;
            {
                std::lock_guard lock(mutex_);
                std::swap(back, ready_);
                ++readySerial_;
                if (fresh) ++renderedSerial_;
            }
            pictureArrived_.notify_all();
        }
    }

    // Scales a picture size down into the box (keeping its shape), widens or heightens it to the
    // picture shape asked for (mpv then adds the bars); the width stays a multiple of 16 so that
    // rows keep the alignment the software renderer likes.
    void FitBox(int& width, int& height) const {
        double w = width;
        double h = height;
        if (options_.pictureAspect > 0.0) {
            if (w / h < options_.pictureAspect) w = h * options_.pictureAspect;
            else h = w / options_.pictureAspect;
        }
        const double scale = std::min({1.0, options_.maxWidth / w, options_.maxHeight / h});
        width = std::max(16, static_cast<int>(std::lround(w * scale)) / 16 * 16);
        height = std::max(2, static_cast<int>(std::lround(h * scale)));
    }

    const MpvOptions options_;
    mpv_handle* mpv_ = nullptr;
    mpv_render_context* render_ = nullptr;
    std::vector<VideoEvent> pending_;

    // Frame loop's view of the decoder.
    std::string source_;
    int loadsInFlight_ = 0;    // loadfile commands whose start has not been seen yet
    int seeksInFlight_ = 0;
    bool opening_ = false;
    bool fileLoaded_ = false;
    bool restartSeen_ = false;    // the new source is ready to play; its length may still be coming
    SteadyClock::time_point restartSeenAt_{};
    bool prepared_ = false;
    bool playing_ = false;
    bool ended_ = false;
    bool failed_ = false;
    bool seekable_ = false;
    bool eof_ = false;
    bool eofSinceSeek_ = false;
    bool startedPending_ = false;
    bool seekCompletedPending_ = false;
    double position_ = 0.0;       // stepped time, and the target of a seek under way
    double decoderTime_ = 0.0;    // mpv's time-pos
    double duration_ = 0.0;
    double pictureClock_ = 0.0;
    double fps_ = 0.0;            // the source's frame rate, 0 while unknown
    std::vector<std::string> recentWarnings_;   // mpv's last warnings, for the reason of a failure
    std::optional<std::string> endError_;       // a source that ended in an error, told once drained
    std::string dataError_;                     // the first sign that the data stops early
    SteadyClock::time_point prepareStarted_{};

    // Shared with the render thread.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable pictureArrived_;
    std::thread renderThread_;
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
    bool updatePending_ = false;
    bool quit_ = false;
    uint64_t serialWanted_ = 0;
    Image ready_;
    uint64_t readySerial_ = 0;
    uint64_t takenSerial_ = 0;
    uint64_t renderedSerial_ = 0;
};

}  // namespace

std::unique_ptr<VideoBackend> CreateMpvBackend(const MpvOptions& options, std::string* error) {
    auto backend = std::make_unique<MpvBackend>(options);
    if (!backend->Start(error)) return nullptr;
    return backend;
}

}  // namespace platform
