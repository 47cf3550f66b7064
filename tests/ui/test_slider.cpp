// Slider: value from the pointer, rounding, notification order and suppression,
// non-interactable sliders, and a slider taking its own drag inside a scroll view.
#include <string>
#include <vector>

#include "engine/ui/Image.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Slider.h"
#include "tests/engine/EngineFixture.h"

namespace engine::testing {
namespace {

// A 0..10 slider 500 wide at x 100..600, y 500..540, with a fill and a handle.
class SliderTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        root = LoadEmptyScene();
        root->rect().Stretch();
        // The holder is a layer between root and slider, where a test can add a CanvasGroup that
        // governs the slider from above.
        holder = GameObject::Create("holder", root);
        holder->rect().Stretch();
        slider = MakeSlider(holder, {100, 500});
        Frames(1);
    }
    // Returns a slider whose callbacks write to the shared log, so entries from several sliders
    // would mix there. The minimum is left at its default, and positions are relative to the
    // parent, which lets the scroll view test place one inside its content.
    Slider* MakeSlider(GameObject* parent, Vec2 topLeft) {
        auto* object = GameObject::Create("slider", parent);
        object->rect().Place({0, 0}, topLeft, {500, 40}, {0, 0});
        object->AddComponent<Image>();
        auto* made = object->AddComponent<Slider>();
        made->maxValue = 10.f;
        made->fillRect = GameObject::Create("fill", object);
        made->fillRect->rect().Stretch();
        made->fillRect->AddComponent<Image>();
        made->handleRect = GameObject::Create("handle", object);
        // Both x anchors are equal, so the handle is 20 wide around a single point that the slider
        // shifts by moving the two anchors together. The y anchors stretch it over the full
        // height.
        made->handleRect->rect().anchorMin = {0, 0};
        made->handleRect->rect().anchorMax = {0, 1};
        made->handleRect->rect().sizeDelta = {20, 0};
        made->handleRect->AddComponent<Image>();
        made->onValueChanged = [this](float value) { log.push_back("value " + Format(value)); };
        made->onPointerDown = [this](PointerEventData&) { log.push_back("down"); };
        made->onPointerUp = [this](PointerEventData&) { log.push_back("up"); };
        return made;
    }
    // Gives short log entries: "5.000000" loses its zeros to become "5.", then the dot to become
    // "5", while 2.5 stays "2.5". The dot shields the zeros of whole numbers, so 10 doesn't turn
    // into 1.
    static std::string Format(float value) {
        std::string text = std::to_string(value);
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
        return text;
    }
    // Presses at x, drags through the given x positions (same row) and releases at the last.
    void PressAndDrag(float pressX, std::vector<float> dragXs = {}, float y = 520) {
        engine.PointerDown(0, {pressX, y});
        Frames(1);
        float lastX = pressX;
        for (float x : dragXs) {
            engine.PointerMove(0, {x, y});
            Frames(1);
            lastX = x;
        }
        engine.PointerUp(0, {lastX, y});
        Frames(1);
    }

    GameObject* root = nullptr;
    GameObject* holder = nullptr;
    Slider* slider = nullptr;
    // Notifications in the order they arrived. Nothing clears it within a test, so an expected
    // list has to cover everything since SetUp.
    std::vector<std::string> log;
};

