// Links from a control to the objects it drives (a slider's fill, a button's tint, an
// input field's labels, a scroll view's content): once the linked object is gone the
// link reads as empty, and the control goes on with everything else it does, quietly.
// Each case destroys one linked piece, lets the end of the frame free it, then drives
// the control as a user would.
#include <ostream>
#include <string>
#include <vector>

#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "tests/engine/EngineFixture.h"

namespace engine::testing {
namespace {

// What of a linked piece goes: its whole object, or only the component the link names.
enum class Removal { Object, Component };

// An engine with an empty stretched scene; `Remove` destroys and runs the frame that frees.
class LinkTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        root = LoadEmptyScene();
        root->rect().Stretch();
    }
    void Remove(GameObject* object) {
        Ref<GameObject> watch = object;
        GameObject::Destroy(object);
        Frames(1);
        ASSERT_FALSE(watch) << "the end of the frame frees it";
        Log::TakeNewLines();
    }
    void Remove(Component* component, Removal removal) {
        Ref<Component> watch = component;
        if (removal == Removal::Object)
            GameObject::Destroy(component->gameObject());
        else
            GameObject::DestroyComponent(component);
        Frames(1);
        ASSERT_FALSE(watch) << "the end of the frame frees it";
        Log::TakeNewLines();
    }
    void Tap(Vec2 point) {
        engine.PointerDown(0, point);
        Frames(1);
        engine.PointerUp(0, point);
        Frames(1);
    }
    // A missing link is not worth a log line, let alone one a frame.
    static void ExpectQuietLog() { EXPECT_EQ(Log::TakeNewLines(), std::vector<std::string>{}); }

    GameObject* root = nullptr;
    std::vector<std::string> log;
};

template <class Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// --- slider ---------------------------------------------------------------------

enum class SliderPart { Fill, Handle };
struct SliderCase {
    const char* name;
    SliderPart gone;
};
void PrintTo(const SliderCase& c, std::ostream* out) { *out << c.name; }

// A 0..10 slider 500 wide at x 100..600, y 500..540.
class SliderLinkTest : public LinkTest, public ::testing::WithParamInterface<SliderCase> {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        object = GameObject::Create("slider", root);
        object->rect().Place({0, 0}, {100, 500}, {500, 40}, {0, 0});
        object->AddComponent<Image>();
        slider = object->AddComponent<Slider>();
        slider->maxValue = 10.f;
        fill = GameObject::Create("fill", object);
        fill->rect().Stretch();
        fill->AddComponent<Image>()->raycastTarget = false;
        handle = GameObject::Create("handle", object);
        handle->rect().sizeDelta = {20, 0};
        handle->AddComponent<Image>()->raycastTarget = false;
        slider->fillRect = fill;
        slider->handleRect = handle;
        slider->onValueChanged = [this](float value) { log.push_back("value " + std::to_string(value)); };
        Frames(1);
    }
    GameObject* object = nullptr;
    Slider* slider = nullptr;
    GameObject* fill = nullptr;
    GameObject* handle = nullptr;
};

TEST_P(SliderLinkTest, TheRemainingPartFollowsEveryWayTheValueIsSet) {
    const bool fillGone = GetParam().gone == SliderPart::Fill;
    GameObject* kept = fillGone ? handle : fill;
    Remove(fillGone ? fill : handle);
    EXPECT_FALSE(fillGone ? slider->fillRect : slider->handleRect);

    slider->setValue(4.f);
    EXPECT_NEAR(kept->rect().anchorMax.x, 0.4f, 1e-5f);
    slider->SetValueWithoutNotify(2.f);
    EXPECT_NEAR(kept->rect().anchorMax.x, 0.2f, 1e-5f);
    slider->setNormalizedValue(0.3f);

    // Press in the middle, drag to three quarters, release.
    engine.PointerDown(0, {350, 520});
    Frames(1);
    EXPECT_FLOAT_EQ(slider->value(), 5.f);
    engine.PointerMove(0, {412.5f, 520});
    Frames(1);
    engine.PointerMove(0, {475, 520});
    Frames(1);
    engine.PointerUp(0, {475, 520});
    Frames(1);
    EXPECT_FLOAT_EQ(slider->value(), 7.5f);
    EXPECT_NEAR(kept->rect().anchorMax.x, 0.75f, 1e-5f);

    // Enabling again redraws from the value.
    kept->rect().anchorMax.x = 0.f;
    object->SetActive(false);
    object->SetActive(true);
    Frames(1);
    EXPECT_NEAR(kept->rect().anchorMax.x, 0.75f, 1e-5f);
    EXPECT_EQ(log, (std::vector<std::string>{"value " + std::to_string(4.f), "value " + std::to_string(3.f),
                                             "value " + std::to_string(5.f), "value " + std::to_string(6.25f),
                                             "value " + std::to_string(7.5f)}));
    ExpectQuietLog();
}

