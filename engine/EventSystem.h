#pragma once
// Pointer events: each press goes to the topmost graphic that takes hits, then up
// its parents to the first component that handles that kind of event.
#include <map>
#include <vector>

#include "engine/Input.h"
#include "engine/Object.h"

namespace engine {

class World;

struct PointerEventData {
    int pointerId = 0;
    Vec2 position;        // screen pixels
    Vec2 delta;           // since the last event of this pointer
    Vec2 pressPosition;
    bool dragging = false;
    Ref<GameObject> hit;  // what the press landed on; empty once that object is destroyed
};

class PointerDownHandler { public: virtual ~PointerDownHandler() = default; virtual void OnPointerDown(PointerEventData&) = 0; };
class PointerUpHandler { public: virtual ~PointerUpHandler() = default; virtual void OnPointerUp(PointerEventData&) = 0; };
class PointerClickHandler { public: virtual ~PointerClickHandler() = default; virtual void OnPointerClick(PointerEventData&) = 0; };
class BeginDragHandler { public: virtual ~BeginDragHandler() = default; virtual void OnBeginDrag(PointerEventData&) = 0; };
class DragHandler { public: virtual ~DragHandler() = default; virtual void OnDrag(PointerEventData&) = 0; };
class EndDragHandler { public: virtual ~EndDragHandler() = default; virtual void OnEndDrag(PointerEventData&) = 0; };

class EventSystem {
public:
    // Pointer movement (in screen pixels) before a press turns into a drag.
    float dragThreshold = 10.f;

    // The topmost object whose graphic takes a hit at this screen point, or null.
    static GameObject* Raycast(World& world, Vec2 screenPoint);
    // Routes this frame's pointer events.
    void Process(World& world, const std::vector<Input::RawPointer>& events);
    void Reset() { pointers_.clear(); }

private:
    struct PointerState {
        PointerEventData data;
        Ref<Component> press;       // pointer down / up receiver
        Ref<Component> click;       // click receiver
        Ref<Component> drag;        // drag receiver
        bool eligibleForClick = false;
    };
    std::map<int, PointerState> pointers_;
};

}  // namespace engine
