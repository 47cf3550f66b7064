#pragma once
// Tweens: animate up to four floats from their current value to an end value
// over time. The engine's FadeTo / MoveTo / ScaleTo / ... helpers wrap this core,
// reading and writing an object's fields through the getter and setter they pass.
//
//   auto tween = tweens.To(&image, 1, getAlpha, setAlpha, {1.f}, 0.25f);
//   tween->SetEase(Ease::OutCubic).SetDelay(0.1f).OnComplete([] { ... });
//
// The manager owns every tween; callers may keep the returned shared_ptr to
// configure or kill it later. A tween that has completed or been killed stays a
// valid (inactive) object for as long as someone holds it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/tween/Ease.h"

namespace engine {

enum class LoopType { Restart, Yoyo };
enum class TimeMode { Scaled, Unscaled };
// What killing does: leave the value where it is, or jump to the end value and fire completion.
enum class CompleteMode { Stop, Complete };

using TweenValues = std::array<float, 4>;

class TweenManager;

class Tween {
public:
    Tween(const Tween&) = delete;
    Tween& operator=(const Tween&) = delete;

    // --- configuration (chainable; takes effect on the next update) ---
    // Curve applied to each leg; the default is Linear.
    Tween& SetEase(Ease ease);
    // Waits `seconds` (in the tween's time mode) before reading the start value; no effect once started.
    Tween& SetDelay(float seconds);
    // Plays `loops` legs (-1 = endless, never completes); Yoyo plays every other leg backwards.
    Tween& SetLoops(int loops, LoopType loopType);
    // Scaled follows the game's time scale (frozen at 0); Unscaled ignores it.
    Tween& SetTimeMode(TimeMode timeMode);
    // Called once, after the end value has been set, when the tween completes.
    Tween& OnComplete(std::function<void()> callback);
    // Component 0 is an angle in degrees: when the tween starts, the end angle is moved by a
    // multiple of 360 so that it turns the short way (350 -> 10 goes +20). Set before it starts.
    Tween& SetAngular();

    // --- control ---
    // Ends the tween. Stop leaves the value as it is; Complete sets the final value and fires
    // completion (reading the start value first if the tween was still in its delay).
    void Kill(CompleteMode mode = CompleteMode::Stop);
    // False once completed or killed.
    bool IsActive() const;
    // Seconds played since the tween started (delay excluded, all legs included).
    float Elapsed() const;

private:
    friend class TweenManager;
    enum class State { Waiting, Running, Completing, Finished };

    Tween() = default;
    // Moves the tween on by `delta` seconds of its own time.
    void Advance(float delta);
    // Reads the start value and settles the angular end value.
    void Begin();
    // Moves `delta` seconds through the legs and calls the setter.
    void Step(double delta);
    // Sets the final value, then fires completion unless killed meanwhile.
    void Finish();
    // Calls the setter with the value at `progress` (0 = start, 1 = end).
    void Apply(float progress);
    // The value the tween ends on: the start value after an even number of Yoyo legs.
    bool EndsAtStart() const;
    bool Endless() const { return loops_ < 0; }
    // Drops the callbacks so that whatever they captured is released.
    void Release();

    const void* target_ = nullptr;
    int components_ = 1;
    std::function<TweenValues()> getter_;
    std::function<void(const TweenValues&)> setter_;
    std::function<void()> onComplete_;
    TweenValues start_{};
    TweenValues end_{};
    float duration_ = 0.f;
    double delayLeft_ = 0.0;
    Ease ease_ = Ease::Linear;
    int loops_ = 1;
    LoopType loopType_ = LoopType::Restart;
    TimeMode timeMode_ = TimeMode::Scaled;
    bool angular_ = false;
    State state_ = State::Waiting;
    double legTime_ = 0.0;     // seconds into the current leg
    int64_t legIndex_ = 0;     // legs fully played
    double elapsed_ = 0.0;
    int callbackDepth_ = 0;    // > 0 while the getter or setter runs: its callbacks must not be released
};

class TweenManager {
public:
    TweenManager() = default;
    TweenManager(const TweenManager&) = delete;
    TweenManager& operator=(const TweenManager&) = delete;

    // --- creating ---
    // Animates `components` (1..4) floats from the getter's value at start (after the delay) to
    // `end` over `duration` seconds, calling the setter with the eased value every update; the
    // other components are passed through as the getter returned them. `target` only identifies
    // the tween for KillTarget. Duration 0 sets the end value on the first update. A missing
    // getter or setter yields a tween that is already inactive.
    std::shared_ptr<Tween> To(const void* target, int components, std::function<TweenValues()> getter,
                              std::function<void(const TweenValues&)> setter, TweenValues end, float duration);

    // --- per frame ---
    // Advances every tween. Tweens created during the update first run on the next one. An
    // exception from a getter, setter or callback kills that tween and goes to the error handler.
    void Update(float scaledDelta, float unscaledDelta);

    // --- killing ---
    // Kills the active tweens made for `target` (null matches none); returns how many.
    int KillTarget(const void* target, CompleteMode mode = CompleteMode::Stop);
    // Stops every tween, without completion.
    void KillAll();

    // --- state ---
    // Tweens not yet completed or killed.
    size_t ActiveCount() const;
    // Receives the message of an exception thrown by a tween's callbacks (default: ignored).
    void SetErrorHandler(std::function<void(std::string_view message)> handler);

private:
    // Runs `action` on `tween`, turning an exception into a kill and a report.
    template <class Action> void Guarded(Tween& tween, Action&& action);
    void ReportError(std::string_view message);
    // Drops finished tweens; deferred while tweens_ is being walked or swept.
    void Sweep();

    std::vector<std::shared_ptr<Tween>> tweens_;
    std::vector<std::shared_ptr<Tween>> retired_;   // reused so that sweeping does not allocate
    std::function<void(std::string_view)> errorHandler_;
    int busy_ = 0;             // > 0 while tweens_ is being walked: nothing may be removed
    bool updating_ = false;
    bool sweeping_ = false;
};

}  // namespace engine
