#include "engine/tween/Tween.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace engine {

namespace {

// Marks a tween as being inside one of its own callbacks for as long as it lives.
class CallbackScope {
public:
    explicit CallbackScope(int& depth) : depth_(depth) { ++depth_; }
    ~CallbackScope() { --depth_; }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;
private:
    int& depth_;
};

}  // namespace

// --- Tween: configuration ---------------------------------------------------

Tween& Tween::SetEase(Ease ease) {
    ease_ = ease;
    return *this;
}

Tween& Tween::SetDelay(float seconds) {
    if (state_ == State::Waiting) delayLeft_ = seconds > 0.f ? seconds : 0.0;
    return *this;
}

Tween& Tween::SetLoops(int loops, LoopType loopType) {
    loops_ = loops < 0 ? -1 : std::max(loops, 1);
    loopType_ = loopType;
    return *this;
}

Tween& Tween::SetTimeMode(TimeMode timeMode) {
    timeMode_ = timeMode;
    return *this;
}

Tween& Tween::OnComplete(std::function<void()> callback) {
    onComplete_ = std::move(callback);
    return *this;
}

Tween& Tween::SetAngular() {
    angular_ = true;
    return *this;
}

// --- Tween: control ---------------------------------------------------------

void Tween::Kill(CompleteMode mode) {
    switch (state_) {
        case State::Finished:
            return;
        case State::Completing:
            // Killed from inside its final setter: the completion callback is dropped.
            if (mode == CompleteMode::Stop) state_ = State::Finished;
            return;
        case State::Waiting:
            if (mode == CompleteMode::Stop) {
                state_ = State::Finished;
                return;
            }
            // The final value of a Yoyo depends on the start value, so read it first.
            Begin();
            if (state_ == State::Running) Finish();
            return;
        case State::Running:
            if (mode == CompleteMode::Stop)
                state_ = State::Finished;
            else
                Finish();
            return;
    }
}

bool Tween::IsActive() const { return state_ == State::Waiting || state_ == State::Running; }

float Tween::Elapsed() const { return static_cast<float>(elapsed_); }

// --- Tween: playing ---------------------------------------------------------

void Tween::Advance(float delta) {
    if (!IsActive()) return;
    double step = delta > 0.f ? delta : 0.0;  // a negative or NaN frame time never rewinds
    if (state_ == State::Waiting) {
        delayLeft_ -= step;
        if (delayLeft_ > 0.0) return;
        // Time left over from the delay is played in the same frame.
        step = -delayLeft_;
        delayLeft_ = 0.0;
        Begin();
        if (state_ != State::Running) return;
    }
    Step(step);
}

void Tween::Begin() {
    // Running before the getter is called, so that a kill from inside it cannot
    // start the tween again; the end value stands in until the start is known.
    state_ = State::Running;
    start_ = end_;
    TweenValues start;
    {
        CallbackScope scope(callbackDepth_);
        start = getter_();
    }
    if (state_ != State::Running) return;
    start_ = start;
    if (angular_) end_[0] = start_[0] + std::remainder(end_[0] - start_[0], 360.f);
}

void Tween::Step(double delta) {
    elapsed_ += delta;
    if (duration_ <= 0.f) {
        // Zero-length legs: an endless tween just holds its end value.
        if (Endless())
            Apply(1.f);
        else
            Finish();
        return;
    }
    legTime_ += delta;
    if (legTime_ >= duration_) {
        double passed = std::floor(legTime_ / duration_);
        legTime_ -= passed * duration_;
        if (legTime_ >= duration_) {  // rounding left a whole leg
            legTime_ -= duration_;
            passed += 1.0;
        }
        if (legTime_ < 0.0) legTime_ = 0.0;
        if (Endless()) {
            // Only the direction of the leg matters; keeping the parity avoids overflow.
            legIndex_ = (legIndex_ + static_cast<int64_t>(std::fmod(passed, 2.0))) % 2;
        } else {
            if (static_cast<double>(legIndex_) + passed >= static_cast<double>(loops_)) {
                Finish();
                return;
            }
            legIndex_ += static_cast<int64_t>(passed);
        }
    }
    Apply(static_cast<float>(legTime_ / duration_));
}

void Tween::Apply(float progress) {
    const bool backward = loopType_ == LoopType::Yoyo && legIndex_ % 2 == 1;
    // The backward leg plays the forward one in reverse time, ease included.
    const float eased = EaseValue(ease_, backward ? 1.f - progress : progress);
    TweenValues value = start_;
    // This form is exact at both ends (eased 0 gives start, eased 1 gives end).
    for (int i = 0; i < components_; ++i) value[i] = start_[i] * (1.f - eased) + end_[i] * eased;
    CallbackScope scope(callbackDepth_);
    setter_(value);
}

bool Tween::EndsAtStart() const { return loopType_ == LoopType::Yoyo && !Endless() && loops_ % 2 == 0; }

