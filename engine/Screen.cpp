#include "engine/Screen.h"

#include "engine/Input.h"

namespace engine {
namespace {

struct ScreenState {
    int shortSide = 450;
    int longSide = 800;
    ScreenOrientation requested = ScreenOrientation::Portrait;
    ScreenOrientation current = ScreenOrientation::Portrait;
    std::function<void(int, int)> resizeHook;
};

ScreenState& State() {
    static ScreenState state;
    return state;
}

bool IsLandscape(ScreenOrientation orientation) {
    return orientation == ScreenOrientation::LandscapeLeft || orientation == ScreenOrientation::LandscapeRight;
}

}  // namespace

bool Screen::autorotateToPortrait = true;
bool Screen::autorotateToPortraitUpsideDown = false;
bool Screen::autorotateToLandscapeLeft = true;
bool Screen::autorotateToLandscapeRight = true;

int Screen::width() { return IsLandscape(State().current) ? State().longSide : State().shortSide; }

int Screen::height() { return IsLandscape(State().current) ? State().shortSide : State().longSide; }

ScreenOrientation Screen::orientation() { return State().requested; }

ScreenOrientation Screen::currentOrientation() { return State().current; }

void Screen::setOrientation(ScreenOrientation orientation) {
    State().requested = orientation;
    Update();
}

void Screen::SetNaturalSize(int shortSide, int longSide) {
    State().shortSide = shortSide;
    State().longSide = longSide;
}

void Screen::Update() {
    auto& state = State();
    ScreenOrientation next = state.current;
    if (state.requested != ScreenOrientation::AutoRotation) {
        next = state.requested;
    } else {
        switch (Input::deviceOrientation()) {
            case DeviceOrientation::Portrait:
                if (autorotateToPortrait) next = ScreenOrientation::Portrait;
                break;
            case DeviceOrientation::PortraitUpsideDown:
                if (autorotateToPortraitUpsideDown) next = ScreenOrientation::PortraitUpsideDown;
                break;
            case DeviceOrientation::LandscapeLeft:
                if (autorotateToLandscapeLeft) next = ScreenOrientation::LandscapeLeft;
                break;
            case DeviceOrientation::LandscapeRight:
                if (autorotateToLandscapeRight) next = ScreenOrientation::LandscapeRight;
                break;
            default: break;  // face up or down keeps the current one
        }
    }
    if (next == state.current) return;
    const bool sidesChange = IsLandscape(next) != IsLandscape(state.current);
    state.current = next;
    if (sidesChange && state.resizeHook) state.resizeHook(width(), height());
}

void Screen::SetResizeHook(std::function<void(int, int)> hook) { State().resizeHook = std::move(hook); }

void Screen::Reset() {
    State() = ScreenState{};
    autorotateToPortrait = true;
    autorotateToPortraitUpsideDown = false;
    autorotateToLandscapeLeft = true;
    autorotateToLandscapeRight = true;
}

}  // namespace engine
