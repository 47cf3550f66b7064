/*
 * Holds one ordered list of click actions and runs it on a pointer click, while pointer down and
 * up only recolour the target graphic. Named handlers and nameless listeners share that list, told
 * apart by an empty handler name. Clicking and tinting both ask IsInteractable, so a disabled
 * button ignores clicks.
 */
#include "engine/ui/Button.h"

#include "engine/Log.h"

namespace engine {

void Button::AddAction(std::string handlerName, std::function<void()> action, std::string argument) {
    actions_.push_back({std::move(handlerName), std::move(argument), std::move(action)});
}

void Button::AddListener(std::function<void()> action) { actions_.push_back({{}, {}, std::move(action)}); }

void Button::RemoveAllListeners() {
    std::erase_if(actions_, [](const ClickAction& action) { return action.handlerName.empty(); });
}

bool Button::HasHandler(const std::string& handlerName, const std::string* argument) const {
    // A null argument matches an entry with any argument; an empty string matches only entries
    // without one.
    for (const ClickAction& action : actions_)
        if (action.handlerName == handlerName && (!argument || action.argument == *argument)) return true;
    return false;
}

bool Button::IsInteractable() const { return interactable && GroupsAllowInteraction(gameObject()); }

void Button::Click() {
    if (!IsInteractable()) return;
    // Copy: an action may add listeners or destroy the popup holding the button.
    const std::vector<ClickAction> actions = actions_;
    for (const ClickAction& action : actions) {
        if (!action.action) continue;
        // The try sits inside the loop so that one failing action does not keep the later ones
        // from running.
        try {
            action.action();
        } catch (const std::exception& error) {
            Log::Error("button " + name() + " action " + action.handlerName + " failed: " + error.what());
        }
    }
}

void Button::ApplyTint(bool pressed) {
    Graphic* target = targetGraphic.Get();
    if (!target) return;
    // Disabled wins over pressed. Only red, green and blue are copied below, so the graphic keeps
    // its own alpha.
    const Color tint = !IsInteractable() ? disabledColor : pressed ? pressedColor : normalColor;
    target->color.r = tint.r;
    target->color.g = tint.g;
    target->color.b = tint.b;
}

void Button::OnPointerDown(PointerEventData&) { ApplyTint(true); }

void Button::OnPointerUp(PointerEventData&) { ApplyTint(false); }

void Button::OnPointerClick(PointerEventData&) { Click(); }

}  // namespace engine
