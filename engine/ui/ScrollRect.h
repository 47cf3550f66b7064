#pragma once
// Scroll view: a content rectangle that the finger drags inside a viewport, with
// rubber-band edges, a fling that keeps going after release, and a normalised
// position for code that pages or restores the view.
//
// Units: positions and velocity are in the content's parent's local units (the
// units of the content's anchoredPosition); pointer movement on screen is divided
// by the world scale. Time: inertia and the spring back run on scaled time
// (Time::deltaTime), so a paused game also pauses a fling.
#include <functional>
#include <optional>

#include "engine/EventSystem.h"
#include "engine/Object.h"

namespace engine {

enum class MovementType {
    Unrestricted,  // the content may go anywhere
    Elastic,       // may go past the edges while dragged, springs back after release
    Clamped,       // never goes past the edges
};

class ScrollRect : public Component,
                   public PointerDownHandler,
                   public BeginDragHandler,
                   public DragHandler,
                   public EndDragHandler {
public:
    // --- set-up ---
    // The moving child. It needs a parent (usually the viewport) to be laid out against.
    // Once it is destroyed the view has nothing to move and stays still.
    Ref<GameObject> content;
    // The clip area that the content scrolls in; this component's own object when
    // empty, or once the one set is destroyed.
    Ref<GameObject> viewport;
    bool horizontal = false;
    bool vertical = true;
    MovementType movementType = MovementType::Elastic;
    // Time (seconds, roughly) the elastic spring takes to bring the content back.
    float elasticity = 0.1f;
    bool inertia = true;
    // Share of the fling velocity left after one second.
    float decelerationRate = 0.135f;
    // Local units moved per wheel step (see Scroll); about a line of body text.
    float scrollSensitivity = 40.f;
    // Local units per second. Measured while dragging; drives the fling after release.
    Vec2 velocity;

    // --- notifications (owners such as a paged guide react to these) ---
    std::function<void(Vec2 normalizedPosition)> onValueChanged;
    std::function<void(PointerEventData&)> onBeginDrag;
    std::function<void(PointerEventData&)> onDrag;
    std::function<void(PointerEventData&)> onEndDrag;

    // --- position ---
    // Scroll position per axis: 0 = left / top, 1 = right / bottom (y grows downwards).
    // An axis whose content is no larger than the viewport reads 0 when at its start.
    Vec2 normalizedPosition() const;
    // Moves the content to a normalised position (stops any motion on the axes it sets).
    void setNormalizedPosition(Vec2 position);
    // 0 = left, 1 = right.
    float horizontalNormalizedPosition() const { return normalizedPosition().x; }
    void setHorizontalNormalizedPosition(float value);
    // 0 = top, 1 = bottom.
    float verticalNormalizedPosition() const { return normalizedPosition().y; }
    void setVerticalNormalizedPosition(float value);
    // Ends a fling or spring at once.
    void StopMovement() { velocity = {}; }
    // Mouse wheel: positive y shows earlier content (the content moves down), as a wheel turned away does.
    void Scroll(Vec2 wheelDelta);
    // True between the start and the end of a drag.
    bool isDragging() const { return dragging_; }

    // --- pointer handlers ---
    void OnPointerDown(PointerEventData& data) override;
    void OnBeginDrag(PointerEventData& data) override;
    void OnDrag(PointerEventData& data) override;
    void OnEndDrag(PointerEventData& data) override;

    std::string TypeName() const override { return "ScrollRect"; }

protected:
    void OnEnabled() override;
    void OnDisabled() override;
    void OnUpdate() override;

private:
    struct Bounds {
        Vec2 min;
        Vec2 max;
        Vec2 size() const { return max - min; }
    };
    // Viewport and content (grown to at least the viewport's size) in the content's parent frame.
    bool ComputeBounds(Bounds& view, Bounds& contentBounds) const;
    // How far the content, moved by `delta`, must go back to sit inside the edges.
    Vec2 EdgeOffset(const Bounds& view, const Bounds& contentBounds, Vec2 delta) const;
    // A screen point in the content's parent frame.
    bool PointerToContentParent(Vec2 screen, Vec2* local) const;
    // Moves the content on the scrolling axes only.
    void SetContentPosition(Vec2 position);
    void SetAxisNormalized(int axis, float value);
    // True once the rectangles have been laid out since this component was enabled.
    bool LayoutReady() const;
    // A press anywhere on this scroll view (even on a control inside it) stops a fling.
    void StopOnPressesInside();
    void ReportValueChange();

    bool dragging_ = false;
    int dragPointerId_ = -1;
    Vec2 pointerStart_;
    Vec2 contentStart_;
    Vec2 previousPosition_;
    long settledFrame_ = -1;          // frame whose layout made the rectangles valid
    std::optional<Vec2> reportedPosition_;
    std::optional<float> pendingNormalized_[2];  // set before the first layout
};

}  // namespace engine
