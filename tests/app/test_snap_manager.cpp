// The paged scroller: nearest page, drags and flicks, steps with their end rules, and the
// snap sequences, on a real scroll view of a headless engine.
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/camera/SnapManager.h"
#include "engine/ui/Build.h"
#include "engine/ui/ScrollRect.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/TestNames.h"

namespace quillet::testing {
namespace {

using engine::Vec2;
using quillet::test::CaseName;

constexpr float kViewWidth = 500.f;
constexpr float kCutoff = 300.f;

class SnapFixture : public CoreTest {
protected:
    // A horizontal scroll view of `pages` pages, each as wide as the view, with its pager.
    void Build(int pages, bool wrapAround) {
        using namespace engine::ui;
        engine::GameObject* canvas = CanvasRoot("Canvas");
        engine::Image* view = ImageAt(canvas, "view", Rgb(0xffffff), {0.5f, 0.5f}, {0, 0}, {kViewWidth, 300});
        scroll = view->gameObject()->AddComponent<engine::ScrollRect>();
        scroll->horizontal = true;
        scroll->vertical = false;
        scroll->inertia = false;  // the pager turns it on
        engine::GameObject* content = engine::GameObject::Create("content", view->gameObject());
        content->rect().anchorMin = {0, 0};
        content->rect().anchorMax = {0, 1};
        content->rect().pivot = {0, 0.5f};
        content->rect().sizeDelta = {kViewWidth * static_cast<float>(pages), 0};
        scroll->content = content;
        snap = view->gameObject()->AddComponent<SnapManager>();
        snap->screens = pages;
        snap->snapSpeed = 10.f;
        snap->inertiaCutoffMagnitude = kCutoff;
        snap->wrapAround = wrapAround;
        snap->SetCallback([this](int page, bool last) {
            calls.emplace_back(page, last);
            positions.push_back(scroll->horizontalNormalizedPosition());
        });
        Frames(2);  // first frame, then a laid-out frame
    }
    // Puts the view on a position at rest, as a finished snap leaves it.
    void RestAt(float position) {
        scroll->setHorizontalNormalizedPosition(position);
        snap->targetInt = SnapManager::FindNearest(position, snap->points);
    }
    float Position() const { return scroll->horizontalNormalizedPosition(); }
    // Long enough for any snap of these tests to arrive.
    void Settle() { Frames(150); }

