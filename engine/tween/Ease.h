#pragma once
// Easing curves: map a normalised time t in [0,1] to animation progress.
// Every curve is exactly 0 at t = 0 and exactly 1 at t = 1, so a tween that
// finishes lands on its end value without rounding drift.
#include <optional>
#include <string_view>

namespace engine {

enum class Ease { Linear, OutSine, OutBack, OutCubic, InOutCubic };

// --- evaluation ---
// Progress of `ease` at time `t`; t is clamped to [0,1] (NaN counts as 0).
float EaseValue(Ease ease, float t);

// --- names ---
// The ease called `name` ("Linear", "OutSine", ...); case-sensitive, as written in content files.
std::optional<Ease> EaseFromName(std::string_view name);
// The name EaseFromName accepts for `ease`.
std::string_view EaseName(Ease ease);

}  // namespace engine
