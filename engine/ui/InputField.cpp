/*
 * Edits a line of UTF-8 text, counted in code points, for whichever field owns the focus in
 * TextInputQueue. Each frame the focused field drains committed text and backspaces from that
 * queue into its own text, and keeps the syllable under composition apart, for display only.
 * Changes to the text go to the label before the handlers run, so a handler finds both in step.
 * Activation first closes the previous field, then empties the queue; deactivation takes what is
 * still pending before it reports the end of the edit.
 */
#include "engine/ui/InputField.h"

#include <exception>
#include <limits>

#include "engine/Engine.h"
#include "engine/Graphics.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/ui/Notify.h"
#include "engine/Time.h"
#include "engine/World.h"
#include "engine/ui/Text.h"

namespace engine {
namespace {

// UTF-8 continuation bytes look like 10xxxxxx; every other byte starts a code point.
bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

size_t CodePointCount(const std::string& text) {
    size_t count = 0;
    for (char byte : text)
        if (!IsContinuation(byte)) ++count;
    return count;
}

// The first `count` code points of `text`.
std::string CodePointPrefix(const std::string& text, size_t count) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsContinuation(text[i])) continue;
        // The cut falls just before the next lead byte, so no character is split: with count 1, a
        // three-byte syllable followed by "a" is cut at i = 3.
        if (seen == count) return text.substr(0, i);
        ++seen;
    }
    return text;
}

// Removes the last code point; false when there was none.
bool PopCodePoint(std::string& text) {
    if (text.empty()) return false;
    size_t end = text.size() - 1;
    while (end > 0 && IsContinuation(text[end])) --end;
    text.erase(end);
    return true;
}

}  // namespace

// The cast is valid only while the queue's focus owner is an InputField, as it is when
// ActivateInputField sets it.
InputField* InputField::focused() { return static_cast<InputField*>(TextInputQueue::focusOwner()); }

bool InputField::isFocused() const { return TextInputQueue::focusOwner() == this; }

InputField::~InputField() = default;

// --- text -----------------------------------------------------------------------

size_t InputField::Room() const {
    if (characterLimit <= 0) return std::numeric_limits<size_t>::max();
    const size_t limit = static_cast<size_t>(characterLimit);
    const size_t used = CodePointCount(text_);
    // Lowering characterLimit can leave more text than it allows; the unsigned subtraction would
    // then wrap. With limit 5 and 7 held, the room is 0.
    return used >= limit ? 0 : limit - used;
}

void InputField::Replace(std::string value, Notification notification) {
    if (characterLimit > 0) value = CodePointPrefix(value, static_cast<size_t>(characterLimit));
    // Compared after the cut, so a longer value that shortens to the current text sends nothing.
    const bool changed = value != text_;
    text_ = std::move(value);
    RefreshDisplay();
    if (changed && notification == Notification::Send) Notify(onValueChanged, "input field", name(), "value-changed", text_);
}

bool InputField::Append(const std::string& typed) {
    const std::string fits = CodePointPrefix(typed, Room());
    if (fits.empty()) return false;
    text_ += fits;
    return true;
}

void InputField::Backspace() {
    if (!PopCodePoint(text_)) return;
    RefreshDisplay();
    Notify(onValueChanged, "input field", name(), "value-changed", text_);
}

void InputField::RefreshDisplay() {
    if (Text* label = textComponent.Get()) {
        label->richText = false;
        // The composition is cut to the remaining room too, so the label never shows a syllable
        // that committing would drop.
        label->setText(text_ + CodePointPrefix(shownComposition_, Room()));
    }
    if (Text* hint = placeholder.Get()) hint->setEnabled(text_.empty() && shownComposition_.empty());
}

// --- focus ----------------------------------------------------------------------

void InputField::ActivateInputField() {
    if (isFocused() || !isActiveAndEnabled()) return;
    // The other field must finish first: it still needs the queued text that is thrown away below,
    // and its end-edit handlers run here.
    if (InputField* other = focused()) other->DeactivateInputField();
    TextInputQueue::SetFocusOwner(this);
    focusFrame_ = Time::frameCount();
    // Whatever was typed while no field had the focus belongs to nobody.
    TextInputQueue::TakeCommitted();
    TextInputQueue::TakeBackspaces();
    TextInputQueue::SetComposition({});
    TextInputQueue::SetWanted(true);
    shownComposition_.clear();
    RefreshDisplay();
    Notify(onSelect, "input field", name(), "select");
}

void InputField::DeactivateInputField() {
    if (!isFocused()) return;
    // Ownership goes before any handler runs, so a handler that deactivates this field again
    // returns at the check above.
    TextInputQueue::SetFocusOwner(nullptr);
    TextInputQueue::SetWanted(false);
    TextInputQueue::TakeBackspaces();
    // Text typed this frame, and the syllable under composition, still belong here:
    // leaving the field should not lose the last character the user saw.
    std::string pending = TextInputQueue::TakeCommitted() + TextInputQueue::composition();
    // The composition is already copied into the pending text; left in the queue, it could be
    // shown or committed again.
    TextInputQueue::SetComposition({});
    shownComposition_.clear();
    const bool changed = Append(pending);
    // Needed even when nothing was added, because the label may still show the composition just
    // cleared.
    RefreshDisplay();
    if (changed) Notify(onValueChanged, "input field", name(), "value-changed", text_);
    Notify(onEndEdit, "input field", name(), "end-edit", text_);
    Notify(onDeselect, "input field", name(), "deselect");
}

void InputField::OnPointerClick(PointerEventData&) {
    if (interactable && GroupsAllowInteraction(gameObject())) ActivateInputField();
}

bool InputField::PressedElsewhere() const {
    World* world = World::Current();
    if (!world) return false;
    for (const Input::RawPointer& event : Input::FramePointerEvents()) {
        if (event.kind != Input::RawPointer::Kind::Down) continue;
        if (!IsAncestorOrSelf(gameObject(), EventSystem::Raycast(*world, event.position))) return true;
    }
    return false;
}

// --- frame ----------------------------------------------------------------------

void InputField::OnEnabled() { RefreshDisplay(); }

void InputField::OnDisabled() { DeactivateInputField(); }

// Clears the queue's pointer if this field still owns the focus, so it cannot outlive the object;
// no handlers are called here.
void InputField::OnDestroyed() {
    if (isFocused()) {
        TextInputQueue::SetFocusOwner(nullptr);
        TextInputQueue::SetWanted(false);
    }
}

void InputField::OnUpdate() {
    if (!isFocused()) return;
    // Presses in the frame that gave the focus came before it (the click that focused, say).
    if (focusFrame_ != Time::frameCount() && PressedElsewhere()) {
        DeactivateInputField();
        return;
    }
    // Text is added before backspaces are applied, whatever order they were typed in: "ab" with
    // one backspace adds "a".
    const std::string typed = TextInputQueue::TakeCommitted();
    bool changed = !typed.empty() && Append(typed);
    // While a syllable is being composed the input method takes backspace itself.
    for (int count = TextInputQueue::TakeBackspaces(); count > 0 && TextInputQueue::composition().empty(); --count)
        changed |= PopCodePoint(text_);
    const bool compositionChanged = TextInputQueue::composition() != shownComposition_;
    if (compositionChanged) shownComposition_ = TextInputQueue::composition();
    if (changed || compositionChanged) RefreshDisplay();
    // One notification covers everything taken this frame, however many characters or backspaces
    // there were.
    if (changed) Notify(onValueChanged, "input field", name(), "value-changed", text_);
}

}  // namespace engine
