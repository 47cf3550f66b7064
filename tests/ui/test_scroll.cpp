// Scroll view: dragging, fling, edges, drag notifications, presses on controls
// inside the content, and the normalised position.
#include <string>
#include <vector>

#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollRect.h"
#include "tests/engine/EngineFixture.h"

namespace engine::testing {
namespace {

// A 400 x 600 viewport at (100, 100) on screen, with a 1200 x 1800 content hung from
// its top-left corner: 800 units to scroll sideways, 1200 downwards.
class ScrollTest : public EngineTest {
protected:
    // Builds root, view and content in that order, since each needs its parent, and links the
    // content to the scroll view before the frames run. The two frames let the first layout
    // happen, so tests start with known sizes.
    void SetUp() override {
        EngineTest::SetUp();
        root = LoadEmptyScene();
        root->rect().Stretch();
        view = GameObject::Create("scroll", root);
        view->rect().Place({0, 0}, {100, 100}, {400, 600}, {0, 0});
        view->AddComponent<Image>();
        view->AddComponent<RectMask>();
        scroll = view->AddComponent<ScrollRect>();
        content = GameObject::Create("content", view);
        content->rect().Place({0, 0}, {0, 0}, {1200, 1800}, {0, 0});
        scroll->content = content;
        Frames(2);
    }

    // Scrolling moves the content the negative way: y runs from 0 at the top to -1200 at the end,
    // and x from 0 to -800.
    Vec2 Position() const { return content->rect().anchoredPosition; }
    // Stores the position so that MoveBy and Release carry on from it. The point should lie over
    // the view, x 100 to 500 and y 100 to 700, for the press to reach it.
    void Press(Vec2 at) {
        pointer = at;
        engine.PointerDown(0, pointer);
        Frames(1);
    }
    // Moves the pressed pointer by `delta`, in equal steps, one a frame.
    void MoveBy(Vec2 delta, int steps) {
        // The step count sets the finger's speed as well as its path: {0, -200} in 10 steps is 20
        // pixels a frame, in 4 steps 50. With no steps the pointer stays where it is.
        for (int i = 0; i < steps; ++i) {
            pointer = pointer + delta * (1.f / static_cast<float>(steps));
            engine.PointerMove(0, pointer);
            Frames(1);
        }
    }
    // Lifts the pointer where the last move left it, so the release adds no distance. The frame
    // run here already belongs to the fling.
    void Release() {
        engine.PointerUp(0, pointer);
        Frames(1);
    }
    void Drag(Vec2 from, Vec2 delta, int steps) {
        Press(from);
        MoveBy(delta, steps);
        Release();
    }

