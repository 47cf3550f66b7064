#pragma once
// Input field: one line of text typed through the input method (Korean included).
// A click focuses it; a press anywhere else unfocuses it. While focused it takes the
// committed text from TextInputQueue each frame and shows the syllable still being
// composed after the text, without making it part of the text. Only one field is
// focused at a time.
#include <functional>
#include <string>
#include <utility>

#include "engine/EventSystem.h"
#include "engine/Object.h"

namespace engine {

class Text;

class InputField : public Component, public PointerClickHandler {
public:
    // --- set-up ---
    // Most code points the text may hold; 0 = no limit.
    int characterLimit = 0;
    // Shows the text (plain, so that typed '<' shows as typed). Either label may be
    // destroyed before the field: the field keeps its text and skips the missing one.
    Ref<Text> textComponent;
    // Shown while the text is empty and nothing is being composed.
    Ref<Text> placeholder;
    // A click focuses the field only while this is set.
    bool interactable = true;

    // --- notifications ---
    std::function<void(const std::string&)> onValueChanged;
    std::function<void(const std::string&)> onEndEdit;   // when focus leaves, with the final text
    std::function<void()> onSelect;
    std::function<void()> onDeselect;

    ~InputField() override;

    // --- text ---
    const std::string& text() const { return text_; }
    // Replaces the text (cut to the limit); notifies when it changed.
    void setText(std::string value) { Replace(std::move(value), Notification::Send); }
    // The same, without notifying.
    void SetTextWithoutNotify(std::string value) { Replace(std::move(value), Notification::Suppress); }
    // Removes the last code point (a whole Korean syllable). Called by the platform layer.
    void Backspace();

    // --- focus ---
    bool isFocused() const;
    // The focused field, or null.
    static InputField* focused();
    // Takes the focus (from any other field). Text typed while no field had focus is dropped.
    void ActivateInputField();
    // Gives the focus up: a syllable still being composed is committed first. Disabling
    // or destroying the focused field does this too, so its end-edit handlers run then.
    void DeactivateInputField();

    void OnPointerClick(PointerEventData& data) override;
    std::string TypeName() const override { return "InputField"; }

protected:
    void OnEnabled() override;
    void OnDisabled() override;
    void OnDestroyed() override;
    void OnUpdate() override;

private:
    enum class Notification { Send, Suppress };
    void Replace(std::string value, Notification notification);
    // Adds text at the end within the limit; true when anything was added.
    bool Append(const std::string& typed);
    // Code points that may still be added (a large number when there is no limit).
    size_t Room() const;
    // A press this frame that did not land on this field.
    bool PressedElsewhere() const;
    void RefreshDisplay();

    std::string text_;
    std::string shownComposition_;
    long focusFrame_ = -1;   // presses in the frame that gave the focus came before it
};

}  // namespace engine