void Tween::Finish() {
    state_ = State::Completing;
    if (!Endless()) {
        elapsed_ = static_cast<double>(duration_) * loops_;
        legIndex_ = loops_ - 1;
        legTime_ = duration_;
    }
    TweenValues value = start_;
    if (!EndsAtStart())
        for (int i = 0; i < components_; ++i) value[i] = end_[i];
    {
        CallbackScope scope(callbackDepth_);
        setter_(value);
    }
    if (state_ != State::Completing) return;  // killed from inside the setter
    state_ = State::Finished;
    if (onComplete_) {
        // Moved out first: the callback may set a new one on this tween or drop it.
        auto callback = std::move(onComplete_);
        onComplete_ = nullptr;
        callback();
    }
}

void Tween::Release() {
    getter_ = nullptr;
    setter_ = nullptr;
    onComplete_ = nullptr;
}

// --- TweenManager -----------------------------------------------------------

std::shared_ptr<Tween> TweenManager::To(const void* target, int components, std::function<TweenValues()> getter,
                                        std::function<void(const TweenValues&)> setter, TweenValues end,
                                        float duration) {
    std::shared_ptr<Tween> tween(new Tween());
    tween->target_ = target;
    tween->components_ = std::clamp(components, 1, 4);
    tween->end_ = end;
    tween->duration_ = duration > 0.f ? duration : 0.f;
    if (!getter || !setter) {
        tween->state_ = Tween::State::Finished;
        return tween;
    }
    tween->getter_ = std::move(getter);
    tween->setter_ = std::move(setter);
    tweens_.push_back(tween);
    return tween;
}

template <class Action> void TweenManager::Guarded(Tween& tween, Action&& action) {
    try {
        action();
    } catch (const std::exception& error) {
        tween.Kill(CompleteMode::Stop);
        ReportError(error.what());
    } catch (...) {
        tween.Kill(CompleteMode::Stop);
        ReportError("unknown exception in a tween callback");
    }
}

void TweenManager::ReportError(std::string_view message) {
    if (!errorHandler_) return;
    try {
        errorHandler_(message);
    } catch (...) {
        // Nothing sensible is left to tell; the frame goes on.
    }
}

void TweenManager::Update(float scaledDelta, float unscaledDelta) {
    if (updating_) return;  // called again from inside a callback
    updating_ = true;
    ++busy_;
    // Indexing (not iterators) because callbacks may append; only the tweens that
    // existed when the update began are played.
    const size_t count = tweens_.size();
    for (size_t i = 0; i < count; ++i) {
        Tween* tween = tweens_[i].get();
        if (!tween->IsActive()) continue;
        const float delta = tween->timeMode_ == TimeMode::Scaled ? scaledDelta : unscaledDelta;
        Guarded(*tween, [&] { tween->Advance(delta); });
    }
    --busy_;
    updating_ = false;
    Sweep();
}

int TweenManager::KillTarget(const void* target, CompleteMode mode) {
    if (target == nullptr) return 0;
    int killed = 0;
    ++busy_;
    const size_t count = tweens_.size();
    for (size_t i = 0; i < count; ++i) {
        Tween* tween = tweens_[i].get();
        if (tween->target_ != target || !tween->IsActive()) continue;
        ++killed;
        Guarded(*tween, [&] { tween->Kill(mode); });
    }
    --busy_;
    Sweep();
    return killed;
}

void TweenManager::KillAll() {
    for (auto& tween : tweens_) tween->Kill(CompleteMode::Stop);
    Sweep();
}

size_t TweenManager::ActiveCount() const {
    return static_cast<size_t>(
        std::count_if(tweens_.begin(), tweens_.end(), [](const auto& tween) { return tween->IsActive(); }));
}

void TweenManager::SetErrorHandler(std::function<void(std::string_view message)> handler) {
    errorHandler_ = std::move(handler);
}

void TweenManager::Sweep() {
    if (busy_ > 0 || sweeping_) return;
    sweeping_ = true;
    size_t kept = 0;
    for (size_t i = 0; i < tweens_.size(); ++i) {
        auto& tween = tweens_[i];
        // A tween whose getter or setter is still on the stack keeps its callbacks until a later sweep.
        if (tween->IsActive() || tween->callbackDepth_ > 0) {
            if (kept != i) tweens_[kept] = std::move(tween);
            ++kept;
        } else {
            retired_.push_back(std::move(tween));
        }
    }
    tweens_.erase(tweens_.begin() + static_cast<std::ptrdiff_t>(kept), tweens_.end());
    // Releasing runs the destructors of whatever the callbacks captured, which may call
    // back in here; tweens_ is consistent by now and sweeping_ holds off a nested sweep.
    for (auto& tween : retired_) tween->Release();
    retired_.clear();
    sweeping_ = false;
}

}  // namespace engine
