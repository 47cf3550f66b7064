// Input field: Korean typed through the input method, composition display, the
// character limit, backspace, focus between fields, and the placeholder.
#include <string>
#include <vector>

#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"
#include "tests/engine/EngineFixture.h"

namespace engine::testing {
namespace {

// Two fields, `first` at y 100..180 and `second` at y 300..380, each with a label and a placeholder.
class InputFieldTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        root = LoadEmptyScene();
        root->rect().Stretch();
        first = MakeField("first", {100, 100});
        second = MakeField("second", {100, 300});
        Frames(1);
    }
    // Tearing the world down ends the edit, whose handlers write to `log`: let them run while it exists.
    void TearDown() override {
        if (InputField* field = InputField::focused()) field->DeactivateInputField();
    }
    // The handlers copy the field name and share one log, so a test can check the order of events
    // across both fields.
    InputField* MakeField(const std::string& fieldName, Vec2 topLeft) {
        auto* object = GameObject::Create(fieldName, root);
        object->rect().Place({0, 0}, topLeft, {500, 80}, {0, 0});
        object->AddComponent<Image>();
        auto* field = object->AddComponent<InputField>();
        field->textComponent = MakeLabel(object, "Text");
        field->placeholder = MakeLabel(object, "Placeholder");
        field->placeholder->setText("이름을 입력하세요");
        field->onValueChanged = [this, fieldName](const std::string& text) { log.push_back(fieldName + " value " + text); };
        field->onEndEdit = [this, fieldName](const std::string& text) { log.push_back(fieldName + " end " + text); };
        field->onSelect = [this, fieldName] { log.push_back(fieldName + " select"); };
        field->onDeselect = [this, fieldName] { log.push_back(fieldName + " deselect"); };
        return field;
    }
    static Text* MakeLabel(GameObject* parent, const std::string& labelName) {
        auto* object = GameObject::Create(labelName, parent);
        object->rect().Stretch();
        auto* label = object->AddComponent<Text>();
        // The labels cover the whole field; as raycast targets they would take the press meant for
        // the field's own image.
        label->raycastTarget = false;
        return label;
    }
    void Tap(Vec2 point) {
        // Press and release fall in separate frames, so the field handles each on its own.
        engine.PointerDown(0, point);
        Frames(1);
        engine.PointerUp(0, point);
        Frames(1);
    }
    // Takes the focus without a pointer and drops the select entry, so the log starts with what
    // the test itself causes.
    void Focus(InputField* field) {
        field->ActivateInputField();
        log.clear();
    }
    static std::string Shown(const InputField* field) { return field->textComponent->text(); }

    const Vec2 onFirst{300, 140};
    const Vec2 onSecond{300, 340};
    // Below both fields, which end at y 180 and y 380, so a press here lands on neither.
    const Vec2 elsewhere{600, 1200};
    GameObject* root = nullptr;
    InputField* first = nullptr;
    InputField* second = nullptr;
    std::vector<std::string> log;
};

TEST_F(InputFieldTest, TypedKoreanGoesIntoTheFocusedFieldAndNotifies) {
    Tap(onFirst);
    ASSERT_TRUE(first->isFocused());
    engine.TextInput("안녕");
    Frames(1);
    EXPECT_EQ(first->text(), "안녕");
    EXPECT_EQ(Shown(first), "안녕");
    EXPECT_EQ(second->text(), "");
    // One commit gives one value entry, even with two syllables in it, and the second field logs
    // nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"first select", "first value 안녕"}));
}

TEST_F(InputFieldTest, TextTypedWhileNothingHasFocusIsDropped) {
    engine.TextInput("abc");
    Frames(1);
    // Focus comes only after the frame that saw the text, so a queue kept until some field gains
    // focus would show up as "abc" here.
    Focus(first);
    Frames(1);
    EXPECT_EQ(first->text(), "");
    EXPECT_EQ(second->text(), "");
}