    engine::Ref<engine::ScrollRect> scroll;
    engine::Ref<SnapManager> snap;
    std::vector<std::pair<int, bool>> calls;
    std::vector<float> positions;  // the view's position at each call
};

// --- nearest page ---------------------------------------------------------------------

struct NearestCase {
    const char* name;
    float f;
    std::vector<float> array;
    int expected;
};

class NearestPage : public ::testing::TestWithParam<NearestCase> {};

TEST_P(NearestPage, IsTheClosestIndexWithTheLowerOneOnATie) {
    EXPECT_EQ(SnapManager::FindNearest(GetParam().f, GetParam().array), GetParam().expected);
}

const NearestCase kNearestCases[] = {
    {"exactly on the middle page", 0.5f, {0.f, 0.5f, 1.f}, 1},
    {"released at 0 dot 3 goes to the middle", 0.3f, {0.f, 0.5f, 1.f}, 1},
    {"just short of half way stays", 0.24f, {0.f, 0.5f, 1.f}, 0},
    {"a tie takes the lower page", 0.5f, {0.f, 1.f}, 0},
    {"below the first page", -0.4f, {0.f, 0.5f, 1.f}, 0},
    {"beyond the last page", 1.7f, {0.f, 0.5f, 1.f}, 2},
    {"empty array", 0.7f, {}, 0},
};
INSTANTIATE_TEST_SUITE_P(SnapManager, NearestPage, ::testing::ValuesIn(kNearestCases), CaseName{});

// --- first frame --------------------------------------------------------------------------

class SnapBasics : public SnapFixture {};

TEST_F(SnapBasics, FirstFrameLaysThePagesOutAndSwitchesInertiaOn) {
    Build(3, false);
    EXPECT_EQ(snap->points, (std::vector<float>{0.f, 0.5f, 1.f}));
    EXPECT_FLOAT_EQ(snap->stepSize, 0.5f);
    EXPECT_TRUE(scroll->inertia);
    EXPECT_EQ(snap->scroll.Get(), scroll.Get());
    EXPECT_FALSE(snap->IsLastIndex());
    snap->targetInt = 2;
    EXPECT_TRUE(snap->IsLastIndex());
}

TEST_F(SnapBasics, OnePageIsNoDivisionByZero) {
    Build(1, true);
    EXPECT_EQ(snap->points, std::vector<float>{0.f});
    EXPECT_FLOAT_EQ(snap->stepSize, 0.f);
    snap->SnapToNext();
    Settle();
    EXPECT_EQ(snap->targetInt, 0);
    EXPECT_TRUE(snap->IsLastIndex());
    EXPECT_FALSE(snap->LerpH);
}

// --- drags and steps ---------------------------------------------------------------------

enum class Move { DragEnd, Next, Previous };

struct SnapCase {
    const char* name;
    int pages;
    bool wrapAround;
    Move move;
    float start;       // where the view rests before the move (and where a drag begins)
    float release;     // where a drag is let go
    Vec2 velocity;     // the scroll view's velocity when it is let go
    bool snaps;        // a snap starts
    int page;          // the page it moves to
};

class SnapMoves : public SnapFixture, public ::testing::WithParamInterface<SnapCase> {};

TEST_P(SnapMoves, ReachThePageTheRulesSay) {
    const SnapCase& c = GetParam();
    Build(c.pages, c.wrapAround);
    RestAt(c.start);
    const int pageBefore = snap->targetInt;
    switch (c.move) {
    case Move::DragEnd:
        snap->OnScrollDrag();
        scroll->setHorizontalNormalizedPosition(c.release);
        scroll->velocity = c.velocity;
        snap->OnScrollEndDrag();
        EXPECT_TRUE(snap->dragInit) << "the next drag is a new one";
        break;
    case Move::Next: snap->SnapToNext(); break;
    case Move::Previous: snap->SnapToPrevious(); break;
    }
    // A snap that starts on its page arrives with its first step.
    EXPECT_EQ(snap->LerpH || !calls.empty(), c.snaps);
    if (!c.snaps) {
        EXPECT_EQ(snap->targetInt, pageBefore);
        Settle();
        EXPECT_TRUE(calls.empty());
        return;
    }
    EXPECT_EQ(snap->targetInt, c.page);
    const float expected = static_cast<float>(c.page) * snap->stepSize;
    EXPECT_FLOAT_EQ(snap->targetH, expected);
    Settle();
    EXPECT_FALSE(snap->LerpH);
    EXPECT_NEAR(Position(), expected, 1e-5f);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), std::make_pair(c.page, c.page == c.pages - 1));
}

const Vec2 kStill{0.f, 0.f};
const Vec2 kFlickLeft{-500.f, 0.f};   // content moving left: the next page comes in
const Vec2 kFlickRight{500.f, 0.f};

const SnapCase kSnapCases[] = {
    // drag end: the nearest page
    {"released at 0 dot 3 snaps to the middle page", 3, false, Move::DragEnd, 0.f, 0.3f, kStill, true, 1},
    {"released short of half way snaps back", 3, false, Move::DragEnd, 0.f, 0.2f, kStill, true, 0},
    {"released near the last page", 3, false, Move::DragEnd, 0.5f, 0.8f, kStill, true, 2},
    // drag end: the flick rule
    {"flick left on its own page goes on", 3, false, Move::DragEnd, 0.f, 0.1f, kFlickLeft, true, 1},
    {"flick right on its own page goes back", 3, false, Move::DragEnd, 0.5f, 0.45f, kFlickRight, true, 0},
    {"slow slide is no flick", 3, false, Move::DragEnd, 0.f, 0.1f, Vec2{-200.f, 0.f}, true, 0},
    {"just above the cut off is a flick", 3, false, Move::DragEnd, 0.f, 0.1f, Vec2{-301.f, 0.f}, true, 1},
    {"horizontal speed from 0 to 1 keeps the page", 3, false, Move::DragEnd, 0.5f, 0.45f, Vec2{1.f, 400.f}, true,
     1},
    {"horizontal speed just above 1 goes back", 3, false, Move::DragEnd, 0.5f, 0.45f, Vec2{1.5f, 400.f}, true, 0},
    {"vertical speed alone reaches the cut off", 3, false, Move::DragEnd, 0.5f, 0.55f, Vec2{-0.5f, 400.f}, true,
     2},
    {"a flick counts only on the page it began", 3, false, Move::DragEnd, 0.f, 0.4f, kFlickLeft, true, 1},
    {"flick past the last page is clamped", 3, false, Move::DragEnd, 1.f, 0.9f, kFlickLeft, true, 2},
    {"flick before the first page is clamped", 3, false, Move::DragEnd, 0.f, 0.05f, kFlickRight, true, 0},
    // drag end beyond either end: no snap
    {"released on the first page exactly", 3, false, Move::DragEnd, 0.5f, 0.f, kStill, false, 0},
    {"released before the first page", 3, false, Move::DragEnd, 0.f, -0.1f, kFlickRight, false, 0},
    {"released on the last page exactly", 3, false, Move::DragEnd, 0.5f, 1.f, kStill, false, 0},
    {"released beyond the last page", 3, false, Move::DragEnd, 1.f, 1.1f, kFlickLeft, false, 0},
    // steps
    {"next from the first page", 3, false, Move::Next, 0.f, 0.f, kStill, true, 1},
    {"next from the middle page", 3, false, Move::Next, 0.5f, 0.f, kStill, true, 2},
    {"next on the last page stays", 3, false, Move::Next, 1.f, 0.f, kStill, true, 2},
    {"next on the last page wraps to the first", 3, true, Move::Next, 1.f, 0.f, kStill, true, 0},
    {"next near the last page within the tolerance", 3, true, Move::Next, 0.99f, 0.f, kStill, true, 2},
    {"next near the last page past the tolerance wraps", 3, true, Move::Next, 0.996f, 0.f, kStill, true, 0},
    {"next half way between pages", 3, false, Move::Next, 0.3f, 0.f, kStill, true, 2},
    {"previous from the last page", 3, false, Move::Previous, 1.f, 0.f, kStill, true, 1},
    {"previous on the first page stays", 3, false, Move::Previous, 0.f, 0.f, kStill, true, 0},
    {"previous on the first page wraps to the last", 3, true, Move::Previous, 0.f, 0.f, kStill, true, 2},
    {"previous near the first page within the tolerance", 3, true, Move::Previous, 0.01f, 0.f, kStill, true, 0},
    {"four pages step a third", 4, false, Move::Next, 0.f, 0.f, kStill, true, 1},
    {"four pages previous from the end", 4, false, Move::Previous, 1.f, 0.f, kStill, true, 2},
};
INSTANTIATE_TEST_SUITE_P(SnapManager, SnapMoves, ::testing::ValuesIn(kSnapCases), CaseName{});

