/*
 * Drives a tween manager with hand-fed frame times and checks what reaches the setters. Each test
 * creates a tween, configures it, advances the clocks and then compares values, write counts and
 * completions. The fixture's getter and setter count their calls on a subject, which shows when a
 * tween starts and when it must stay silent. Parameterised suites reuse that fixture, with inputs
 * and expected results side by side in a case struct. The later groups kill or create tweens from
 * inside callbacks, where creation order decides which tweens still run in the same frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/tween/Tween.h"

namespace engine {
namespace {

// One animated float (plus three spare components), with a log of what the setter saw.
struct Subject {
    // Zero-initialised, and tests that do not set it count on 0 as the start of the range.
    TweenValues value{};
    int writes = 0;
    // Stays 0 until the tween really starts, so it tells a tween waiting out its delay from one
    // that is playing.
    int getterCalls = 0;
};

// GoogleTest builds a new fixture for each test, so no tween or count carries over from one test
// or parameter to the next.
class TweenTest : public ::testing::Test {
protected:
    // Tweens `subject`; `target` defaults to the subject itself.
    std::shared_ptr<Tween> Animate(Subject& subject, float end, float duration, int components = 1,
                                   const void* target = nullptr) {
        // The target is only the identity that KillTarget looks for; the values go through the two
        // lambdas. Those hold the subject by reference, so it must outlive the last update that
        // can reach it.
        return tweens.To(
            target ? target : &subject, components,
            [&subject] {
                ++subject.getterCalls;
                return subject.value;
            },
            [&subject](const TweenValues& value) {
                subject.value = value;
                ++subject.writes;
            },
            {end, end, end, end}, duration);
    }
    // Advances both clocks by the same amount (time scale 1).
    void Step(float seconds) { tweens.Update(seconds, seconds); }

    TweenManager tweens;
    Subject subject;
};

// --- progress ---------------------------------------------------------------

struct ProgressCase {
    // Becomes the suffix of the test name, so it may hold only letters, digits and underscores and
    // must be unique within the suite.
    const char* name;
    Ease ease;
    // The curve written out separately from the engine, so the test does not compare the ease with
    // itself.
    std::function<float(float)> closedForm;
};

class TweenProgress : public TweenTest, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(TweenProgress, FollowsTheEaseAndLandsExactlyOnTheEnd) {
    // A start other than 0 shows that the ease scales the distance and not the end: at a quarter
    // of the way Linear gives 2 + 8 * 0.25 = 4, and OutCubic gives 2 + 8 * 0.578125 = 6.625.
    subject.value[0] = 2.f;
    Animate(subject, 10.f, 2.f)->SetEase(GetParam().ease);
    const auto expected = [&](float t) { return 2.f + 8.f * GetParam().closedForm(t); };
    Step(0.5f);
    EXPECT_NEAR(subject.value[0], expected(0.25f), 1e-5f);
    Step(0.5f);
    EXPECT_NEAR(subject.value[0], expected(0.5f), 1e-5f);
    Step(1.5f);  // overshoots the end within the frame
    // Compared exactly, unlike the samples before it: the last write must be the end itself, with
    // no rounding left over from the curve.
    EXPECT_EQ(subject.value[0], 10.f);
    EXPECT_EQ(tweens.ActiveCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Eases, TweenProgress,
                         ::testing::Values(ProgressCase{"Linear", Ease::Linear, [](float t) { return t; }},
                                           ProgressCase{"OutCubic", Ease::OutCubic,
                                                        [](float t) { return 1.f - std::pow(1.f - t, 3.f); }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TweenTest, StartValueIsReadWhenTheTweenStartsNotWhenCreated) {
    // The subject is still 0 here and becomes 6 only afterwards. Halfway from 6 to 10 is 8, while
    // a start captured at creation would give 5.
    Animate(subject, 10.f, 1.f);
    subject.value[0] = 6.f;
    Step(0.5f);
    EXPECT_FLOAT_EQ(subject.value[0], 8.f);
    // One read per tween: reading again on later frames would take the tween's own output as a new
    // start.
    EXPECT_EQ(subject.getterCalls, 1);
}

TEST_F(TweenTest, OnlyTheRequestedComponentsMove) {
    subject.value = {0.f, 0.f, 7.f, 9.f};
    // The end is 4 in all four slots, so the 7 and the 9 survive only because the component count
    // is 2.
    Animate(subject, 4.f, 1.f, 2);
    Step(0.5f);
    EXPECT_EQ(subject.value, (TweenValues{2.f, 2.f, 7.f, 9.f}));
    Step(0.5f);
    EXPECT_EQ(subject.value, (TweenValues{4.f, 4.f, 7.f, 9.f}));
}

TEST_F(TweenTest, ZeroDurationSetsTheEndOnTheFirstUpdate) {
    int completions = 0;
    Animate(subject, 5.f, 0.f)->OnComplete([&] { ++completions; });
    // Even without a duration nothing is written at creation, which leaves time to attach
    // OnComplete.
    EXPECT_EQ(subject.writes, 0);
    // A frame of zero length is enough, so the tween finishes even while time stands still.
    Step(0.f);
    EXPECT_EQ(subject.value[0], 5.f);
    EXPECT_EQ(completions, 1);
}

TEST_F(TweenTest, MissingSetterGivesAnInactiveTween) {
    // The caller still gets a tween object rather than null, so it can be queried; it is just
    // never counted as active.
    auto tween = tweens.To(&subject, 1, [] { return TweenValues{}; }, nullptr, {1.f}, 1.f);
    EXPECT_FALSE(tween->IsActive());
    EXPECT_EQ(tweens.ActiveCount(), 0u);
    // An update with the rejected tween around must not try to call the empty setter.
    Step(1.f);
}

// --- delay and time modes ---------------------------------------------------

TEST_F(TweenTest, DelayHoldsTheStartAndCarriesLeftoverTime) {
    auto tween = Animate(subject, 10.f, 1.f);
    tween->SetDelay(0.5f);
    Step(0.25f);
    // The start is not read during the delay, so changes made to the subject while waiting still
    // count.
    EXPECT_EQ(subject.getterCalls, 0);
    EXPECT_EQ(subject.writes, 0);
    // Elapsed leaves the delay out and stays at 0 until the tween plays.
    EXPECT_EQ(tween->Elapsed(), 0.f);
    Step(0.5f);  // 0.25 s finishes the delay, 0.25 s plays
    EXPECT_EQ(subject.getterCalls, 1);
    EXPECT_FLOAT_EQ(subject.value[0], 2.5f);
    EXPECT_FLOAT_EQ(tween->Elapsed(), 0.25f);
    Step(1.f);
    EXPECT_EQ(subject.value[0], 10.f);
    // 0.25 s had played and 1 s more was given, but Elapsed stops at the duration instead of
    // reaching 1.25.
    EXPECT_FLOAT_EQ(tween->Elapsed(), 1.f);
}

struct TimeModeCase {
    const char* name;
    TimeMode mode;
    float scaledDelta;
    float unscaledDelta;
    // Equals the delta of the clock the mode selects, since both the range and the duration are 1.
    float expectedValue;  // after one frame of a 0 -> 1 tween over 1 s
};

class TweenTimeMode : public TweenTest, public ::testing::WithParamInterface<TimeModeCase> {};

TEST_P(TweenTimeMode, AdvancesOnItsOwnClock) {
    Animate(subject, 1.f, 1.f)->SetTimeMode(GetParam().mode);
    // Calls Update directly because Step feeds the same delta to both clocks and could not tell
    // the modes apart.
    tweens.Update(GetParam().scaledDelta, GetParam().unscaledDelta);
    EXPECT_FLOAT_EQ(subject.value[0], GetParam().expectedValue);
}

TEST_P(TweenTimeMode, DelayCountsOnTheSameClock) {
    Animate(subject, 1.f, 1.f)->SetTimeMode(GetParam().mode).SetDelay(0.1f);
    tweens.Update(GetParam().scaledDelta, GetParam().unscaledDelta);
    // The delay takes 0.1 s off the same clock: a scaled frame of 0.5 leaves 0.4 and an unscaled
    // one of 0.25 leaves 0.15. A frozen clock would give -0.1, so the expectation is held at 0.
    EXPECT_FLOAT_EQ(subject.value[0], std::max(0.f, GetParam().expectedValue - 0.1f));
    // On a frozen clock the delay never runs out, so the start is not read either.
    EXPECT_EQ(subject.getterCalls, GetParam().expectedValue > 0.f ? 1 : 0);
}

// The unscaled frame is 0.25 s in all four cases while the scaled one is 0 or 0.5, so a tween
// listening to the wrong clock misses its expected value.
INSTANTIATE_TEST_SUITE_P(Scales, TweenTimeMode,
                         ::testing::Values(TimeModeCase{"ScaledFrozen", TimeMode::Scaled, 0.f, 0.25f, 0.f},
                                           TimeModeCase{"ScaledDouble", TimeMode::Scaled, 0.5f, 0.25f, 0.5f},
                                           TimeModeCase{"UnscaledFrozen", TimeMode::Unscaled, 0.f, 0.25f, 0.25f},
                                           TimeModeCase{"UnscaledDouble", TimeMode::Unscaled, 0.5f, 0.25f, 0.25f}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- loops ------------------------------------------------------------------

struct LoopCase {
    const char* name;
    LoopType type;
    // Counts legs, so a Yoyo with 2 goes forward once and back once.
    int loops;
    Ease ease;
    // (total seconds played, expected value) for a 0 -> 10 tween with 1 s legs, in order.
    std::vector<std::pair<float, float>> samples;
    // The resting value after the last leg: the end for Restart and for an odd Yoyo, the start for
    // an even Yoyo.
    float finalValue;
};

float OutCubic(float t) { return 1.f - std::pow(1.f - t, 3.f); }

class TweenLoops : public TweenTest, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(TweenLoops, PlaysEachLegThenCompletesOnce) {
    const LoopCase& loop = GetParam();
    int completions = 0;
    Animate(subject, 10.f, 1.f)->SetLoops(loop.loops, loop.type).SetEase(loop.ease).OnComplete([&] { ++completions; });
    float played = 0.f;
    for (const auto& [at, expected] : loop.samples) {
        // Samples hold total times while Step takes a difference, so they must be listed in rising
        // order.
        Step(at - played);
        played = at;
        EXPECT_NEAR(subject.value[0], expected, 1e-5f) << "at " << at;
        // Some samples lie exactly on a boundary between legs, where a completion per leg would
        // show up.
        EXPECT_EQ(completions, 0) << "at " << at;
    }
    // Plays what is left plus half a second. For Restart that is 3 - 2.75 + 0.5 = 0.75 s, and the
    // extra time must not start a fourth leg.
    Step(static_cast<float>(loop.loops) - played + 0.5f);
    EXPECT_EQ(subject.value[0], loop.finalValue);
    EXPECT_EQ(completions, 1);
}

// A time exactly on an inner boundary belongs to the next leg, so Restart at 1 s shows 0 and not
// 10. Only the end of the last leg holds its value.
INSTANTIATE_TEST_SUITE_P(
    Types, TweenLoops,
    ::testing::Values(
        // A restarted leg begins again from the start value.
        LoopCase{"Restart", LoopType::Restart, 3, Ease::Linear, {{0.5f, 5.f}, {1.f, 0.f}, {1.5f, 5.f}, {2.75f, 7.5f}}, 10.f},
        // The backward leg mirrors the forward one: at 1.75 it is where the forward leg was at 0.25.
        LoopCase{"YoyoEven", LoopType::Yoyo, 2, Ease::OutCubic,
                 {{0.25f, 10.f * OutCubic(0.25f)}, {1.f, 10.f}, {1.25f, 10.f * OutCubic(0.75f)},
                  {1.75f, 10.f * OutCubic(0.25f)}},
                 0.f},
        LoopCase{"YoyoOdd", LoopType::Yoyo, 3, Ease::Linear, {{1.5f, 5.f}, {2.f, 0.f}, {2.25f, 2.5f}}, 10.f}),
    [](const auto& info) { return std::string(info.param.name); });

struct EndlessCase {
    const char* name;
    LoopType type;
    // Seven whole legs are over, so a Yoyo is on a backward leg: a quarter into it, it stands at
    // 7.5, where Restart stands at 2.5.
    float valueAfterOddLegs;   // 7.25 s into 1 s legs
    // A million legs is an even number, so a Yoyo runs forward again and both types give 2.5.
    float valueAfterEvenLegs;  // 1e6 + 0.25 s, played in a single frame
};

class TweenEndless : public TweenTest, public ::testing::WithParamInterface<EndlessCase> {};

TEST_P(TweenEndless, NeverCompletes) {
    int completions = 0;
    auto tween = Animate(subject, 10.f, 1.f);
    tween->SetLoops(-1, GetParam().type).OnComplete([&] { ++completions; });
    // 29 frames of 0.25 s make 7.25 s, and quarters add up without rounding in a float.
    for (int frame = 0; frame < 29; ++frame) Step(0.25f);
    EXPECT_FLOAT_EQ(subject.value[0], GetParam().valueAfterOddLegs);
    // One frame of 999993 s brings the total to 1000000.25 s. Floats near a million are 1/16
    // apart, so the quarter second survives.
    Step(1e6f + 0.25f - 7.25f);
    EXPECT_NEAR(subject.value[0], GetParam().valueAfterEvenLegs, 1e-3f);
    EXPECT_TRUE(tween->IsActive());
    EXPECT_EQ(completions, 0);
}

INSTANTIATE_TEST_SUITE_P(Types, TweenEndless,
                         ::testing::Values(EndlessCase{"Restart", LoopType::Restart, 2.5f, 2.5f},
                                           EndlessCase{"Yoyo", LoopType::Yoyo, 7.5f, 2.5f}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- angles -----------------------------------------------------------------

struct AngleCase {
    const char* name;
    float start;
    float end;
    float halfway;
    // May lie outside 0..360: the result is the start plus the shortest turn and is not wrapped
    // back.
    float finalValue;
};

class TweenAngular : public TweenTest, public ::testing::WithParamInterface<AngleCase> {};

// The end is replaced by its equivalent nearest to the start. From 350 to 10 the turn is +20,
// passing 360 and stopping at 370; from 720 to 10 it is +10, stopping at 730.
TEST_P(TweenAngular, TurnsTheShortWay) {
    subject.value[0] = GetParam().start;
    Animate(subject, GetParam().end, 1.f)->SetAngular();
    Step(0.5f);
    EXPECT_NEAR(subject.value[0], GetParam().halfway, 1e-4f);
    Step(0.5f);
    EXPECT_NEAR(subject.value[0], GetParam().finalValue, 1e-4f);
    // std::remainder folds the difference into -180..180, so 370 and 10 count as the same
    // direction.
    EXPECT_NEAR(std::remainder(subject.value[0] - GetParam().end, 360.f), 0.f, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Directions, TweenAngular,
                         ::testing::Values(AngleCase{"ForwardThroughZero", 350.f, 10.f, 360.f, 370.f},
                                           AngleCase{"BackwardThroughZero", 10.f, 350.f, 0.f, -10.f},
                                           AngleCase{"ManyTurnsAway", 720.f, 10.f, 725.f, 730.f},
                                           AngleCase{"AlreadyShort", 30.f, 90.f, 60.f, 90.f}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TweenTest, WithoutAngularTheEndIsTakenLiterally) {
    subject.value[0] = 350.f;
    Animate(subject, 10.f, 1.f);
    Step(0.5f);
    // The midpoint of 350 and 10 as plain numbers; with SetAngular the same pair passes through
    // 360.
    EXPECT_FLOAT_EQ(subject.value[0], 180.f);
}

// --- completion -------------------------------------------------------------

TEST_F(TweenTest, OnCompleteFiresOnceAfterTheEndValueIsSet) {
    std::vector<float> seenByCallback;
    auto tween = Animate(subject, 3.f, 1.f);
    tween->OnComplete([&] {
        seenByCallback.push_back(subject.value[0]);
        // The tween already counts as finished when its callback runs, so code in there can tell
        // it is over.
        EXPECT_FALSE(tween->IsActive());
    });
    Step(0.6f);
    EXPECT_TRUE(seenByCallback.empty());
    Step(0.6f);
    // Taken after completion; neither another update nor a late Kill with Complete may add a write
    // or a second callback.
    const int writes = subject.writes;
    Step(1.f);
    tween->Kill(CompleteMode::Complete);
    EXPECT_EQ(seenByCallback, std::vector<float>{3.f});
    EXPECT_EQ(subject.writes, writes);
}

// --- killing ----------------------------------------------------------------

struct KillCase {
    const char* name;
    CompleteMode mode;
    float expectedValue;  // after killing two 0 -> 10 tweens a quarter of the way in
    int expectedCompletions;
};

class TweenKillTarget : public TweenTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(TweenKillTarget, KillsOnlyThatTargetsTweens) {
    Subject sameTarget, other;
    int completions = 0;
    Animate(subject, 10.f, 1.f)->OnComplete([&] { ++completions; });
    // Writes to its own subject but is filed under the address of the first one, so KillTarget has
    // to find it by target.
    Animate(sameTarget, 10.f, 1.f, 1, &subject)->OnComplete([&] { ++completions; });
    Animate(other, 10.f, 1.f);
    Step(0.25f);
    // Returns how many tweens it ended: the two filed under this target, not the one on `other`.
    EXPECT_EQ(tweens.KillTarget(&subject, GetParam().mode), 2);
    EXPECT_FLOAT_EQ(subject.value[0], GetParam().expectedValue);
    EXPECT_FLOAT_EQ(sameTarget.value[0], GetParam().expectedValue);
    EXPECT_EQ(completions, GetParam().expectedCompletions);
    EXPECT_EQ(tweens.ActiveCount(), 1u);
    const int writes = subject.writes;
    Step(0.25f);
    EXPECT_EQ(subject.writes, writes);
    EXPECT_FLOAT_EQ(other.value[0], 5.f);
    // Killed tweens are no longer found, so a repeated call ends nothing and returns 0.
    EXPECT_EQ(tweens.KillTarget(&subject, GetParam().mode), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, TweenKillTarget,
                         ::testing::Values(KillCase{"Stop", CompleteMode::Stop, 2.5f, 0},
                                           KillCase{"Complete", CompleteMode::Complete, 10.f, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TweenTest, CompletingDuringTheDelayReadsTheStartFirst) {
    subject.value[0] = 4.f;
    int completions = 0;
    auto tween = Animate(subject, 10.f, 1.f);
    tween->SetDelay(1.f).SetLoops(2, LoopType::Yoyo).OnComplete([&] { ++completions; });
    // No update has run, so the start is still unread. An even Yoyo ends on its start, so the
    // getter has to run before the final value is known.
    tween->Kill(CompleteMode::Complete);
    EXPECT_EQ(subject.value[0], 4.f);  // an even Yoyo ends where it started
    EXPECT_EQ(subject.getterCalls, 1);
    EXPECT_EQ(completions, 1);
}

TEST_F(TweenTest, KillAllStopsEverythingWithoutCompletion) {
    int completions = 0;
    Animate(subject, 10.f, 1.f)->OnComplete([&] { ++completions; });
    Animate(subject, 10.f, 1.f)->SetDelay(1.f);
    tweens.KillAll();
    // Long enough for both tweens to have finished, including the one with 1 s of delay and 1 s of
    // play.
    Step(2.f);
    EXPECT_EQ(tweens.ActiveCount(), 0u);
    EXPECT_EQ(subject.writes, 0);
    EXPECT_EQ(completions, 0);
}

// --- changing tweens from inside their callbacks ------------------------------

TEST_F(TweenTest, SetterThatKillsItsOwnTweenIsNeverCalledAgain) {
    int completions = 0;
    // Declared ahead of the call so that the setter can capture it by reference. The setter first
    // runs in an update, after the assignment.
    std::shared_ptr<Tween> tween;
    int calls = 0;
    tween = tweens.To(&subject, 1, [] { return TweenValues{}; },
                      [&](const TweenValues&) {
                          ++calls;
                          tween->Kill();
                      },
                      {1.f}, 1.f);
    tween->OnComplete([&] { ++completions; });
    Step(0.5f);
    Step(1.f);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(tweens.ActiveCount(), 0u);
}

TEST_F(TweenTest, SetterThatCompletesItsOwnTargetCompletesOnce) {
    int completions = 0;
    std::vector<float> written;
    std::vector<int> killed;
    tweens.To(&subject, 1, [] { return TweenValues{}; },
              [&](const TweenValues& value) {
                  written.push_back(value[0]);
                  // Completing from inside the setter writes the end, which enters this setter
                  // again. The order is: write 4, kill, write 8, nested kill returns 0, outer kill
                  // returns 1.
                  killed.push_back(tweens.KillTarget(&subject, CompleteMode::Complete));
              },
              {8.f}, 1.f)
        ->OnComplete([&] { ++completions; });
    Step(0.5f);
    Step(1.f);
    EXPECT_EQ(written, (std::vector<float>{4.f, 8.f}));
    // The nested call (from the final setter) returns first and finds the tween already finishing.
    EXPECT_EQ(killed, (std::vector<int>{0, 1}));
    EXPECT_EQ(completions, 1);
}

TEST_F(TweenTest, StoppedFromItsFinalSetterSkipsCompletion) {
    int completions = 0;
    std::shared_ptr<Tween> tween;
    tween = tweens.To(&subject, 1, [] { return TweenValues{}; },
                      [&](const TweenValues& value) {
                          // One step of 2 s goes straight to the end, so this is the only write. A
                          // Stop given here still comes before completion and cancels it.
                          if (value[0] == 1.f) tween->Kill(CompleteMode::Stop);
                      },
                      {1.f}, 1.f);
    tween->OnComplete([&] { ++completions; });
    Step(2.f);
    EXPECT_EQ(completions, 0);
}

// Tween `first` kills the other one from its completion callback, in the same update.
struct CrossKillCase {
    const char* name;
    bool victimCreatedFirst;
};

class TweenCrossKill : public TweenTest, public ::testing::WithParamInterface<CrossKillCase> {};

TEST_P(TweenCrossKill, KilledTweenIsNotTouchedAgain) {
    Subject victim;
    std::shared_ptr<Tween> victimTween;
    // Lasts 2 s, so at 1 s it is only halfway and cannot have finished by itself when it is
    // killed.
    if (GetParam().victimCreatedFirst) victimTween = Animate(victim, 10.f, 2.f);
    // Captures the pointer by reference, because in one of the two orders it is assigned only on
    // the next line.
    Animate(subject, 1.f, 1.f)->OnComplete([&] { victimTween->Kill(); });
    if (!GetParam().victimCreatedFirst) victimTween = Animate(victim, 10.f, 2.f);
    Step(0.5f);
    const float frozen = victim.value[0];
    const int writes = victim.writes;
    Step(0.5f);  // completes `subject`, which kills the victim
    // Tweens update in creation order. A victim created first has already been written in this
    // frame when the kill comes; one created later is skipped.
    const int expectedWrites = GetParam().victimCreatedFirst ? writes + 1 : writes;
    EXPECT_EQ(victim.writes, expectedWrites);
    Step(1.f);
    EXPECT_EQ(victim.writes, expectedWrites);
    EXPECT_LT(victim.value[0], 10.f);
    // Equal when the victim comes later and stays at 2.5, greater when it comes first and had
    // moved on to 5.
    EXPECT_GE(victim.value[0], frozen);
    EXPECT_EQ(tweens.ActiveCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Orders, TweenCrossKill,
                         ::testing::Values(CrossKillCase{"VictimBefore", true}, CrossKillCase{"VictimAfter", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TweenTest, KillAllFromASetterStopsTheRestOfTheFrame) {
    Subject later;
    // The call happens while the manager is going through its tweens, so the one queued behind
    // must be dropped in the same frame.
    tweens.To(&subject, 1, [] { return TweenValues{}; }, [&](const TweenValues&) { tweens.KillAll(); }, {1.f}, 1.f);
    Animate(later, 1.f, 1.f);
    Step(0.5f);
    EXPECT_EQ(later.writes, 0);
    EXPECT_EQ(tweens.ActiveCount(), 0u);
}

TEST_F(TweenTest, TweenCreatedInACompletionCallbackRunsFromTheNextUpdate) {
    Subject next;
    Animate(subject, 1.f, 0.5f)->OnComplete([&] { Animate(next, 10.f, 1.f); });
    Step(0.5f);
    EXPECT_EQ(next.getterCalls, 0);
    // The finished tween is gone and the new one already counts, although its start is still
    // unread.
    EXPECT_EQ(tweens.ActiveCount(), 1u);
    Step(0.5f);
    // Half of its 1 s gives 5. Had it also received the frame it was created in, it would stand at
    // 10.
    EXPECT_FLOAT_EQ(next.value[0], 5.f);
}

TEST_F(TweenTest, ThrowingSetterKillsOnlyItsTweenAndIsReported) {
    std::vector<std::string> errors;
    // The handler receives a string view, so the text is copied into a string of its own to be
    // compared later.
    tweens.SetErrorHandler([&](std::string_view message) { errors.emplace_back(message); });
    int calls = 0;
    tweens.To(&subject, 1, [] { return TweenValues{}; },
              [&](const TweenValues&) {
                  ++calls;
                  throw std::runtime_error("setter failed");
              },
              {1.f}, 1.f);
    Subject healthy;
    Animate(healthy, 1.f, 1.f);
    Step(0.5f);
    // A second frame shows that the failed tween is not tried again while the healthy one moves on
    // to 0.75.
    Step(0.25f);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(errors, std::vector<std::string>{"setter failed"});
    EXPECT_FLOAT_EQ(healthy.value[0], 0.75f);
    EXPECT_EQ(tweens.ActiveCount(), 1u);
}

TEST_F(TweenTest, FinishedTweensReleaseWhatTheirCallbacksHeld) {
    auto held = std::make_shared<int>(0);
    auto tween = tweens.To(&subject, 1, [held] { return TweenValues{}; }, [held](const TweenValues&) {}, {1.f}, 1.f);
    tween->OnComplete([held] {});
    Step(1.f);
    // `tween` is still held here, so a count of 1 means that finishing cleared its getter, setter
    // and completion callback, not that the tween was destroyed.
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_FALSE(tween->IsActive());
}

}  // namespace
}  // namespace engine