const SliderCase kSliderCases[] = {{"FillDestroyed", SliderPart::Fill}, {"HandleDestroyed", SliderPart::Handle}};
INSTANTIATE_TEST_SUITE_P(Links, SliderLinkTest, ::testing::ValuesIn(kSliderCases), CaseName<SliderCase>);

// --- button ---------------------------------------------------------------------

struct ButtonCase {
    const char* name;
    Removal removal;
};
void PrintTo(const ButtonCase& c, std::ostream* out) { *out << c.name; }

// A 300 x 100 button at (100, 100) whose tint goes to a picture on a child, not to its own background.
class ButtonLinkTest : public LinkTest, public ::testing::WithParamInterface<ButtonCase> {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        object = GameObject::Create("button", root);
        object->rect().Place({0, 0}, {100, 100}, {300, 100}, {0, 0});
        background = object->AddComponent<Image>();
        button = object->AddComponent<Button>();
        GameObject* icon = GameObject::Create("icon", object);
        icon->rect().Stretch(20, 20, 20, 20);
        tint = icon->AddComponent<Image>();
        tint->raycastTarget = false;
        button->targetGraphic = tint;
        button->AddAction("Click_OK", [this] { log.push_back("click"); });
        Frames(1);
    }
    GameObject* object = nullptr;
    Image* background = nullptr;
    Image* tint = nullptr;
    Button* button = nullptr;
    const Vec2 onButton{250, 150};
};

TEST_P(ButtonLinkTest, PressesStillClickWithNothingToTint) {
    Remove(tint, GetParam().removal);
    EXPECT_FALSE(button->targetGraphic);

    engine.PointerDown(0, onButton);
    Frames(1);
    engine.PointerUp(0, onButton);
    Frames(1);
    EXPECT_EQ(log, std::vector<std::string>{"click"});
    // A disabled button tints on a press too, and does not click.
    button->interactable = false;
    Tap(onButton);
    EXPECT_EQ(log, std::vector<std::string>{"click"});
    button->interactable = true;
    button->Click();
    EXPECT_EQ(log, (std::vector<std::string>{"click", "click"}));
    EXPECT_EQ(background->color, Color::White()) << "the tint never falls back on another picture";
    ExpectQuietLog();
}

const ButtonCase kButtonCases[] = {{"TintObjectDestroyed", Removal::Object},
                                   {"TintComponentRemoved", Removal::Component}};
INSTANTIATE_TEST_SUITE_P(Links, ButtonLinkTest, ::testing::ValuesIn(kButtonCases), CaseName<ButtonCase>);

// --- input field ----------------------------------------------------------------

enum class FieldPart { Text, Placeholder };
struct FieldCase {
    const char* name;
    FieldPart gone;
    Removal removal;
};
void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.name; }