TEST_F(SliderTest, ValueComesFromThePointerAlongTheRectAndClampsOutsideIt) {
    struct Case {
        const char* name;
        float pressX;
        std::vector<float> dragXs;
        float expected;
    };
    // The expected value is (x - 100) / 500 * 10: x = 200 gives 2. Dragging to 720 would give 12.4
    // and to 20 would give -1.6, so those two clamp to 10 and 0.
    const Case cases[] = {
        {"left end", 100, {}, 0.f},
        {"middle", 350, {}, 5.f},
        {"right end", 600, {}, 10.f},
        {"a fifth along", 200, {}, 2.f},
        {"dragged past the right end", 350, {500, 720}, 10.f},
        {"dragged past the left end", 350, {200, 20}, 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 7 is not the expected result of any case, so a slider that ignored the pointer would
        // fail instead of passing on an old value.
        slider->SetValueWithoutNotify(7.f);
        PressAndDrag(c.pressX, c.dragXs);
        EXPECT_NEAR(slider->value(), c.expected, 1e-4f);
        // The visuals follow the share of the range.
        EXPECT_NEAR(slider->fillRect->rect().anchorMax.x, c.expected / 10.f, 1e-5f);
        EXPECT_EQ(slider->fillRect->rect().anchorMin.x, 0.f);
        EXPECT_NEAR(slider->handleRect->rect().anchorMin.x, c.expected / 10.f, 1e-5f);
        EXPECT_NEAR(slider->handleRect->rect().anchorMax.x, c.expected / 10.f, 1e-5f);
    }
}

TEST_F(SliderTest, WholeNumbersRoundAndTheRangeClamps) {
    slider->wholeNumbers = true;
    struct Case {
        float set;
        float expected;
    };
    const Case cases[] = {{3.4f, 3.f}, {3.6f, 4.f}, {-5.f, 0.f}, {42.f, 10.f}};
    for (const Case& c : cases) {
        slider->setValue(c.set);
        EXPECT_EQ(slider->value(), c.expected) << "set " << c.set;
    }
    // Pointer input has to round just like setValue: x = 235 is 2.7 along the range and becomes 3.
    PressAndDrag(100 + 0.27f * 500);  // 2.7 along
    EXPECT_EQ(slider->value(), 3.f);
}

TEST_F(SliderTest, NotificationsRunDownThenValueChangesThenUp) {
    PressAndDrag(350, {450, 500});
    // The slider starts at 0, and x = 350, 450 and 500 give 5, 7 and 8. The press reports "down"
    // before the value it causes.
    EXPECT_EQ(log, (std::vector<std::string>{"down", "value 5", "value 7", "value 8", "up"}));
}

TEST_F(SliderTest, NoNotificationForTheSameValueOrWithoutNotify) {
    slider->setValue(4.f);
    slider->setValue(4.f);
    slider->SetValueWithoutNotify(6.f);
    EXPECT_EQ(slider->value(), 6.f);
    EXPECT_NEAR(slider->fillRect->rect().anchorMax.x, 0.6f, 1e-5f);  // still shown
    // The silent change has already made 6 the current value, so setting it again is no change and
    // the log gets no late "value 6".
    slider->setValue(6.f);
    // x = 400 is (400 - 100) / 500 * 10 = 6. The press itself is still reported, only the value
    // entry is absent.
    PressAndDrag(350 + 50);  // presses exactly on 6: no change
    EXPECT_EQ(log, (std::vector<std::string>{"value 4", "down", "up"}));
}

TEST_F(SliderTest, NonInteractableSliderIgnoresInput) {
    struct Case {
        const char* name;
        bool sliderInteractable;
        bool groupInteractable;
    };
    // One switch is off in each case, so either of them has to be enough to block the slider.
    const Case cases[] = {{"slider switched off", false, true}, {"group above forbids it", true, false}};
    auto* group = holder->AddComponent<CanvasGroup>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        slider->interactable = c.sliderInteractable;
        group->interactable = c.groupInteractable;
        slider->SetValueWithoutNotify(1.f);
        PressAndDrag(350, {500});
        EXPECT_EQ(slider->value(), 1.f);
        // Even "down" and "up" are held back, not just the value change.
        EXPECT_TRUE(log.empty());
    }
    slider->interactable = true;
    group->interactable = true;
    PressAndDrag(350);
    EXPECT_EQ(slider->value(), 5.f);  // the same press works once allowed
}

TEST_F(SliderTest, SliderInsideAScrollViewTakesTheDragItself) {
    auto* view = GameObject::Create("scroll", root);
    view->rect().Place({0, 0}, {50, 700}, {650, 500}, {0, 0});
    view->AddComponent<Image>();
    auto* scroll = view->AddComponent<ScrollRect>();
    auto* content = GameObject::Create("content", view);
    content->rect().Place({0, 0}, {0, 0}, {650, 2000}, {0, 0});
    scroll->content = content;
    Slider* inner = MakeSlider(content, {50, 100});  // x 100..600, y 800..840 on screen
    Frames(2);

    engine.PointerDown(0, {350, 820});
    Frames(1);
    // The pointer leaves the slider's rect, going from y 820 to 720, but the slider keeps the drag
    // and goes on following x: (450 - 100) / 500 * 10 = 7.
    engine.PointerMove(0, {450, 720});  // sideways and up: the view would scroll if it had the drag
    Frames(1);
    engine.PointerUp(0, {450, 720});
    // The extra frames give a fling time to show, in case the view had picked up speed from the
    // drag.
    Frames(10);
    EXPECT_EQ(inner->value(), 7.f);
    EXPECT_EQ(content->rect().anchoredPosition.y, 0.f);
}

}  // namespace
}  // namespace engine::testing
