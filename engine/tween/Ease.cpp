#include "engine/tween/Ease.h"

#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace engine {

namespace {

// The usual back-ease overshoot: about 10% past the end value.
constexpr float kBackOvershoot = 1.70158f;

constexpr std::array<std::pair<Ease, std::string_view>, 5> kEaseNames{{
    {Ease::Linear, "Linear"},
    {Ease::OutSine, "OutSine"},
    {Ease::OutBack, "OutBack"},
    {Ease::OutCubic, "OutCubic"},
    {Ease::InOutCubic, "InOutCubic"},
}};

}  // namespace

float EaseValue(Ease ease, float t) {
    // The end points are returned as such: the closed forms are only exact there
    // up to rounding, and a finished tween must sit exactly on its end value.
    if (!(t > 0.f)) return 0.f;
    if (t >= 1.f) return 1.f;
    switch (ease) {
        case Ease::Linear:
            return t;
        case Ease::OutSine:
            return std::sin(t * std::numbers::pi_v<float> * 0.5f);
        case Ease::OutBack: {
            const float u = t - 1.f;
            return 1.f + (kBackOvershoot + 1.f) * u * u * u + kBackOvershoot * u * u;
        }
        case Ease::OutCubic: {
            const float u = 1.f - t;
            return 1.f - u * u * u;
        }
        case Ease::InOutCubic: {
            if (t < 0.5f) return 4.f * t * t * t;
            const float u = 2.f - 2.f * t;
            return 1.f - u * u * u * 0.5f;
        }
    }
    return t;
}

std::optional<Ease> EaseFromName(std::string_view name) {
    for (const auto& [ease, easeName] : kEaseNames)
        if (easeName == name) return ease;
    return std::nullopt;
}

std::string_view EaseName(Ease ease) {
    for (const auto& [candidate, easeName] : kEaseNames)
        if (candidate == ease) return easeName;
    return "Linear";
}

}  // namespace engine
