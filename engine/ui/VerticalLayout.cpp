/*
 * Stacks the active children of an object downwards with a running y, fits the object's own height
 * to the result, and reports whether anything changed.
 */
#include "engine/ui/VerticalLayout.h"

#include <cmath>

namespace engine {

void VerticalLayout::OnCreated() { RegisterSizeFitter(this); }

bool VerticalLayout::FitSize(platform::TextRasterizer*) { return Arrange(); }

bool VerticalLayout::Arrange() {
    bool changed = false;
    // Differences under 0.01 are ignored, so rounding noise does not count as a change.
    const auto set = [&changed](float& field, float value) {
        if (std::fabs(field - value) < 0.01f) return;
        field = value;
        changed = true;
    };
    float y = paddingTop;
    bool first = true;
    for (auto& child : gameObject()->children()) {
        if (!child->activeSelf() || child->pendingDestroy()) continue;
        // The nested layout goes first because its Arrange may set the very height that is added
        // to y below.
        if (auto* nested = child->GetComponent<VerticalLayout>(); nested && nested->enabled()) changed |= nested->Arrange();
        if (!first) y += spacing;
        first = false;
        RectTransform& rect = child->rect();
        // Top-anchored: the child's top edge sits at y below this object's top.
        set(rect.anchorMin.y, 0.f);
        set(rect.anchorMax.y, 0.f);
        set(rect.pivot.y, 0.f);
        set(rect.anchoredPosition.y, y);
        // With paddingTop 10, spacing 5 and heights 20 and 30, the children sit at 10 and 35 and y
        // ends at 65.
        y += rect.sizeDelta.y;
    }
    y += paddingBottom;
    if (fitHeight) {
        RectTransform& own = rect();
        if (own.anchorMin.y == own.anchorMax.y) set(own.sizeDelta.y, y);
    }
    return changed;
}

}  // namespace engine
