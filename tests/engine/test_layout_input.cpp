// Rect layout for stretched and point anchors, and pointer routing to the topmost control.
#include <cmath>

#include "EngineFixture.h"

namespace engine::testing {
namespace {

// The RectLayout tests work on bare RectTransform objects without an engine, while the
// InputRoutingTest cases build a small tree in the headless engine. There Box gives an object an
// area that can be hit and Clicks counts the clicks that reach it. Pointer and key calls take
// effect through frames, so the tests run a frame after them before checking the result.
// Coordinates grow to the right and downwards.
class Box : public Graphic {
public:
    void Draw(DrawContext&) override {}
};

// Kept apart from Box, so that a hit area can exist without a handler, as the label in a later
// test does.
class Clicks : public Component, public PointerClickHandler {
public:
    int count = 0;
    void OnPointerClick(PointerEventData&) override { ++count; }
};

void ExpectNear(Vec2 actual, Vec2 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3f);
    EXPECT_NEAR(actual.y, expected.y, 1e-3f);
}

TEST(RectLayout, StretchedAndPointAnchorsWithPivots) {
    const Matrix2D identity;
    RectTransform parent;
    // With zero anchors and pivot the parent's origin is the screen's, so the expected corners
    // below can be read directly in its 400 x 200 area.
    parent.Place({0, 0}, {0, 0}, {400, 200}, {0, 0});
    parent.Layout({1000, 1000}, {0, 0}, identity);
    Vec2 corners[4];

    struct Case {
        const char* name;
        Vec2 anchorMin, anchorMax, pivot, anchored, sizeDelta;
        Vec2 topLeft, bottomRight;
    };
    // Size is the anchor span times the parent size plus sizeDelta; the pivot then sits at its
    // share of the anchor span plus the anchored position. For the first row: 400 - 20 by 200 - 40
    // gives 380 x 160, centred on (200, 100), so the corners are (10, 20) and (390, 180). For the
    // bottom-right pivot: (400, 200) - (10, 10) is the lower corner, and 50 x 20 less gives (340,
    // 170).
    const Case cases[] = {
        {"stretch with insets", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-20, -40}, {10, 20}, {390, 180}},
        {"stretch shifted", {0, 0}, {1, 1}, {0, 0}, {5, 5}, {0, 0}, {5, 5}, {405, 205}},
        {"centre point", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 50}, {150, 75}, {250, 125}},
        {"top-left pivot", {0, 0}, {0, 0}, {0, 0}, {10, 10}, {50, 50}, {10, 10}, {60, 60}},
        {"bottom-right pivot", {1, 1}, {1, 1}, {1, 1}, {-10, -10}, {50, 20}, {340, 170}, {390, 190}},
        {"horizontal band", {0, 0.5f}, {1, 0.5f}, {0.5f, 0.5f}, {0, 0}, {0, 30}, {0, 85}, {400, 115}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RectTransform child;
        child.anchorMin = c.anchorMin;
        child.anchorMax = c.anchorMax;
        child.pivot = c.pivot;
        child.anchoredPosition = c.anchored;
        child.sizeDelta = c.sizeDelta;
        // Uses the parent's size and world matrix, so the parent must have been laid out first.
        child.Layout(parent.size(), parent.pivot, parent.worldMatrix());
        child.WorldCorners(corners);
        ExpectNear(corners[0], c.topLeft);
        ExpectNear(corners[2], c.bottomRight);
    }
}

TEST(RectLayout, OffsetsRoundTripAndRotationScaleTurnAboutThePivot) {
    RectTransform rect;
    rect.anchorMin = {0, 0};
    rect.anchorMax = {1, 1};
    // An off-centre pivot that differs per axis exposes a mix-up of axes or a pivot left out of
    // the conversion.
    rect.pivot = {0.25f, 0.75f};
    rect.setOffsetMin({10, 20});
    rect.setOffsetMax({-30, -40});
    ExpectNear(rect.offsetMin(), {10, 20});
    ExpectNear(rect.offsetMax(), {-30, -40});

    RectTransform square;
    square.Place({0, 0}, {100, 100}, {20, 20}, {0.5f, 0.5f});
    square.rotation = 90.f;
    square.scale = {2.f, 1.f};
    square.Layout({1000, 1000}, {0, 0}, Matrix2D{});
    Vec2 corners[4];
    // Scale comes before rotation: the top-left corner lies (-10, -10) from the pivot, becomes
    // (-20, -10) when scaled, and the turn maps (x, y) to (-y, x), giving (10, -20) and so (110,
    // 80).
    square.WorldCorners(corners);
    // The 40 x 20 box (scaled along its own x) turned a quarter clockwise about (100, 100).
    ExpectNear(corners[0], {110, 80});
    ExpectNear(corners[2], {90, 120});
    // The turned box spans x 90 to 110 and y 80 to 120. Without the rotation both answers would be
    // the other way round.
    EXPECT_TRUE(square.ContainsScreenPoint({100, 118}));
    EXPECT_FALSE(square.ContainsScreenPoint({118, 100}));
}

