/*
 * Checks the easing curves in two ways: against formulas written out here, and against rules that
 * hold for any curve. One table pairs a curve with its name and formula, and the parameterised
 * tests run over its five entries, so a new entry is covered by all of them. The plain tests at
 * the end cover the overshoot and the refusal of unknown names.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>

#include "engine/tween/Ease.h"

namespace engine {
namespace {

// Closed forms, written out independently of the engine.
float Back(float t) {
    // c3 must be c1 + 1, so that the curve starts at 1 - c3 + c1 = 0. At t = 0.5 it gives about
    // 1.088, already past the end value.
    const float c1 = 1.70158f, c3 = c1 + 1.f;
    return 1.f + c3 * std::pow(t - 1.f, 3.f) + c1 * std::pow(t - 1.f, 2.f);
}

struct EaseCase {
    Ease ease;
    std::string name;
    std::function<float(float)> closedForm;
};

const EaseCase kEaseCases[] = {
    {Ease::Linear, "Linear", [](float t) { return t; }},
    {Ease::OutSine, "OutSine", [](float t) { return std::sin(t * std::numbers::pi_v<float> / 2.f); }},
    {Ease::OutBack, "OutBack", Back},
    {Ease::OutCubic, "OutCubic", [](float t) { return 1.f - std::pow(1.f - t, 3.f); }},
    {Ease::InOutCubic, "InOutCubic",
     [](float t) { return t < 0.5f ? 4.f * t * t * t : 1.f - std::pow(-2.f * t + 2.f, 3.f) / 2.f; }},
};

class EaseCurve : public ::testing::TestWithParam<EaseCase> {};

TEST_P(EaseCurve, EndPointsAreExact) {
    EXPECT_EQ(EaseValue(GetParam().ease, 0.f), 0.f);
    EXPECT_EQ(EaseValue(GetParam().ease, 1.f), 1.f);
}

TEST_P(EaseCurve, MatchesClosedFormInBetween) {
    for (float t : {0.25f, 0.5f, 0.75f})
        EXPECT_NEAR(EaseValue(GetParam().ease, t), GetParam().closedForm(t), 1e-6f) << "t = " << t;
}

TEST_P(EaseCurve, ClampsTimeOutsideTheUnitRange) {
    EXPECT_EQ(EaseValue(GetParam().ease, -0.5f), 0.f);
    EXPECT_EQ(EaseValue(GetParam().ease, 1.5f), 1.f);
    // Comparisons with NaN are false, so clamping needs care to send it to 0.
    EXPECT_EQ(EaseValue(GetParam().ease, std::nanf("")), 0.f);
}

TEST_P(EaseCurve, NameRoundTrips) {
    EXPECT_EQ(EaseName(GetParam().ease), GetParam().name);
    EXPECT_EQ(EaseFromName(GetParam().name), GetParam().ease);
}

INSTANTIATE_TEST_SUITE_P(AllEases, EaseCurve, ::testing::ValuesIn(kEaseCases),
                         [](const auto& info) { return info.param.name; });

TEST(Ease, OutBackOvershootsBeforeSettling) {
    EXPECT_GT(EaseValue(Ease::OutBack, 0.5f), 1.f);
    EXPECT_GT(EaseValue(Ease::OutBack, 0.9f), 1.f);
}

TEST(Ease, UnknownNamesAreRejected) {
    // Names must match exactly: a small first letter or a trailing space is enough to be refused.
    for (const char* name : {"", "linear", "OutQuad", "OutCubic "}) EXPECT_FALSE(EaseFromName(name)) << name;
}

}  // namespace
}  // namespace engine