// --- the snap sequence ----------------------------------------------------------------------

class SnapSequence : public SnapFixture {};

TEST_F(SnapSequence, StepsAtOnceThenEveryFrameAndReportsEveryStepOfTheLastStretch) {
    Build(3, false);
    snap->SnapToNext();
    // The first step ran at once: a sixth of the way at 10 per second and 60 frames a second.
    EXPECT_NEAR(Position(), 0.5f / 6.f, 1e-4f);
    EXPECT_TRUE(calls.empty()) << "still far from the page";
    Frames(1);
    EXPECT_NEAR(Position(), 0.5f * (1.f - 25.f / 36.f), 1e-4f);
    Settle();
    ASSERT_GT(calls.size(), 10u) << "the dots follow each step once within a tenth of the page";
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i], std::make_pair(1, false));
        EXPECT_LT(std::fabs(positions[i] - 0.5f), 0.1f) << "call " << i;
    }
    EXPECT_FALSE(snap->LerpH);
    const std::size_t reported = calls.size();
    Frames(10);
    EXPECT_EQ(calls.size(), reported) << "the sequence ended with the last call";
    // Arrival is approximate equality: a millionth of the page's position.
    EXPECT_LT(std::fabs(Position() - 0.5f), 0.5f * 0.000001f + 1e-7f);
}

TEST_F(SnapSequence, SeveralSequencesRunTogetherTowardTheSameTarget) {
    Build(3, false);
    // One sequence: how far it gets in four frames.
    snap->SnapToNext();
    Frames(4);
    const float alone = 0.5f - Position();
    Settle();
    RestAt(0.f);
    calls.clear();
    // Two steps asked in one frame: the second finds the view a sixth of the way and still
    // picks page 1; both sequences move the view every frame.
    snap->SnapToNext();
    snap->SnapToNext();
    EXPECT_EQ(snap->targetInt, 1);
    Frames(4);
    const float together = 0.5f - Position();
    EXPECT_GT(together, 0.f);
    EXPECT_LT(together, alone * 0.5f) << "two sequences close the gap faster than one";
    Settle();
    EXPECT_FALSE(snap->LerpH);
    EXPECT_NEAR(Position(), 0.5f, 1e-5f);
}