class InputRoutingTest : public EngineTest {
protected:
    // A full-screen root with two overlapping boxes: `lower` first, `upper` drawn above it.
    void SetUp() override {
        EngineTest::SetUp();
        root = LoadEmptyScene();
        root->rect().Stretch();
        lower = MakeBox("lower", {300, 300});
        upper = MakeBox("upper", {350, 350});
        Frames(1);
    }
    // The position is the box's centre: `lower` covers 200 to 400 on both axes and `upper` 250 to
    // 450, so they overlap from 250 to 400.
    Clicks* MakeBox(const char* name, Vec2 position) {
        auto* object = GameObject::Create(name, root);
        object->rect().Place({0, 0}, position, {200, 200});
        object->AddComponent<Box>();
        return object->AddComponent<Clicks>();
    }
    // Press and release get a frame each, so that they are handled as separate steps.
    void Tap(Vec2 point) {
        engine.PointerDown(0, point);
        Frames(1);
        engine.PointerUp(0, point);
        Frames(1);
    }
    GameObject* root = nullptr;
    Clicks* lower = nullptr;
    Clicks* upper = nullptr;
};

TEST_F(InputRoutingTest, OnlyTheTopmostBlockingControlGetsThePress) {
    Tap({340, 340});  // inside both
    EXPECT_EQ(upper->count, 1);
    EXPECT_EQ(lower->count, 0);
    Tap({220, 220});  // only the lower one
    EXPECT_EQ(lower->count, 1);

    // A top graphic that takes no hits, or sits under a group that blocks none, lets the press through.
    upper->GetComponent<Box>()->raycastTarget = false;
    Tap({340, 340});
    EXPECT_EQ(lower->count, 2);
    // Restored first, so that the next tap tests the group's setting alone.
    upper->GetComponent<Box>()->raycastTarget = true;
    upper->gameObject()->AddComponent<CanvasGroup>()->blocksRaycasts = false;
    Tap({340, 340});
    EXPECT_EQ(lower->count, 3);
    EXPECT_EQ(upper->count, 1);
}

TEST_F(InputRoutingTest, PressReachesTheNearestHandlerAboveTheHitAndNeedsReleaseOverIt) {
    // A label child without a handler: the click goes up to its parent box.
    auto* label = GameObject::Create("label", upper->gameObject());
    label->rect().Stretch(50, 50, 50, 50);
    label->AddComponent<Box>();
    Frames(1);
    // The raycast names the object that was hit, not the one that handles the click; the search
    // for a handler comes afterwards.
    EXPECT_EQ(EventSystem::Raycast(engine.world(), {350, 350}), label);
    Tap({350, 350});
    EXPECT_EQ(upper->count, 1);
    // Released away from the box: no click.
    engine.PointerDown(0, {350, 350});
    Frames(1);
    engine.PointerUp(0, {50, 50});
    Frames(1);
    EXPECT_EQ(upper->count, 1);
}

TEST_F(InputRoutingTest, TouchesReportTheirMovementSinceTheLastFrame) {
    // The pointer id is 3, yet the touch is read at index 0: GetTouch takes a position in the
    // list, not an id.
    engine.PointerDown(3, {10, 10});
    Frames(1);
    ASSERT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    engine.PointerMove(3, {15, 10});
    engine.PointerMove(3, {25, 30});
    Frames(1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    // Both moves of the frame add up: from (10, 10) to (25, 30) is (15, 20), not just the last
    // step of (10, 20).
    ExpectNear(Input::GetTouch(0).deltaPosition, {15, 20});
    Frames(1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
    ExpectNear(Input::GetTouch(0).deltaPosition, {0, 0});
    engine.PointerUp(3, {25, 30});
    Frames(1);
    // A released touch stays listed for one more frame, so that its end can be seen, and is gone
    // in the next.
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
    Frames(1);
    EXPECT_EQ(Input::touchCount(), 0);
}

TEST_F(InputRoutingTest, BackKeyIsDownForExactlyOneFrame) {
    engine.BackKey();
    Frames(1);
    EXPECT_TRUE(Input::GetBackKeyDown());
    Frames(1);
    EXPECT_FALSE(Input::GetBackKeyDown());
}

}  // namespace
}  // namespace engine::testing