    GameObject* root = nullptr;
    GameObject* view = nullptr;
    GameObject* content = nullptr;
    ScrollRect* scroll = nullptr;
    // Last screen position sent for pointer 0. Tests that press with another pointer pass their
    // own position and leave this one alone.
    Vec2 pointer;
};

void ExpectNear(Vec2 actual, Vec2 expected, float tolerance = 1e-3f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

TEST_F(ScrollTest, DragMovesTheContentByTheDragDistanceOnItsAxes) {
    struct Case {
        const char* name;
        bool horizontal, vertical;
        float viewScale;
        Vec2 drag;
        Vec2 expected;
    };
    const Case cases[] = {
        {"vertical only", false, true, 1.f, {-60, -200}, {0, -200}},
        {"horizontal only", true, false, 1.f, {-60, -200}, {-60, 0}},
        {"both axes", true, true, 1.f, {-60, -200}, {-60, -200}},
        {"scaled view: screen pixels become half as many units", false, true, 2.f, {0, -200}, {0, -100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scroll->horizontal = c.horizontal;
        scroll->vertical = c.vertical;
        // The view scales about its top-left pivot, so at scale 2 it still covers the press at
        // (300, 400). A 200 pixel drag is then 200 / 2 = 100 content units.
        view->rect().scale = {c.viewScale, c.viewScale};
        content->rect().anchoredPosition = {};
        Frames(1);
        Press({300, 400});
        MoveBy(c.drag, 4);
        // Checked while the pointer is still down, because the release lets the content run on.
        // The full distance is expected, with nothing lost to the drag threshold.
        ExpectNear(Position(), c.expected);
        Release();
        // Ends the fling left by this case; otherwise the next case's first frame would move the
        // content away from the zero it was just set to.
        scroll->StopMovement();
    }
}

TEST_F(ScrollTest, ReleaseWithSpeedKeepsMovingAndSlowsToAStop) {
    Press({300, 600});
    MoveBy({0, -200}, 10);
    // Read before Release, which runs a frame of its own, so the check after it can see that the
    // content moved on without the finger.
    const float atRelease = Position().y;
    Release();
    ASSERT_LT(scroll->velocity.y, 0.f);
    EXPECT_LT(Position().y, atRelease);

    // The speed left after one second is the deceleration rate.
    const float startSpeed = scroll->velocity.y;
    float previous = Position().y;
    for (int frame = 0; frame < 60; ++frame) {
        Frames(1);
        EXPECT_LT(Position().y, previous) << "frame " << frame;
        previous = Position().y;
    }
    // Both speeds are negative, so their ratio is positive and can be compared with the rate
    // directly.
    EXPECT_NEAR(scroll->velocity.y / startSpeed, scroll->decelerationRate, 0.01f);

    Frames(300);
    // Exactly zero is expected: a speed that merely shrinks by a factor each frame would get tiny
    // without reaching it, so the view has to cut a small speed off.
    EXPECT_EQ(scroll->velocity.y, 0.f);
    const float rest = Position().y;
    Frames(10);
    EXPECT_EQ(Position().y, rest);
    EXPECT_LT(rest, atRelease - 100.f);  // it went on well past the release point
    EXPECT_GT(rest, -1200.f);            // and stopped by itself, not at the edge
}

TEST_F(ScrollTest, PressStopsAFlingAlsoOnAControlInsideTheContent) {
    // A button over the whole content: when it takes hits, the press goes to it, not to the view.
    auto* item = GameObject::Create("item", content);
    item->rect().Stretch();
    auto* itemImage = item->AddComponent<Image>();
    item->AddComponent<Button>();
    struct Case {
        const char* name;
        bool buttonTakesHits;
    };
    const Case cases[] = {{"on the view itself", false}, {"on a button in the content", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        itemImage->raycastTarget = c.buttonTakesHits;
        content->rect().anchoredPosition = {};
        Frames(1);
        // In the second case this drag also starts on the button, so the speed check below needs
        // the drag to reach the scroll view from a control inside it.
        Drag({300, 650}, {0, -300}, 6);
        ASSERT_LT(scroll->velocity.y, 0.f);
        Frames(3);
        const Vec2 press{300, 350};
        // Guards the case itself: with raycastTarget off the ray passes through the button to the
        // view's image, with it on the button takes the press.
        ASSERT_EQ(EventSystem::Raycast(engine.world(), press), c.buttonTakesHits ? item : view);
        // A second pointer catches the content while it is still gliding. It never moves, so any
        // change of position in the next frames would be leftover fling.
        engine.PointerDown(1, press);
        Frames(1);
        EXPECT_EQ(scroll->velocity.y, 0.f);
        const float held = Position().y;
        Frames(5);
        EXPECT_EQ(Position().y, held);
        engine.PointerUp(1, press);
        Frames(1);
    }
}

TEST_F(ScrollTest, ClampedNeverGoesPastTheEdges) {
    scroll->movementType = MovementType::Clamped;
    Press({300, 300});
    MoveBy({0, 200}, 4);  // pulling down at the top
    EXPECT_EQ(Position().y, 0.f);
    Release();
    Frames(30);
    EXPECT_EQ(Position().y, 0.f);

    // A fling towards the end stops exactly there.
    scroll->setVerticalNormalizedPosition(0.9f);
    Frames(1);
    // At 0.9 the content is at -1080, 120 units short of the end. The drag asks for 80 units a
    // step, so the second step reaches the edge; the rest of the pull and the speed at release
    // must not carry it further.
    Drag({300, 650}, {0, -400}, 5);
    Frames(120);
    EXPECT_EQ(Position().y, -1200.f);
    EXPECT_EQ(scroll->velocity.y, 0.f);
    EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 1.f);
}

TEST_F(ScrollTest, ElasticOvershootsWhileDraggedAndSpringsBackAfterRelease) {
    scroll->movementType = MovementType::Elastic;
    Press({300, 300});
    MoveBy({0, 200}, 4);
    const float stretched = Position().y;
    EXPECT_GT(stretched, 0.f);     // past the top edge
    EXPECT_LT(stretched, 200.f);   // but less than the finger went
    MoveBy({0, 200}, 4);
    EXPECT_GT(Position().y, stretched);  // more pull, more stretch
    Release();
    for (int frame = 0; frame < 60; ++frame) {
        Frames(1);
        // The small allowance is for rounding. The spring has to come back to the edge from one
        // side, without swinging through it.
        EXPECT_GE(Position().y, -1e-3f) << "overshot the edge on the way back, frame " << frame;
    }
    EXPECT_NEAR(Position().y, 0.f, 0.5f);
    EXPECT_EQ(scroll->velocity.y, 0.f);
}

TEST_F(ScrollTest, DragNotificationsComeInOrder) {
    std::vector<std::string> events;
    scroll->onBeginDrag = [&](PointerEventData& data) {
        events.push_back("begin");
        // The start of the drag still reports where the finger went down, not where it crossed the
        // threshold.
        EXPECT_EQ(data.pressPosition, (Vec2{300, 400}));
    };
    scroll->onDrag = [&](PointerEventData&) { events.push_back("drag"); };
    scroll->onEndDrag = [&](PointerEventData&) { events.push_back("end"); };
    Press({300, 400});
    MoveBy({0, -5}, 1);  // under the drag threshold: still a press
    EXPECT_TRUE(events.empty());
    // Three steps of 20 pixels. The first takes the pointer 25 pixels from the press and over the
    // threshold, so that one move gives both "begin" and "drag"; the release adds "end" but no
    // further "drag".
    MoveBy({0, -60}, 3);
    Release();
    EXPECT_EQ(events, (std::vector<std::string>{"begin", "drag", "drag", "drag", "end"}));
}

TEST_F(ScrollTest, ButtonInsideTheContentIsNotClickedWhenThePressTurnsIntoADrag) {
    auto* item = GameObject::Create("item", content);
    item->rect().Place({0, 0}, {50, 50}, {300, 200}, {0, 0});  // (150, 150) - (450, 350) on screen
    item->AddComponent<Image>();
    int clicks = 0;
    item->AddComponent<Button>()->AddListener([&] { ++clicks; });
    Frames(1);

    Drag({300, 250}, {0, 0}, 1);  // a plain tap
    EXPECT_EQ(clicks, 1);
    Press({300, 250});
    MoveBy({0, -100}, 4);
    EXPECT_NEAR(Position().y, -100.f, 1e-3f);
    // The pointer is now at (300, 150) and the button spans y 50 to 250, so it is released over
    // the control it pressed. The missing click therefore comes from the drag, not from a release
    // elsewhere.
    ASSERT_EQ(EventSystem::Raycast(engine.world(), pointer), item);  // it moved with the finger
    Release();
    EXPECT_EQ(clicks, 1);
}

TEST_F(ScrollTest, NormalizedPositionRoundTrips) {
    scroll->horizontal = true;
    // Starts outside the 0 to 1 range, so a notification that never comes can't pass for a correct
    // one.
    Vec2 reported{-1, -1};
    scroll->onValueChanged = [&](Vec2 position) { reported = position; };
    const float values[] = {0.f, 0.25f, 0.5f, 1.f, 0.75f};
    for (float value : values) {
        SCOPED_TRACE(value);
        scroll->setNormalizedPosition({value, value});
        // For 0.25 this is {-200, -300}: the share of the 800 and 1200 units of scroll room,
        // negated.
        ExpectNear(Position(), {-800.f * value, -1200.f * value});
        ExpectNear(scroll->normalizedPosition(), {value, value}, 1e-5f);
        Frames(3);  // in bounds: it stays put
        ExpectNear(scroll->normalizedPosition(), {value, value}, 1e-5f);
        // The first value, 0, is where the content already stands, so no notification is asked for
        // there.
        if (value != 0.f) ExpectNear(reported, {value, value}, 1e-5f);
    }
    // Setting one axis must leave the other alone: the horizontal share stays at 0.75 from the
    // last loop pass.
    scroll->setVerticalNormalizedPosition(0.5f);
    EXPECT_FLOAT_EQ(scroll->verticalNormalizedPosition(), 0.5f);
    EXPECT_FLOAT_EQ(scroll->horizontalNormalizedPosition(), 0.75f);
}

TEST_F(ScrollTest, PositionSetBeforeTheFirstLayoutIsAppliedOnceSizesAreKnown) {
    auto* other = GameObject::Create("other", root);
    other->rect().Place({0, 0}, {0, 0}, {400, 600}, {0, 0});
    auto* late = other->AddComponent<ScrollRect>();
    auto* list = GameObject::Create("list", other);
    list->rect().Place({0, 0}, {0, 0}, {400, 1600}, {0, 0});
    late->content = list;
    // No frame has run since these objects were made, so the request has to be kept until layout.
    // The room is then 1600 - 600 = 1000 units, and half of it gives -500.
    late->setVerticalNormalizedPosition(0.5f);
    Frames(3);
    EXPECT_NEAR(list->rect().anchoredPosition.y, -500.f, 1e-3f);
}

TEST_F(ScrollTest, ContentSmallerThanTheViewportDoesNotMoveWhenClamped) {
    scroll->movementType = MovementType::Clamped;
    // 300 units of content in a 600 unit viewport leave no room to scroll, so drags both ways must
    // end at 0.
    content->rect().sizeDelta = {400, 300};
    Frames(1);
    Drag({300, 500}, {0, -200}, 4);
    Frames(30);
    EXPECT_EQ(Position().y, 0.f);
    Drag({300, 300}, {0, 200}, 4);
    Frames(30);
    EXPECT_EQ(Position().y, 0.f);
    // With no scroll room the share can't be found by dividing by it; 0 is the expected answer.
    EXPECT_EQ(scroll->verticalNormalizedPosition(), 0.f);
}

TEST_F(ScrollTest, WheelScrollsBySensitivityAndStopsAtTheEdge) {
    scroll->Scroll({0, -3});
    EXPECT_FLOAT_EQ(Position().y, -3.f * scroll->scrollSensitivity);
    // Three notches down and ten up would end seven beyond the top, so the content stops at 0. No
    // frame runs in this test: the wheel acts within the call.
    scroll->Scroll({0, 10});
    EXPECT_EQ(Position().y, 0.f);
}

}  // namespace
}  // namespace engine::testing
