/*
 * Queues raw pointer, key, wheel, drop and drag events as they arrive and turns them into one
 * fixed picture of input per frame. The Queue methods write only to the pending side of the shared
 * input state; BeginFrame moves that side over and rebuilds the touches, and the getters read the
 * result. An event queued after BeginFrame therefore shows up in the next frame.
 */
#include "engine/Input.h"

#include <algorithm>
#include <utility>

#include "engine/EngineState.h"

namespace engine {
namespace {

InputState& State() { return CurrentState().input; }

}  // namespace

int Input::touchCount() { return static_cast<int>(State().touches.size()); }

Touch Input::GetTouch(int index) {
    auto& touches = State().touches;
    // An index out of range gives a default Touch, whose phase is Began, so callers should check
    // touchCount first.
    if (index < 0 || index >= static_cast<int>(touches.size())) return {};
    return touches[static_cast<size_t>(index)];
}

const std::vector<Touch>& Input::touches() { return State().touches; }

bool Input::GetBackKeyDown() { return State().backDown; }

DeviceOrientation Input::deviceOrientation() { return State().orientation; }

void Input::SetDeviceOrientation(DeviceOrientation orientation) { State().orientation = orientation; }

void Input::QueuePointer(RawPointer event) { State().queued.push_back(event); }

void Input::QueueBackKey() { State().backQueued = true; }

float Input::mouseScrollDelta() { return State().desktop.scroll; }
bool Input::GetKeyDown(const std::string& name) { return State().desktop.Has(name); }
const std::vector<std::string>& Input::droppedFiles() { return State().desktop.drops; }
Vec2 Input::secondaryDragDelta() { return State().desktop.secondaryDrag; }
void Input::QueueScroll(float steps) { State().desktopQueued.scroll += steps; }
void Input::QueueKey(std::string name) { State().desktopQueued.keys.push_back(std::move(name)); }
void Input::QueueDrop(std::string path) { State().desktopQueued.drops.push_back(std::move(path)); }
void Input::QueueSecondaryDrag(Vec2 delta) {
    Vec2& total = State().desktopQueued.secondaryDrag;
    // Drags add up until the next frame, so (3, 0) and then (2, 1) read as (5, 1).
    total = total + delta;
}

void Input::BeginFrame() {
    auto& state = State();
    state.backDown = state.backQueued;
    state.backQueued = false;
    // Moves the desktop input over and leaves an empty queue, so keys, drops and scroll last
    // exactly one frame.
    state.desktop = std::exchange(state.desktopQueued, {});
    // Touches that ended last frame are gone; the rest start the frame still.
    std::erase_if(state.touches, [](const Touch& touch) {
        return touch.phase == TouchPhase::Ended || touch.phase == TouchPhase::Canceled;
    });
    for (Touch& touch : state.touches) {
        touch.phase = TouchPhase::Stationary;
        touch.deltaPosition = {};
    }
    state.frameEvents.swap(state.queued);
    state.queued.clear();
    // Events are applied in arrival order. A tap that starts and ends within one frame leaves a
    // touch showing only Ended, while FramePointerEvents still lists its Down and Up.
    for (const RawPointer& event : state.frameEvents) {
        auto it = std::find_if(state.touches.begin(), state.touches.end(),
                               [&](const Touch& touch) { return touch.fingerId == event.pointerId; });
        switch (event.kind) {
            case RawPointer::Kind::Down:
                if (it == state.touches.end()) {
                    state.touches.push_back({event.pointerId, event.position, {}, TouchPhase::Began});
                } else {
                    // A Down for a finger already listed restarts its entry, which keeps one touch
                    // per id.
                    it->position = event.position;
                    it->phase = TouchPhase::Began;
                }
                break;
            case RawPointer::Kind::Move:
                if (it != state.touches.end()) {
                    // Several moves add up: from x 10 to 14 and then 20 gives a delta of 4 + 6 =
                    // 10.
                    it->deltaPosition = it->deltaPosition + (event.position - it->position);
                    it->position = event.position;
                    // A touch that starts and moves in the same frame stays Began, so readers
                    // don't miss its start.
                    if (it->phase != TouchPhase::Began) it->phase = TouchPhase::Moved;
                }
                break;
            case RawPointer::Kind::Up:
                if (it != state.touches.end()) {
                    it->deltaPosition = it->deltaPosition + (event.position - it->position);
                    it->position = event.position;
                    it->phase = TouchPhase::Ended;
                }
                break;
        }
    }
}

const std::vector<Input::RawPointer>& Input::FramePointerEvents() { return State().frameEvents; }

}  // namespace engine