TEST_F(InputFieldTest, CompositionIsShownButNotPartOfTheText) {
    Focus(first);
    engine.TextInput("안녕");
    // The syllable being composed is shown behind the committed text and replaced as a whole on
    // each update, so 핫 takes the place of 하.
    engine.TextComposition("하");
    Frames(1);
    EXPECT_EQ(first->text(), "안녕");
    EXPECT_EQ(Shown(first), "안녕하");
    engine.TextComposition("핫");
    Frames(1);
    EXPECT_EQ(Shown(first), "안녕핫");
    // A vowel typed after 핫 takes its last consonant along: the input method commits 하 and goes on
    // composing 세. Both arrive before the same frame and must be applied in that order.
    engine.TextInput("하");
    engine.TextComposition("세");
    Frames(1);
    EXPECT_EQ(first->text(), "안녕하");
    EXPECT_EQ(Shown(first), "안녕하세");
    // Composition alone never notifies.
    EXPECT_EQ(log, (std::vector<std::string>{"first value 안녕", "first value 안녕하"}));

    // Leaving the field keeps the syllable the user saw.
    log.clear();
    // Losing focus turns the pending 세 into text, which is why a value entry comes before the end
    // entry.
    Tap(elsewhere);
    EXPECT_FALSE(first->isFocused());
    EXPECT_EQ(first->text(), "안녕하세");
    EXPECT_EQ(Shown(first), "안녕하세");
    EXPECT_EQ(log, (std::vector<std::string>{"first value 안녕하세", "first end 안녕하세", "first deselect"}));
}

