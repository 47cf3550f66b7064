/*
 * Advances the engine's frame times from clock readings: Start resets the state, then each
 * BeginFrame turns the time since the last reading into deltas.
 */
#include "engine/Time.h"

#include <algorithm>

#include "engine/EngineState.h"

namespace engine {

Time::State& Time::state() { return CurrentState().time; }

void Time::Start(double clockNow) {
    state() = State{};
    state().start = clockNow;
    state().lastClock = clockNow;
}

void Time::BeginFrame(double clockNow) {
    auto& s = state();
    double step = clockNow - s.lastClock;
    s.lastClock = clockNow;
    s.realtime = clockNow - s.start;
    if (s.frameCount == 0) step = 0.0;  // the first frame has no previous one
    // A 2 s stall at timeScale 0.5 gives 0.333 unscaled and 0.167 scaled, while realtime still
    // moves 2 s.
    const float unscaled = static_cast<float>(std::clamp(step, 0.0, static_cast<double>(kMaximumDeltaTime)));
    s.unscaledDeltaTime = unscaled;
    s.deltaTime = unscaled * s.timeScale;
    s.unscaledTime += unscaled;
    s.time += s.deltaTime;
    ++s.frameCount;
}

}  // namespace engine
