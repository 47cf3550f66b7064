#include "app/camera/SnapManager.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace quillet {

namespace {

// Equal within a millionth of the larger magnitude, or both all but zero.
bool Approximately(float a, float b) {
    const float scale = std::max(std::fabs(a), std::fabs(b));
    return std::fabs(b - a) < std::max(0.000001f * scale, std::numeric_limits<float>::denorm_min() * 8.f);
}

}  // namespace

int SnapManager::FindNearest(float f, const std::vector<float>& array) {
    int nearest = 0;
    float distance = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < array.size(); ++i) {
        const float here = std::fabs(array[i] - f);
        if (here < distance) {  // strictly closer: a tie keeps the lower index
            distance = here;
            nearest = static_cast<int>(i);
        }
    }
    return nearest;
}

void SnapManager::OnFirstFrame() {
    scroll = GetComponent<engine::ScrollRect>();
    if (engine::ScrollRect* view = scroll.Get()) {
        view->inertia = true;
        view->onDrag = [self = engine::Ref<SnapManager>(this)](engine::PointerEventData&) {
            if (SnapManager* live = self.Get()) live->OnScrollDrag();
        };
        view->onEndDrag = [self = engine::Ref<SnapManager>(this)](engine::PointerEventData&) {
            if (SnapManager* live = self.Get()) live->OnScrollEndDrag();
        };
    } else {
        engine::Log::Warning("SnapManager on " + name() + " has no scroll view beside it");
    }
    if (screens < 2) {
        // One page (or a layout that forgot to say): nothing to page between, and
        // 1 / (screens - 1) would not be a step.
        engine::Log::Warning("SnapManager on " + name() + ": " + std::to_string(screens) +
                             " pages, treated as one");
        stepSize = 0.f;
        points.assign(1, 0.f);
        return;
    }
    stepSize = 1.f / static_cast<float>(screens - 1);
    points.resize(static_cast<std::size_t>(screens));
    for (int i = 0; i < screens; ++i) points[static_cast<std::size_t>(i)] = static_cast<float>(i) * stepSize;
}

float SnapManager::CurrentPosition() const {
    engine::ScrollRect* view = scroll.Get();
    return view ? view->horizontalNormalizedPosition() : 0.f;
}

void SnapManager::SetPosition(float position) {
    if (engine::ScrollRect* view = scroll.Get()) view->setHorizontalNormalizedPosition(position);
}

// --- page-change actions ------------------------------------------------------------

void SnapManager::SetCallback(PageCallback action) {
    callbacks_.clear();
    if (action) callbacks_.push_back({nextId_++, std::move(action)});
}

SnapManager::SubscriptionId SnapManager::Subscribe(PageCallback action) {
    if (!action) return 0;
    callbacks_.push_back({nextId_, std::move(action)});
    return nextId_++;
}

void SnapManager::Unsubscribe(SubscriptionId id) {
    std::erase_if(callbacks_, [id](const Subscription& entry) { return entry.id == id; });
}

void SnapManager::InvokeCallback() {
    if (callbacks_.empty()) return;
    // A copy: an action may subscribe, unsubscribe or replace the others.
    const std::vector<Subscription> actions = callbacks_;
    const int page = targetInt;
    const bool last = IsLastIndex();
    for (const Subscription& entry : actions) entry.action(page, last);
}

// --- drags ----------------------------------------------------------------------------

void SnapManager::OnScrollDrag() {
    if (dragInit) {
        dragStartNearest = FindNearest(CurrentPosition(), points);
        dragInit = false;
    }
    if (LerpH) InvokeCallback();
    LerpH = false;  // a running snap ends at its next step
}

void SnapManager::OnScrollEndDrag() {
    const float position = CurrentPosition();
    int target = FindNearest(position, points);
    engine::ScrollRect* view = scroll.Get();
    if (view && target == dragStartNearest) {
        const engine::Vec2 velocity = view->velocity;
        const float squared = velocity.x * velocity.x + velocity.y * velocity.y;
        if (squared > inertiaCutoffMagnitude * inertiaCutoffMagnitude) {
            // A flick: the content moving left (negative) shows the next page.
            if (velocity.x < 0.f) target += 1;
            else if (velocity.x > 1.f) target -= 1;
        }
    }
    const int lastPage = std::max(0, static_cast<int>(points.size()) - 1);
    target = std::clamp(target, 0, lastPage);
    if (view && view->horizontal && snapInH && position > 0.f && position < 1.f && !points.empty()) {
        targetInt = target;
        targetH = points[static_cast<std::size_t>(target)];
        StartSnap();
    }
    dragInit = true;
}

// --- steps ----------------------------------------------------------------------------

void SnapManager::SnapToNext() {
    targetH = CurrentPosition() + stepSize;
    if (targetH > 1.f + stepSize * stepSizeTolerance) {
        if (wrapAround) {
            targetH = 0.f;
            targetInt = 0;
        } else {
            targetH = 1.f;
            targetInt = screens - 1;
        }
    } else {
        targetInt = FindNearest(targetH, points);
        if (!points.empty()) targetH = points[static_cast<std::size_t>(targetInt)];
    }
    StartSnap();
}

void SnapManager::SnapToPrevious() {
    targetH = CurrentPosition() - stepSize;
    if (targetH < -(stepSize * stepSizeTolerance)) {
        if (wrapAround) {
            targetH = 1.f;
            targetInt = screens - 1;
        } else {
            targetH = 0.f;
            targetInt = 0;
        }
    } else {
        targetInt = FindNearest(targetH, points);
        if (!points.empty()) targetH = points[static_cast<std::size_t>(targetInt)];
    }
    StartSnap();
}

// --- the snap -------------------------------------------------------------------------

void SnapManager::StartSnap() {
    LerpH = true;
    StartCoroutine(SnapRect(), "SnapRect");
}

engine::Task SnapManager::SnapRect() {
    // The view keeps its position in pixels, so it cannot take every normalised value: near a
    // page the value read back may stop changing a hair short of it, and the approximate test
    // alone would never end the snap (the dots would be told the page every frame for good).
    // A step that finds the view where the previous step found it, though the step had
    // somewhere to go, puts the view on the page.
    std::optional<float> previousRead;
    while (LerpH) {
        const float position = CurrentPosition();
        const float t = std::clamp(snapSpeed * engine::Time::deltaTime(), 0.f, 1.f);
        float next = position + (targetH - position) * t;
        const bool stuck = previousRead && *previousRead == position && t > 0.f;
        if ((t > 0.f && next == position) || stuck) next = targetH;
        previousRead = position;
        SetPosition(next);
        if (Approximately(next, targetH)) {
            LerpH = false;
            InvokeCallback();
        } else if (std::fabs(next - targetH) < 0.1f) {
            InvokeCallback();  // the dots follow every step of the last stretch
        }
        co_await engine::EndOfFrame();
    }
}

}  // namespace quillet
