#pragma once
// Slider: a value between two limits, set by pressing or dragging along the
// slider's rectangle from left (minimum) to right (maximum). It takes its own drags,
// so a slider inside a scroll view moves its value instead of the view.
#include <functional>

#include "engine/EventSystem.h"
#include "engine/Object.h"

namespace engine {

class Slider : public Component,
               public PointerDownHandler,
               public PointerUpHandler,
               public BeginDragHandler,
               public DragHandler,
               public EndDragHandler {
public:
    // --- set-up ---
    float minValue = 0.f;
    float maxValue = 1.f;
    // Round the value to whole numbers.
    bool wholeNumbers = false;
    bool interactable = true;
    // Its right anchor (anchorMax.x) follows the value; its left anchor is held at 0.
    // Either may be destroyed before the slider: a missing one is skipped.
    Ref<GameObject> fillRect;
    // Both x anchors follow the value.
    Ref<GameObject> handleRect;

    // --- notifications ---
    std::function<void(float value)> onValueChanged;
    std::function<void(PointerEventData&)> onPointerDown;   // before the press sets the value
    std::function<void(PointerEventData&)> onPointerUp;

    // --- value ---
    float value() const { return value_; }
    // Clamps (and rounds) the value, moves the visuals, and notifies when it changed.
    void setValue(float value) { Set(value, Notification::Send); }
    // The same, without notifying (for values set by code, such as playback progress).
    void SetValueWithoutNotify(float value) { Set(value, Notification::Suppress); }
    // The value as 0..1 across the range (0 when the range is empty).
    float normalizedValue() const;
    void setNormalizedValue(float normalized);
    // Takes input: interactable, enabled, and no canvas group above forbids it.
    bool IsInteractable() const;

    // --- pointer handlers ---
    void OnPointerDown(PointerEventData& data) override;
    void OnPointerUp(PointerEventData& data) override;
    void OnBeginDrag(PointerEventData& data) override;
    void OnDrag(PointerEventData& data) override;
    void OnEndDrag(PointerEventData& data) override;

    std::string TypeName() const override { return "Slider"; }

protected:
    void OnEnabled() override;
    void OnFirstFrame() override;

private:
    enum class Notification { Send, Suppress };
    void Set(float value, Notification notification);
    // The value under a screen point, clamped to the rectangle's ends.
    void SetFromPointer(Vec2 screen);
    float ClampAndRound(float value) const;
    void UpdateVisuals();

    float value_ = 0.f;
    bool pressed_ = false;   // a press that this slider accepted, so its release is reported
};

}  // namespace engine
