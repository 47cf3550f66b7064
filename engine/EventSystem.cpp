#include "engine/EventSystem.h"

#include <cmath>
#include <functional>

#include "engine/Graphics.h"
#include "engine/Log.h"
#include "engine/World.h"

namespace engine {
namespace {

template <class Handler> Component* FindHandler(GameObject* start) {
    for (GameObject* at = start; at; at = at->parent()) {
        if (at->pendingDestroy()) continue;
        for (auto& component : at->components())
            if (dynamic_cast<Handler*>(component.get()) && component->isActiveAndEnabled()) return component.get();
    }
    return nullptr;
}

void RaycastTree(GameObject* object, Vec2 point, const RectF& clip, bool blocks, GameObject*& best) {
    if (!object->activeInHierarchy() || object->pendingDestroy()) return;
    RectF nextClip = clip;
    bool blocksHere = blocks;
    for (auto& component : object->components()) {
        if (auto* group = dynamic_cast<CanvasGroup*>(component.get()); group && group->enabled() && !group->blocksRaycasts)
            blocksHere = false;
    }
    const bool insideClip = clip.Contains(point) || (point.x == clip.x + clip.w || point.y == clip.y + clip.h);
    for (auto& component : object->components()) {
        if (auto* graphic = dynamic_cast<Graphic*>(component.get())) {
            if (blocksHere && insideClip && graphic->raycastTarget && graphic->isActiveAndEnabled() &&
                object->rect().ContainsScreenPoint(point))
                best = object;
        } else if (auto* mask = dynamic_cast<RectMask*>(component.get()); mask && mask->enabled()) {
            nextClip = nextClip.Intersection(object->rect().WorldBounds());
        }
    }
    for (size_t i = 0; i < object->children().size(); ++i)
        RaycastTree(object->children()[i].get(), point, nextClip, blocksHere, best);
}

float Distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

GameObject* EventSystem::Raycast(World& world, Vec2 screenPoint) {
    GameObject* best = nullptr;
    const RectF everything{-1e9f, -1e9f, 2e9f, 2e9f};
    for (GameObject* root : RootsInDrawOrder(world)) RaycastTree(root, screenPoint, everything, true, best);
    return best;
}

void EventSystem::Process(World& world, const std::vector<Input::RawPointer>& events) {
    for (const Input::RawPointer& event : events) {
        try {
            switch (event.kind) {
                case Input::RawPointer::Kind::Down: {
                    PointerState state;
                    state.data.pointerId = event.pointerId;
                    state.data.position = state.data.pressPosition = event.position;
                    state.data.hit = Raycast(world, event.position);
                    GameObject* hit = state.data.hit.Get();
                    state.press = FindHandler<PointerDownHandler>(hit);
                    if (!state.press) state.press = FindHandler<PointerUpHandler>(hit);
                    state.click = FindHandler<PointerClickHandler>(hit);
                    state.drag = FindHandler<DragHandler>(hit);
                    state.eligibleForClick = true;
                    pointers_[event.pointerId] = state;
                    auto& stored = pointers_[event.pointerId];
                    if (auto* handler = dynamic_cast<PointerDownHandler*>(stored.press.Get()))
                        handler->OnPointerDown(stored.data);
                    break;
                }
                case Input::RawPointer::Kind::Move: {
                    auto found = pointers_.find(event.pointerId);
                    if (found == pointers_.end()) break;
                    PointerState& state = found->second;
                    state.data.delta = event.position - state.data.position;
                    state.data.position = event.position;
                    if (!state.data.dragging && state.drag &&
                        Distance(event.position, state.data.pressPosition) >= dragThreshold) {
                        state.data.dragging = true;
                        if (auto* begin = dynamic_cast<BeginDragHandler*>(state.drag.Get())) begin->OnBeginDrag(state.data);
                        // A drag that goes to someone else cancels the press.
                        if (state.press.Get() != state.drag.Get()) {
                            if (auto* up = dynamic_cast<PointerUpHandler*>(state.press.Get())) up->OnPointerUp(state.data);
                            state.press = nullptr;
                        }
                        state.eligibleForClick = false;
                    }
                    if (state.data.dragging)
                        if (auto* drag = dynamic_cast<DragHandler*>(state.drag.Get())) drag->OnDrag(state.data);
                    break;
                }
                case Input::RawPointer::Kind::Up: {
                    auto found = pointers_.find(event.pointerId);
                    if (found == pointers_.end()) break;
                    PointerState state = found->second;
                    pointers_.erase(found);
                    state.data.delta = event.position - state.data.position;
                    state.data.position = event.position;
                    if (auto* up = dynamic_cast<PointerUpHandler*>(state.press.Get())) up->OnPointerUp(state.data);
                    if (state.eligibleForClick && state.click) {
                        GameObject* under = Raycast(world, event.position);
                        if (under && IsAncestorOrSelf(state.click->gameObject(), under))
                            if (auto* click = dynamic_cast<PointerClickHandler*>(state.click.Get()))
                                click->OnPointerClick(state.data);
                    }
                    if (state.data.dragging)
                        if (auto* end = dynamic_cast<EndDragHandler*>(state.drag.Get())) end->OnEndDrag(state.data);
                    break;
                }
            }
        } catch (const std::exception& error) {
            Log::Error(std::string("pointer handler failed: ") + error.what());
        }
    }
}

}  // namespace engine
