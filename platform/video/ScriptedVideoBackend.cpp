/*
 * Plays out a scripted video without decoding anything: control calls set flags and queue events,
 * and Update turns them into progress. Open starts a countdown that Update runs down to Prepared
 * or Error. Once prepared, Play and Seek take effect, and their events wait in pending_ until the
 * next Update hands them over. Update also moves the clock, and TakeFrame paints a picture from it
 * when one is due.
 */
#include <algorithm>
#include <cstdio>

#include "platform/video/VideoBackend.h"

namespace platform {

const char* ToString(VideoEvent::Kind kind) {
    switch (kind) {
        case VideoEvent::Kind::Prepared: return "prepared";
        case VideoEvent::Kind::Started: return "started";
        case VideoEvent::Kind::SeekCompleted: return "seek-completed";
        case VideoEvent::Kind::EndReached: return "end-reached";
        case VideoEvent::Kind::Error: return "error";
    }
    return "unknown";
}

void ScriptedVideoBackend::Open(const std::string& source) {
    calls_.push_back("open " + source);
    source_ = source;
    prepared_ = false;
    playing_ = false;
    failed_ = false;
    time_ = 0.0;
    pending_.clear();
    // A negative value would read as "no countdown", so it is raised to 0, which lets the next
    // Update settle the source.
    framesToPrepared_ = std::max(0, script_.prepareFrames);
}

void ScriptedVideoBackend::Play() {
    calls_.push_back("play");
    if (!prepared_ || playing_) return;
    // Without this, a clip resting at its end would report EndReached again on the next Update.
    if (time_ >= script_.length) time_ = 0.0;
    playing_ = true;
    pending_.push_back({VideoEvent::Kind::Started, {}});
}

void ScriptedVideoBackend::Pause() {
    calls_.push_back("pause");
    playing_ = false;
}

void ScriptedVideoBackend::Stop() {
    calls_.push_back("stop");
    source_.clear();
    prepared_ = false;
    playing_ = false;
    time_ = 0.0;
    // -1 switches the countdown off, so later updates cannot prepare the dropped source.
    framesToPrepared_ = -1;
    pending_.clear();
}

void ScriptedVideoBackend::Seek(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "seek %g", seconds);
    calls_.push_back(text);
    if (!prepared_) return;
    time_ = std::clamp(seconds, 0.0, script_.length);
    pictureDue_ = true;
    pending_.push_back({VideoEvent::Kind::SeekCompleted, {}});
}

void ScriptedVideoBackend::Update(double deltaSeconds, std::vector<VideoEvent>& events) {
    if (framesToPrepared_ >= 0 && !prepared_ && !failed_) {
        // Tested before the decrement: with prepareFrames 3, three updates count down to 0 and the
        // fourth reports the result.
        if (framesToPrepared_ == 0) {
            if (!script_.failure.empty()) {
                failed_ = true;
                events.push_back({VideoEvent::Kind::Error, script_.failure});
            } else {
                prepared_ = true;
                pictureDue_ = true;
                events.push_back({VideoEvent::Kind::Prepared, {}});
            }
            framesToPrepared_ = -1;
        } else {
            --framesToPrepared_;
        }
    }
    // Queued events go out before the clock moves, so Started precedes an EndReached of the same
    // update.
    events.insert(events.end(), pending_.begin(), pending_.end());
    pending_.clear();
    if (playing_) {
        time_ += std::max(0.0, deltaSeconds);
        pictureDue_ = true;
        if (time_ >= script_.length) {
            time_ = script_.length;
            playing_ = false;
            events.push_back({VideoEvent::Kind::EndReached, {}});
        }
    }
}

bool ScriptedVideoBackend::TakeFrame(Image& image) {
    if (!pictureDue_ || !prepared_) return false;
    pictureDue_ = false;
    image.width = script_.pictureWidth;
    image.height = script_.pictureHeight;
    image.rgba.assign(static_cast<size_t>(image.width) * image.height * 4, 255);
    // A bar that moves with the time, so that pictures of different moments differ.
    const int column = script_.length > 0 ? static_cast<int>(time_ / script_.length * (image.width - 1)) : 0;
    for (int y = 0; y < image.height; ++y) {
        // With length 10, width 64 and time 5, column is 0.5 * 63 = 31.5, cut to 31; at the end it
        // is 63, the last one.
        uint8_t* pixel = &image.rgba[(static_cast<size_t>(y) * image.width + column) * 4];
        pixel[0] = 200, pixel[1] = 30, pixel[2] = 30;
    }
    return true;
}

}  // namespace platform