// A 500 x 80 field at (100, 100) with its text label and its placeholder on children.
class FieldLinkTest : public LinkTest, public ::testing::WithParamInterface<FieldCase> {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        GameObject* object = GameObject::Create("field", root);
        object->rect().Place({0, 0}, {100, 100}, {500, 80}, {0, 0});
        object->AddComponent<Image>();
        field = object->AddComponent<InputField>();
        label = MakeLabel(object, "Text");
        placeholder = MakeLabel(object, "Placeholder");
        placeholder->setText("이름을 입력하세요");
        field->textComponent = label;
        field->placeholder = placeholder;
        field->onValueChanged = [this](const std::string& text) { log.push_back("value " + text); };
        field->onEndEdit = [this](const std::string& text) { log.push_back("end " + text); };
        Frames(1);
    }
    // The end-edit handler writes to `log`: let it run while the fixture still exists.
    void TearDown() override {
        if (InputField* focused = InputField::focused()) focused->DeactivateInputField();
    }
    static Text* MakeLabel(GameObject* parent, const std::string& labelName) {
        auto* object = GameObject::Create(labelName, parent);
        object->rect().Stretch();
        auto* made = object->AddComponent<Text>();
        made->raycastTarget = false;
        return made;
    }
    // What the part that is still there shows.
    void ExpectKeptPartShows(const std::string& shown, bool placeholderShown) {
        if (GetParam().gone == FieldPart::Text)
            EXPECT_EQ(placeholder->enabled(), placeholderShown);
        else
            EXPECT_EQ(label->text(), shown);
    }
    InputField* field = nullptr;
    Text* label = nullptr;
    Text* placeholder = nullptr;
    const Vec2 onField{300, 140};
    const Vec2 elsewhere{600, 1200};
};

TEST_P(FieldLinkTest, TypingAndFocusWorkAndTheRemainingPartShowsIt) {
    const bool textGone = GetParam().gone == FieldPart::Text;
    Remove(textGone ? label : placeholder, GetParam().removal);
    EXPECT_FALSE(textGone ? field->textComponent : field->placeholder);

    field->setText("가나");
    ExpectKeptPartShows("가나", false);
    field->SetTextWithoutNotify("");
    ExpectKeptPartShows("", true);

    Tap(onField);
    ASSERT_TRUE(field->isFocused());
    engine.TextInput("가나다");
    Frames(1);
    engine.TextComposition("라");
    Frames(1);
    ExpectKeptPartShows("가나다라", false);
    engine.TextComposition("");
    Frames(1);
    engine.Backspace();
    Frames(1);
    EXPECT_EQ(field->text(), "가나");
    ExpectKeptPartShows("가나", false);
    field->Backspace();
    Tap(elsewhere);
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(field->text(), "가");
    ExpectKeptPartShows("가", false);
    EXPECT_EQ(log, (std::vector<std::string>{"value 가나", "value 가나다", "value 가나", "value 가", "end 가"}));
    ExpectQuietLog();
}

const FieldCase kFieldCases[] = {
    {"TextObjectDestroyed", FieldPart::Text, Removal::Object},
    {"TextComponentRemoved", FieldPart::Text, Removal::Component},
    {"PlaceholderObjectDestroyed", FieldPart::Placeholder, Removal::Object},
    {"PlaceholderComponentRemoved", FieldPart::Placeholder, Removal::Component},
};
INSTANTIATE_TEST_SUITE_P(Links, FieldLinkTest, ::testing::ValuesIn(kFieldCases), CaseName<FieldCase>);

// --- scroll view ----------------------------------------------------------------

enum class ScrollPart { Content, Viewport };
struct ScrollCase {
    const char* name;
    ScrollPart gone;
};
void PrintTo(const ScrollCase& c, std::ostream* out) { *out << c.name; }