TEST_F(SnapSequence, ADragStopsEverySnapAndReportsThePageItWasGoingTo) {
    Build(3, false);
    RestAt(0.5f);
    snap->SnapToNext();
    snap->SnapToNext();  // a second sequence, toward the same page
    Frames(3);
    calls.clear();
    snap->OnScrollDrag();
    EXPECT_EQ(calls, (std::vector<std::pair<int, bool>>{{2, true}}));
    EXPECT_FALSE(snap->LerpH);
    EXPECT_FALSE(snap->dragInit);
    EXPECT_EQ(snap->dragStartNearest, 2) << "both sequences had brought the view near the last page";
    const float held = Position();
    snap->OnScrollDrag();  // further movement of the same drag: no second report
    EXPECT_EQ(calls.size(), 1u);
    Frames(5);
    EXPECT_FLOAT_EQ(Position(), held) << "neither sequence moved the view again";
}

TEST_F(SnapSequence, ASlowSnapStillArrives) {
    Build(3, false);
    snap->snapSpeed = 0.5f;  // a step this small stops moving the float short of the page
    snap->SnapToNext();
    for (int second = 0; second < 240 && snap->LerpH; ++second) Frames(60);
    EXPECT_FALSE(snap->LerpH);
    EXPECT_FLOAT_EQ(Position(), 0.5f);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), std::make_pair(1, false));
}

TEST_F(SnapSequence, StoppedTimeHoldsTheSnap) {
    Build(3, false);
    engine::Time::setTimeScale(0.f);
    Frames(1);  // a frame of stopped time: its duration is 0
    snap->SnapToNext();
    Frames(30);
    EXPECT_FLOAT_EQ(Position(), 0.f);
    EXPECT_TRUE(snap->LerpH);
    engine::Time::setTimeScale(1.f);
    Settle();
    EXPECT_NEAR(Position(), 0.5f, 1e-5f);
}

// --- page-change actions ------------------------------------------------------------------

TEST_F(SnapSequence, SetCallbackReplacesAndSubscribersFollowInOrder) {
    Build(3, false);
    std::vector<std::string> heard;
    snap->SetCallback([&](int page, bool) { heard.push_back("first " + std::to_string(page)); });
    const auto second = snap->Subscribe([&](int page, bool) { heard.push_back("second " + std::to_string(page)); });
    snap->Subscribe([&](int page, bool last) { heard.push_back("third " + std::to_string(page) + (last ? " last" : "")); });
    snap->targetInt = 2;
    snap->InvokeCallback();
    EXPECT_EQ(heard, (std::vector<std::string>{"first 2", "second 2", "third 2 last"}));
    heard.clear();
    snap->Unsubscribe(second);
    snap->InvokeCallback();
    EXPECT_EQ(heard, (std::vector<std::string>{"first 2", "third 2 last"}));
    heard.clear();
    snap->SetCallback([&](int page, bool) { heard.push_back("only " + std::to_string(page)); });
    snap->InvokeCallback();
    EXPECT_EQ(heard, std::vector<std::string>{"only 2"});
    heard.clear();
    snap->SetCallback(nullptr);
    snap->InvokeCallback();  // none set: skipped
    snap->SnapToPrevious();
    Settle();
    EXPECT_TRUE(heard.empty());
}

// --- a real finger ---------------------------------------------------------------------------

TEST_F(SnapSequence, AFingerDragReachesThePagerThroughTheScrollView) {
    Build(3, false);
    const Vec2 centre = engine.screenSize() * 0.5f;
    // Drag left by 60 % of a page, slowly, and let go: nearest is the middle page.
    engine.PointerDown(0, centre);
    Frames(1);
    for (int step = 1; step <= 30; ++step) {
        engine.PointerMove(0, {centre.x - 0.6f * kViewWidth * static_cast<float>(step) / 30.f, centre.y});
        Frames(1);
    }
    Frames(20);  // the finger rests before it is lifted: no fling
    engine.PointerUp(0, {centre.x - 0.6f * kViewWidth, centre.y});
    Frames(1);
    EXPECT_TRUE(snap->LerpH);
    EXPECT_EQ(snap->targetInt, 1);
    Settle();
    EXPECT_NEAR(Position(), 0.5f, 1e-5f);
    EXPECT_EQ(calls.back(), std::make_pair(1, false));

    // A quick short flick to the left from there moves one page on.
    engine.PointerDown(0, centre);
    Frames(1);
    for (int step = 1; step <= 3; ++step) {
        engine.PointerMove(0, {centre.x - 30.f * static_cast<float>(step), centre.y});
        Frames(1);
    }
    engine.PointerUp(0, {centre.x - 90.f, centre.y});
    Frames(1);
    EXPECT_EQ(snap->targetInt, 2);
    Settle();
    EXPECT_NEAR(Position(), 1.f, 1e-5f);
    EXPECT_EQ(calls.back(), std::make_pair(2, true));
}

}  // namespace
}  // namespace quillet::testing
