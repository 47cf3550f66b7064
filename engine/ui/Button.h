#pragma once
// Button: click actions that remember the handler they are bound to (its name and
// argument), so that automation and tests press buttons by handler name.
#include <functional>
#include <string>
#include <vector>

#include "engine/EventSystem.h"
#include "engine/Graphics.h"

namespace engine {

struct ClickAction {
    std::string handlerName;   // "Click_Yes"; empty for listeners added at run time
    std::string argument;      // "2" for Click_List(2); empty when none
    std::function<void()> action;
};

class Button : public Component, public PointerDownHandler, public PointerUpHandler, public PointerClickHandler {
public:
    bool interactable = true;
    Ref<Graphic> targetGraphic;   // tinted while pressed or disabled; none (or destroyed): no tint
    Color normalColor = Color::White();
    Color pressedColor{0.78f, 0.78f, 0.78f, 1.f};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};

    // Binds a named handler (with its argument, if any).
    void AddAction(std::string handlerName, std::function<void()> action, std::string argument = {});
    // Adds a nameless listener (continuations added by whoever opened a popup).
    void AddListener(std::function<void()> action);
    void RemoveAllListeners();   // nameless ones only
    const std::vector<ClickAction>& actions() const { return actions_; }
    bool HasHandler(const std::string& handlerName, const std::string* argument = nullptr) const;

    // Interactable, and no canvas group above forbids it.
    bool IsInteractable() const;
    // Runs every action in the order they were added; an action may destroy the button.
    void Click();

    void OnPointerDown(PointerEventData&) override;
    void OnPointerUp(PointerEventData&) override;
    void OnPointerClick(PointerEventData&) override;
    std::string TypeName() const override { return "Button"; }

private:
    void ApplyTint(bool pressed);
    std::vector<ClickAction> actions_;
};

}  // namespace engine
