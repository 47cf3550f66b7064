#pragma once
// Frame time over an injected clock: real time in the window, fixed steps in tests
// and automation, so that nothing ever has to sleep to let time pass.
#include <chrono>
#include <memory>

namespace engine {

// Where "now" comes from.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double NowSeconds() = 0;
    // A clock that moves only when told (tests, automation): what follows time, such as video
    // playback, must then follow the frames rather than the wall clock.
    virtual bool IsVirtual() const { return false; }
};

class RealClock final : public Clock {
public:
    double NowSeconds() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

// A clock that only moves when told to.
class ManualClock final : public Clock {
public:
    double NowSeconds() override { return now_; }
    bool IsVirtual() const override { return true; }
    void Advance(double seconds) { now_ += seconds; }
private:
    double now_ = 0.0;
};

class Time {
public:
    // --- read by components ---
    static float time() { return static_cast<float>(state().time); }
    static double timeAsDouble() { return state().time; }
    static float deltaTime() { return state().deltaTime; }
    static float unscaledTime() { return static_cast<float>(state().unscaledTime); }
    static double unscaledTimeAsDouble() { return state().unscaledTime; }
    static float unscaledDeltaTime() { return state().unscaledDeltaTime; }
    static long frameCount() { return state().frameCount; }
    // Seconds since start on the clock, unclamped (the clock's own time).
    static double realtimeSinceStartup() { return state().realtime; }

    // --- settings ---
    static float timeScale() { return state().timeScale; }
    static void setTimeScale(float scale) { state().timeScale = scale < 0.f ? 0.f : scale; }
    static int targetFrameRate() { return state().targetFrameRate; }
    static void setTargetFrameRate(int fps) { state().targetFrameRate = fps; }
    static int vSyncCount() { return state().vSyncCount; }
    static void setVSyncCount(int count) { state().vSyncCount = count; }
    // The longest frame step that time may take; longer stalls are clamped.
    static constexpr float kMaximumDeltaTime = 1.f / 3.f;

    // --- driven by the engine ---
    // Starts the engine's time at the clock's `clockNow`.
    static void Start(double clockNow);
    // Samples the clock once for the frame that begins now.
    static void BeginFrame(double clockNow);

    // Owned by the engine (see EngineState.h).
    struct State {
        double start = 0.0;
        double lastClock = 0.0;
        double time = 0.0;
        double unscaledTime = 0.0;
        double realtime = 0.0;
        float deltaTime = 0.f;
        float unscaledDeltaTime = 0.f;
        float timeScale = 1.f;
        long frameCount = 0;
        int targetFrameRate = -1;
        int vSyncCount = 1;
    };

private:
    static State& state();
};

}  // namespace engine