TEST_F(InputFieldTest, CharacterLimitCountsCodePoints) {
    struct Case {
        const char* name;
        // Zero means no limit.
        int limit;
        std::string typed;
        std::string composing;
        std::string text;
        std::string shown;
    };
    // A Hangul syllable takes three bytes in UTF-8, so a limit of 3 counted in bytes would leave
    // only 안. A composing syllable is shown only if it would still fit: 2 + 1 is within 3 but not
    // within 2.
    const Case cases[] = {
        {"Korean cut at three syllables", 3, "안녕하세요", "", "안녕하", "안녕하"},
        {"mixed scripts", 2, "a안b", "", "a안", "a안"},
        {"composition shown while there is room", 3, "안녕", "하", "안녕", "안녕하"},
        {"no composition shown at the limit", 2, "안녕", "하", "안녕", "안녕"},
        {"no limit", 0, "안녕하세요 반갑습니다", "", "안녕하세요 반갑습니다", "안녕하세요 반갑습니다"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        first->characterLimit = c.limit;
        // The same field serves all cases, so the text of the previous one is removed before it
        // takes focus again.
        first->SetTextWithoutNotify({});
        Focus(first);
        engine.TextInput(c.typed);
        if (!c.composing.empty()) engine.TextComposition(c.composing);
        Frames(1);
        EXPECT_EQ(first->text(), c.text);
        EXPECT_EQ(Shown(first), c.shown);
        first->DeactivateInputField();
        // Drops input still queued, such as an open composition, which would otherwise reach the
        // next case.
        TextInputQueue::Clear();
    }
    first->characterLimit = 3;
    // Text set from code is cut by the same limit, four syllables down to three.
    first->setText("가나다라");
    EXPECT_EQ(first->text(), "가나다");
}

TEST_F(InputFieldTest, BackspaceRemovesOneWholeCodePoint) {
    first->SetTextWithoutNotify("a안녕");
    const std::vector<std::string> expected = {"a안", "a", ""};
    for (const std::string& after : expected) {
        // Called directly on a field without focus, so editing and notifying do not depend on it.
        // Each call removes a whole character, three bytes for 녕 and one for a.
        first->Backspace();
        EXPECT_EQ(first->text(), after);
        EXPECT_EQ(Shown(first), after);
    }
    first->Backspace();  // nothing left: no change, no notification
    // Four calls but three entries; the last entry ends in a space because the text is empty by
    // then.
    EXPECT_EQ(log, (std::vector<std::string>{"first value a안", "first value a", "first value "}));
}

TEST_F(InputFieldTest, FocusMovesBetweenFieldsAndLeavesOnAPressElsewhere) {
    Tap(onFirst);
    EXPECT_TRUE(first->isFocused());
    // Adds nothing to the log: no end, deselect or second select.
    Tap(onFirst);  // pressing the focused field keeps the focus
    EXPECT_TRUE(first->isFocused());
    Tap(onSecond);
    EXPECT_TRUE(second->isFocused());
    EXPECT_FALSE(first->isFocused());
    EXPECT_EQ(InputField::focused(), second);
    // Activating from code also ends the edit in the other field first, just as a tap does.
    first->ActivateInputField();
    EXPECT_TRUE(first->isFocused());
    EXPECT_FALSE(second->isFocused());
    Tap(elsewhere);
    EXPECT_EQ(InputField::focused(), nullptr);
    // The field being left logs its end and deselect before the new one logs its select, so two
    // edits are never open at once. The end entries carry no text because nothing was typed.
    EXPECT_EQ(log, (std::vector<std::string>{"first select", "first end ", "first deselect", "second select",
                                             "second end ", "second deselect", "first select", "first end ",
                                             "first deselect"}));
}

TEST_F(InputFieldTest, DestroyingTheFocusedFieldClearsTheFocus) {
    Focus(second);
    GameObject::Destroy(second->gameObject());
    // Destroying takes effect at the end of the frame; from then on `second` points to a freed
    // object and must not be used.
    Frames(1);
    EXPECT_EQ(InputField::focused(), nullptr);
    // A focus still tied to the destroyed field would get in the way here, when another field
    // takes over.
    Tap(onFirst);
    EXPECT_TRUE(first->isFocused());
}

TEST_F(InputFieldTest, PlaceholderShowsOnlyWhileTheTextIsEmptyAndNothingIsComposed) {
    struct Step {
        const char* name;
        std::string typed;
        std::string composing;
        bool backspace;
        bool placeholderShown;
    };
    // The steps build on each other: each starts from the text the previous one left, so their
    // order matters.
    const Step steps[] = {
        {"empty", "", "", false, true},
        {"composing the first syllable", "", "ㅎ", false, false},
        {"committed", "한", "", false, false},
        {"erased again", "", "", true, true},
    };
    Focus(first);
    Frames(1);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (!step.typed.empty()) engine.TextInput(step.typed);
        // Sent even when empty, since that is what closes the composition of the previous step.
        engine.TextComposition(step.composing);
        if (step.backspace) first->Backspace();
        Frames(1);
        EXPECT_EQ(first->placeholder->enabled(), step.placeholderShown);
    }
    first->setText("다");
    // No frame runs in between, so setText has to refresh the placeholder itself.
    EXPECT_FALSE(first->placeholder->enabled());
    EXPECT_TRUE(second->placeholder->enabled());
}

TEST_F(InputFieldTest, KeyboardBackspaceEditsTheFocusedFieldUnlessASyllableIsBeingComposed) {
    // Follows the focus: off before a field is activated, on during the edit and off again
    // afterwards.
    EXPECT_FALSE(TextInputQueue::wanted());
    Focus(first);
    EXPECT_TRUE(TextInputQueue::wanted()) << "the window turns the input method on";
    engine.TextInput("안녕");
    // Lets the field take in the text before the key press that is meant to shorten it.
    Frames(1);
    engine.Backspace();
    Frames(1);
    EXPECT_EQ(first->text(), "안");
    // The input method is composing: the press is its own, not the field's.
    engine.TextComposition("하");
    engine.Backspace();
    Frames(1);
    // Unchanged although a press was sent: taking it for the field would have removed 안, which was
    // committed earlier.
    EXPECT_EQ(first->text(), "안");
    first->DeactivateInputField();
    EXPECT_FALSE(TextInputQueue::wanted());
}

}  // namespace
}  // namespace engine::testing
