/*
 * Decides which way the screen is turned and derives its width and height from that. The requested
 * orientation and the one in effect are stored apart in the current engine state; Update works out
 * the second from the first, the device orientation and the four permissions. The resize hook runs
 * from there when portrait and landscape trade places.
 */
#include "engine/Screen.h"

#include "engine/EngineState.h"
#include "engine/Input.h"

namespace engine {
namespace {

ScreenState& State() { return CurrentState().screen; }

bool IsLandscape(ScreenOrientation orientation) {
    return orientation == ScreenOrientation::LandscapeLeft || orientation == ScreenOrientation::LandscapeRight;
}

}  // namespace

bool Screen::autorotateToPortrait() { return State().autorotateToPortrait; }
// The permission setters just store the flag; it counts from the next Update.
void Screen::setAutorotateToPortrait(bool allowed) { State().autorotateToPortrait = allowed; }
bool Screen::autorotateToPortraitUpsideDown() { return State().autorotateToPortraitUpsideDown; }
void Screen::setAutorotateToPortraitUpsideDown(bool allowed) { State().autorotateToPortraitUpsideDown = allowed; }
bool Screen::autorotateToLandscapeLeft() { return State().autorotateToLandscapeLeft; }
void Screen::setAutorotateToLandscapeLeft(bool allowed) { State().autorotateToLandscapeLeft = allowed; }
bool Screen::autorotateToLandscapeRight() { return State().autorotateToLandscapeRight; }
void Screen::setAutorotateToLandscapeRight(bool allowed) { State().autorotateToLandscapeRight = allowed; }

// With a natural size of 750 by 1334, portrait gives width 750 and height 1334, and landscape the
// reverse.
int Screen::width() { return IsLandscape(State().current) ? State().longSide : State().shortSide; }

int Screen::height() { return IsLandscape(State().current) ? State().shortSide : State().longSide; }

ScreenOrientation Screen::orientation() { return State().requested; }

ScreenOrientation Screen::currentOrientation() { return State().current; }

void Screen::setOrientation(ScreenOrientation orientation) {
    State().requested = orientation;
    // Applies the request at once, so the resize hook may run inside this call.
    Update();
}

// Does not call the resize hook, even though width and height change immediately.
void Screen::SetNaturalSize(int shortSide, int longSide) {
    State().shortSide = shortSide;
    State().longSide = longSide;
}

void Screen::Update() {
    auto& state = State();
    // Starting from the current orientation means that a turn without permission leaves the screen
    // as it is.
    ScreenOrientation next = state.current;
    // A fixed request ignores both the device and the permissions.
    if (state.requested != ScreenOrientation::AutoRotation) {
        next = state.requested;
    } else {
        switch (Input::deviceOrientation()) {
            case DeviceOrientation::Portrait:
                if (state.autorotateToPortrait) next = ScreenOrientation::Portrait;
                break;
            case DeviceOrientation::PortraitUpsideDown:
                if (state.autorotateToPortraitUpsideDown) next = ScreenOrientation::PortraitUpsideDown;
                break;
            case DeviceOrientation::LandscapeLeft:
                if (state.autorotateToLandscapeLeft) next = ScreenOrientation::LandscapeLeft;
                break;
            case DeviceOrientation::LandscapeRight:
                if (state.autorotateToLandscapeRight) next = ScreenOrientation::LandscapeRight;
                break;
            default: break;  // face up or down keeps the current one
        }
    }
    if (next == state.current) return;
    const bool sidesChange = IsLandscape(next) != IsLandscape(state.current);
    // Stored before the hook runs, because width() and height() read it. A turn from LandscapeLeft
    // to LandscapeRight is stored too, but keeps the sides and calls no hook.
    state.current = next;
    if (sidesChange && state.resizeHook) state.resizeHook(width(), height());
}

void Screen::SetResizeHook(std::function<void(int, int)> hook) { State().resizeHook = std::move(hook); }

}  // namespace engine
