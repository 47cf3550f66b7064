/*
 * Turns a press or drag along a rectangle into a number between two limits, and moves a fill and a
 * handle to match. A pointer position becomes a share of the width, then a value, and goes through
 * Set, which clamps, stores, redraws and only then notifies. Enabling and the first frame clamp
 * the stored value again without notifying.
 */
#include "engine/ui/Slider.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/Graphics.h"
#include "engine/Log.h"
#include "engine/ui/Notify.h"

namespace engine {
namespace {

}  // namespace

// --- value ----------------------------------------------------------------------

float Slider::ClampAndRound(float value) const {
    if (wholeNumbers) value = std::round(value);
    // std::clamp needs its low bound first, so reversed limits are sorted here. With minValue 10
    // and maxValue 0 the value stays in 0..10, and normalizedValue gives (2 - 10) / (0 - 10) = 0.8
    // for a value of 2.
    return std::clamp(value, std::min(minValue, maxValue), std::max(minValue, maxValue));
}

void Slider::Set(float value, Notification notification) {
    const float next = ClampAndRound(value);
    const bool changed = next != value_;
    value_ = next;
    // Redrawn even when the value is the same, since the limits or the rects may have changed in
    // between.
    UpdateVisuals();
    if (changed && notification == Notification::Send) Notify(onValueChanged, "slider", name(), "value-changed", value_);
}

float Slider::normalizedValue() const {
    const float range = maxValue - minValue;
    if (std::fabs(range) < 1e-12f) return 0.f;
    return std::clamp((value_ - minValue) / range, 0.f, 1.f);
}

void Slider::setNormalizedValue(float normalized) {
    setValue(minValue + (maxValue - minValue) * std::clamp(normalized, 0.f, 1.f));
}

bool Slider::IsInteractable() const {
    return interactable && isActiveAndEnabled() && GroupsAllowInteraction(gameObject());
}

void Slider::UpdateVisuals() {
    const float share = normalizedValue();
    if (GameObject* fill = fillRect.Get()) {
        fill->rect().anchorMin.x = 0.f;
        fill->rect().anchorMax.x = share;
    }
    if (GameObject* handle = handleRect.Get()) handle->rect().anchorMin.x = handle->rect().anchorMax.x = share;
}

void Slider::OnEnabled() {
    value_ = ClampAndRound(value_);
    UpdateVisuals();
}

void Slider::OnFirstFrame() {
    // The range, fill and handle are usually set after the component was added.
    OnEnabled();
}

// --- pointer --------------------------------------------------------------------

void Slider::SetFromPointer(Vec2 screen) {
    Vec2 local;
    if (!rect().ScreenToLocal(screen, &local)) return;
    const RectF area = rect().localRect();
    if (area.w <= 0.f) return;
    setNormalizedValue((local.x - area.x) / area.w);
}

void Slider::OnPointerDown(PointerEventData& data) {
    if (!IsInteractable()) return;
    pressed_ = true;
    Notify(onPointerDown, "slider", name(), "pointer-down", data);
    SetFromPointer(data.position);
}

void Slider::OnPointerUp(PointerEventData& data) {
    // IsInteractable is not asked here, so an accepted press still reports its release if
    // interactable was cleared meanwhile.
    if (!pressed_) return;
    pressed_ = false;
    Notify(onPointerUp, "slider", name(), "pointer-up", data);
}

void Slider::OnBeginDrag(PointerEventData& data) {
    if (IsInteractable()) SetFromPointer(data.position);
}

void Slider::OnDrag(PointerEventData& data) {
    if (IsInteractable()) SetFromPointer(data.position);
}

void Slider::OnEndDrag(PointerEventData&) {}

}  // namespace engine
