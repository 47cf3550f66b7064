#include "engine/ui/ScrollRect.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/ui/Notify.h"
#include "engine/Time.h"
#include "engine/World.h"

namespace engine {
namespace {

constexpr float kEdgeTolerance = 0.001f;
// Below this speed (local units per second) a fling or spring counts as stopped.
constexpr float kRestSpeed = 1.f;

float& Axis(Vec2& v, int axis) { return axis == 0 ? v.x : v.y; }
float Axis(const Vec2& v, int axis) { return axis == 0 ? v.x : v.y; }

// Resistance past the edge: follows the finger at about half speed at first and
// never lets the content go more than one viewport past the edge.
float RubberBand(float overshoot, float viewSize) {
    if (viewSize <= 0.f) return 0.f;
    const float stretched = (1.f - 1.f / (std::fabs(overshoot) * 0.55f / viewSize + 1.f)) * viewSize;
    return std::copysign(stretched, overshoot);
}

// A critically damped spring towards `target` that reaches it in about `smoothTime`
// without passing it; `speed` carries over between frames.
float SmoothDamp(float current, float target, float& speed, float smoothTime, float deltaTime) {
    smoothTime = std::max(0.0001f, smoothTime);
    const float omega = 2.f / smoothTime;
    const float x = omega * deltaTime;
    const float decay = 1.f / (1.f + x + 0.48f * x * x + 0.235f * x * x * x);
    const float change = current - target;
    const float temp = (speed + omega * change) * deltaTime;
    speed = (speed - omega * temp) * decay;
    float output = target + (change + temp) * decay;
    if ((target - current > 0.f) == (output > target)) {
        output = target;
        speed = 0.f;
    }
    return output;
}

}  // namespace

// --- geometry -------------------------------------------------------------------

bool ScrollRect::ComputeBounds(Bounds& view, Bounds& contentBounds) const {
    const GameObject* moving = content.Get();
    if (!moving || !moving->parent()) return false;
    const RectTransform& parentRect = moving->parent()->rect();
    const Matrix2D& parentWorld = parentRect.worldMatrix();
    if (std::fabs(parentWorld.a * parentWorld.d - parentWorld.b * parentWorld.c) < 1e-12f) return false;
    const Matrix2D toParent = parentWorld.Inverse();

    auto boundsOf = [](const Vec2 (&corners)[4]) {
        Bounds bounds{corners[0], corners[0]};
        for (const Vec2& corner : corners) {
            bounds.min = {std::min(bounds.min.x, corner.x), std::min(bounds.min.y, corner.y)};
            bounds.max = {std::max(bounds.max.x, corner.x), std::max(bounds.max.y, corner.y)};
        }
        return bounds;
    };

    // The content as it stands now rather than as of the last layout pass: drags and
    // flings move it several times between two passes.
    RectTransform now = moving->rect();
    now.Layout(parentRect.size(), parentRect.pivot, Matrix2D{});
    Vec2 corners[4];
    now.WorldCorners(corners);
    contentBounds = boundsOf(corners);

    const GameObject* viewObject = viewport ? viewport.Get() : gameObject();
    viewObject->rect().WorldCorners(corners);
    for (Vec2& corner : corners) corner = toParent.Apply(corner);
    view = boundsOf(corners);

    // Content smaller than the view counts as view-sized, grown away from its pivot,
    // so a short list rests at the side its pivot is on (the top, usually).
    const Vec2 pivot = moving->rect().pivot;
    for (int axis = 0; axis < 2; ++axis) {
        const float excess = Axis(view.size(), axis) - Axis(contentBounds.size(), axis);
        if (excess <= 0.f) continue;
        Axis(contentBounds.min, axis) -= excess * Axis(pivot, axis);
        Axis(contentBounds.max, axis) += excess * (1.f - Axis(pivot, axis));
    }
    return true;
}

Vec2 ScrollRect::EdgeOffset(const Bounds& view, const Bounds& contentBounds, Vec2 delta) const {
    Vec2 offset;
    if (movementType == MovementType::Unrestricted) return offset;
    const bool scrolls[2] = {horizontal, vertical};
    for (int axis = 0; axis < 2; ++axis) {
        if (!scrolls[axis]) continue;
        const float nearEdge = Axis(contentBounds.min, axis) + Axis(delta, axis);
        const float farEdge = Axis(contentBounds.max, axis) + Axis(delta, axis);
        const float gapAtStart = Axis(view.min, axis) - nearEdge;  // negative: a gap before the content
        const float gapAtEnd = Axis(view.max, axis) - farEdge;     // positive: a gap after it
        if (gapAtStart < -kEdgeTolerance)
            Axis(offset, axis) = gapAtStart;
        else if (gapAtEnd > kEdgeTolerance)
            Axis(offset, axis) = gapAtEnd;
    }
    return offset;
}

bool ScrollRect::PointerToContentParent(Vec2 screen, Vec2* local) const {
    const GameObject* moving = content.Get();
    if (!moving || !moving->parent()) return false;
    return moving->parent()->rect().ScreenToLocal(screen, local);
}

void ScrollRect::SetContentPosition(Vec2 position) {
    GameObject* moving = content.Get();
    if (!moving) return;
    Vec2& anchored = moving->rect().anchoredPosition;
    if (horizontal) anchored.x = position.x;
    if (vertical) anchored.y = position.y;
}

bool ScrollRect::LayoutReady() const { return settledFrame_ >= 0 && Time::frameCount() > settledFrame_; }

// --- position -------------------------------------------------------------------

Vec2 ScrollRect::normalizedPosition() const {
    Bounds view, contentBounds;
    if (!ComputeBounds(view, contentBounds)) return {};
    Vec2 result;
    for (int axis = 0; axis < 2; ++axis) {
        const float hidden = Axis(contentBounds.size(), axis) - Axis(view.size(), axis);
        const float travelled = Axis(view.min, axis) - Axis(contentBounds.min, axis);
        if (hidden <= kEdgeTolerance)
            Axis(result, axis) = travelled > kEdgeTolerance ? 1.f : 0.f;
        else
            Axis(result, axis) = travelled / hidden;
    }
    return result;
}

void ScrollRect::SetAxisNormalized(int axis, float value) {
    GameObject* moving = content.Get();
    if (!moving) return;
    if (!LayoutReady()) {
        // Not laid out yet: the sizes are unknown, so apply it once they are.
        pendingNormalized_[axis] = value;
        return;
    }
    pendingNormalized_[axis].reset();
    Bounds view, contentBounds;
    if (!ComputeBounds(view, contentBounds)) return;
    const float hidden = Axis(contentBounds.size(), axis) - Axis(view.size(), axis);
    const float wantedStart = Axis(view.min, axis) - value * hidden;
    Axis(moving->rect().anchoredPosition, axis) += wantedStart - Axis(contentBounds.min, axis);
    Axis(velocity, axis) = 0.f;
}

void ScrollRect::setNormalizedPosition(Vec2 position) {
    SetAxisNormalized(0, position.x);
    SetAxisNormalized(1, position.y);
}

void ScrollRect::setHorizontalNormalizedPosition(float value) { SetAxisNormalized(0, value); }

void ScrollRect::setVerticalNormalizedPosition(float value) { SetAxisNormalized(1, value); }

void ScrollRect::Scroll(Vec2 wheelDelta) {
    GameObject* moving = content.Get();
    if (!moving || !isActiveAndEnabled() || !LayoutReady()) return;
    Vec2 delta = wheelDelta * scrollSensitivity;
    // A one-axis view takes the stronger wheel axis as its own.
    if (vertical && !horizontal) {
        if (std::fabs(delta.x) > std::fabs(delta.y)) delta.y = delta.x;
        delta.x = 0.f;
    } else if (horizontal && !vertical) {
        if (std::fabs(delta.y) > std::fabs(delta.x)) delta.x = delta.y;
        delta.y = 0.f;
    }
    Bounds view, contentBounds;
    if (!ComputeBounds(view, contentBounds)) return;
    // A wheel has no release to spring back from, so it stops at the edges.
    delta = delta + EdgeOffset(view, contentBounds, delta);
    SetContentPosition(moving->rect().anchoredPosition + delta);
}

// --- pointer handlers -----------------------------------------------------------

void ScrollRect::OnPointerDown(PointerEventData&) { StopMovement(); }

void ScrollRect::OnBeginDrag(PointerEventData& data) {
    GameObject* moving = content.Get();
    if (!moving || dragging_ || !isActiveAndEnabled()) return;
    Vec2 local;
    // From the press point: the content stays under the finger, including the few
    // pixels moved before the press counted as a drag.
    if (!PointerToContentParent(data.pressPosition, &local)) return;
    pointerStart_ = local;
    contentStart_ = moving->rect().anchoredPosition;
    velocity = {};
    dragging_ = true;
    dragPointerId_ = data.pointerId;
    Notify(onBeginDrag, "scroll view", name(), "begin-drag", data);
}

void ScrollRect::OnDrag(PointerEventData& data) {
    GameObject* moving = content.Get();
    if (!dragging_ || data.pointerId != dragPointerId_ || !moving) return;
    Vec2 local;
    if (!PointerToContentParent(data.position, &local)) return;
    const Vec2 current = moving->rect().anchoredPosition;
    Vec2 position = contentStart_ + (local - pointerStart_);
    if (!horizontal) position.x = current.x;
    if (!vertical) position.y = current.y;
    Bounds view, contentBounds;
    if (ComputeBounds(view, contentBounds)) {
        const Vec2 offset = EdgeOffset(view, contentBounds, position - current);
        position = position + offset;
        if (movementType == MovementType::Elastic) {
            for (int axis = 0; axis < 2; ++axis)
                if (Axis(offset, axis) != 0.f)
                    Axis(position, axis) -= RubberBand(Axis(offset, axis), Axis(view.size(), axis));
        }
    }
    SetContentPosition(position);
    Notify(onDrag, "scroll view", name(), "drag", data);
}

void ScrollRect::OnEndDrag(PointerEventData& data) {
    if (!dragging_ || data.pointerId != dragPointerId_) return;
    dragging_ = false;
    dragPointerId_ = -1;
    Notify(onEndDrag, "scroll view", name(), "end-drag", data);
}

// --- frame ----------------------------------------------------------------------

void ScrollRect::OnEnabled() {
    // Rectangles of an object that was inactive are stale until the next layout pass.
    settledFrame_ = -1;
}

void ScrollRect::OnDisabled() {
    dragging_ = false;
    dragPointerId_ = -1;
    StopMovement();
}

void ScrollRect::StopOnPressesInside() {
    if (velocity == Vec2{}) return;
    World* world = World::Current();
    if (!world) return;
    for (const Input::RawPointer& event : Input::FramePointerEvents()) {
        if (event.kind != Input::RawPointer::Kind::Down) continue;
        if (IsAncestorOrSelf(gameObject(), EventSystem::Raycast(*world, event.position))) {
            StopMovement();
            return;
        }
    }
}

void ScrollRect::ReportValueChange() {
    const Vec2 position = normalizedPosition();
    if (!reportedPosition_) {
        reportedPosition_ = position;
        return;
    }
    if (std::fabs(position.x - reportedPosition_->x) < 1e-5f && std::fabs(position.y - reportedPosition_->y) < 1e-5f)
        return;
    reportedPosition_ = position;
    Notify(onValueChanged, "scroll view", name(), "value-changed", position);
}

void ScrollRect::OnUpdate() {
    GameObject* moving = content.Get();
    if (!moving) return;
    if (settledFrame_ < 0) {
        // This frame's layout pass makes the rectangles valid; move from the next frame on.
        settledFrame_ = Time::frameCount();
        previousPosition_ = moving->rect().anchoredPosition;
        return;
    }
    StopOnPressesInside();
    for (int axis = 0; axis < 2; ++axis)
        if (pendingNormalized_[axis]) SetAxisNormalized(axis, *pendingNormalized_[axis]);

    Bounds view, contentBounds;
    if (!ComputeBounds(view, contentBounds)) return;
    const float deltaTime = Time::deltaTime();
    // Destruction waits for the end of the frame, so the content outlives this update.
    Vec2& anchored = moving->rect().anchoredPosition;
    if (deltaTime > 0.f) {
        const Vec2 offset = EdgeOffset(view, contentBounds, {});
        if (!dragging_ && (offset != Vec2{} || velocity != Vec2{})) {
            const bool scrolls[2] = {horizontal, vertical};
            Vec2 position = anchored;
            for (int axis = 0; axis < 2; ++axis) {
                float& speed = Axis(velocity, axis);
                float& at = Axis(position, axis);
                if (!scrolls[axis]) {
                    speed = 0.f;
                } else if (movementType == MovementType::Elastic && Axis(offset, axis) != 0.f) {
                    at = SmoothDamp(at, at + Axis(offset, axis), speed, elasticity, deltaTime);
                    if (std::fabs(speed) < kRestSpeed) speed = 0.f;
                } else if (inertia) {
                    speed *= std::pow(decelerationRate, deltaTime);
                    if (std::fabs(speed) < kRestSpeed) speed = 0.f;
                    at += speed * deltaTime;
                } else {
                    speed = 0.f;
                }
            }
            if (movementType == MovementType::Clamped) {
                const Vec2 clamp = EdgeOffset(view, contentBounds, position - anchored);
                for (int axis = 0; axis < 2; ++axis) {
                    if (Axis(clamp, axis) == 0.f) continue;
                    Axis(position, axis) += Axis(clamp, axis);
                    Axis(velocity, axis) = 0.f;  // a fling ends at the edge
                }
            }
            SetContentPosition(position);
        }
        if (dragging_ && inertia) {
            // Smoothed, so that one uneven frame does not decide the fling.
            const Vec2 measured = (anchored - previousPosition_) * (1.f / deltaTime);
            const float blend = std::min(1.f, deltaTime * 10.f);
            velocity = velocity + (measured - velocity) * blend;
        }
    }
    previousPosition_ = anchored;
    ReportValueChange();
}

}  // namespace engine