// A 400 x 600 scroll view at (100, 100) with a 1200 x 1800 content, and a separate clip
// area inset by 50 on every side, so that either can go without the other.
class ScrollLinkTest : public LinkTest, public ::testing::WithParamInterface<ScrollCase> {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        GameObject* view = GameObject::Create("scroll", root);
        view->rect().Place({0, 0}, {100, 100}, {400, 600}, {0, 0});
        view->AddComponent<Image>();
        scroll = view->AddComponent<ScrollRect>();
        scroll->horizontal = true;
        viewport = GameObject::Create("viewport", view);
        viewport->rect().Stretch(50, 50, 50, 50);
        viewport->AddComponent<RectMask>();
        content = GameObject::Create("content", view);
        content->rect().Place({0, 0}, {0, 0}, {1200, 1800}, {0, 0});
        scroll->content = content;
        scroll->viewport = viewport;
        scroll->onValueChanged = [this](Vec2) { ++changes; };
        Frames(2);
    }
    // Drags from the middle of the view by `delta` in six frames, and lets go.
    void Drag(Vec2 delta) {
        Vec2 at{300, 400};
        engine.PointerDown(0, at);
        Frames(1);
        for (int i = 0; i < 6; ++i) {
            at = at + delta * (1.f / 6.f);
            engine.PointerMove(0, at);
            Frames(1);
        }
        engine.PointerUp(0, at);
        Frames(1);
    }
    ScrollRect* scroll = nullptr;
    GameObject* viewport = nullptr;
    GameObject* content = nullptr;
    int changes = 0;
};

TEST_P(ScrollLinkTest, DragsFlingsWheelAndPositionsKeepWorking) {
    const bool contentGone = GetParam().gone == ScrollPart::Content;
    Remove(contentGone ? content : viewport);
    EXPECT_FALSE(contentGone ? scroll->content : scroll->viewport);

    Drag({-60, -300});
    Frames(30);  // the fling and the spring back
    scroll->Scroll({0, -2});
    scroll->setNormalizedPosition({0.5f, 0.5f});
    Frames(2);
    if (contentGone) {
        EXPECT_EQ(scroll->normalizedPosition(), Vec2{}) << "nothing to scroll";
        EXPECT_FALSE(scroll->isDragging());
        EXPECT_EQ(changes, 0);
    } else {
        // The view itself is the clip area now: 1200 - 400 across, 1800 - 600 down.
        EXPECT_NEAR(content->rect().anchoredPosition.x, -400.f, 1e-2f);
        EXPECT_NEAR(content->rect().anchoredPosition.y, -600.f, 1e-2f);
        EXPECT_GT(changes, 0);
    }
    scroll->setVerticalNormalizedPosition(1.f);
    scroll->StopMovement();
    Frames(1);
    ExpectQuietLog();
}

const ScrollCase kScrollCases[] = {{"ContentDestroyed", ScrollPart::Content},
                                   {"ViewportDestroyed", ScrollPart::Viewport}};
INSTANTIATE_TEST_SUITE_P(Links, ScrollLinkTest, ::testing::ValuesIn(kScrollCases), CaseName<ScrollCase>);

// --- pointer events -------------------------------------------------------------

// Writes down what each event of a press says it landed on.
class HitRecorder : public Component, public PointerUpHandler, public DragHandler, public EndDragHandler {
public:
    std::vector<std::string>* seen = nullptr;
    void OnPointerUp(PointerEventData& data) override { Record("up", data); }
    void OnDrag(PointerEventData& data) override { Record("drag", data); }
    void OnEndDrag(PointerEventData& data) override { Record("end", data); }

private:
    void Record(const std::string& kind, PointerEventData& data) {
        GameObject* hit = data.hit ? &*data.hit : nullptr;
        seen->push_back(kind + " " + (hit ? hit->name() : std::string("nothing")));
    }
};

TEST_F(LinkTest, APressKeepsNoHoldOnTheObjectItLandedOnOnceThatIsGone) {
    GameObject* area = GameObject::Create("area", root);
    area->rect().Place({0, 0}, {100, 100}, {400, 400}, {0, 0});
    area->AddComponent<Image>();
    area->AddComponent<HitRecorder>()->seen = &log;
    GameObject* spot = GameObject::Create("spot", area);
    spot->rect().Place({0, 0}, {0, 0}, {100, 100}, {0, 0});
    spot->AddComponent<Image>();
    Frames(1);

    engine.PointerDown(0, {150, 150});
    Frames(1);
    engine.PointerMove(0, {200, 150});
    Frames(1);
    Remove(spot);
    engine.PointerMove(0, {250, 150});
    Frames(1);
    engine.PointerUp(0, {250, 150});
    Frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"drag spot", "drag nothing", "up nothing", "end nothing"}));
}

}  // namespace
}  // namespace engine::testing
