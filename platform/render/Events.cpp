// SDL events turned into the few kinds the engine reacts to, with positions in drawable pixels.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "platform/render/RenderInternal.h"
#include "platform/render/Renderer.h"

namespace platform {

namespace {

// With all ten slots taken, a further finger gets none. Its moves and lift are then dropped too,
// even if a slot frees up meanwhile, because only a touch-down claims one.
constexpr int kMaxFingers = 10;

// Touch fingers carry large SDL ids; the engine gets small, reused ones (1..kMaxFingers).
struct FingerSlot {
    // Means something only while active is true: a lift clears the flag and leaves the old id
    // here.
    SDL_FingerID finger = 0;
    bool active = false;
};
// A finger's index here plus one is the pointer id the engine sees, so a finger must keep its slot
// from touch-down to lift.
std::array<FingerSlot, kMaxFingers> fingerSlots;

// Stands in when an event names no known window, and gives the scale for the text input area. May
// be null, which the helpers below allow for.
SDL_Window* primaryWindow = nullptr;

void ForgetFingers() { fingerSlots = {}; }

// The active test keeps a lifted finger's leftover id, or the 0 of an unused slot, from matching.
int FindFinger(SDL_FingerID finger) {
    for (int i = 0; i < kMaxFingers; ++i) {
        if (fingerSlots[i].active && fingerSlots[i].finger == finger) return i;
    }
    return -1;
}

// A second touch-down of a finger that is still listed gets its old slot back, so one finger never
// holds two. Otherwise the lowest free slot wins: with slots 0 and 1 in use, lifting the first
// finger makes the next new one pointer 1 again.
int ClaimFinger(SDL_FingerID finger) {
    const int existing = FindFinger(finger);
    if (existing >= 0) return existing;
    for (int i = 0; i < kMaxFingers; ++i) {
        if (!fingerSlots[i].active) {
            fingerSlots[i] = {finger, true};
            return i;
        }
    }
    return -1;
}

// Id 0 and ids SDL no longer knows both fall back to the primary window, so the result is null
// only when that is unset too.
SDL_Window* WindowFor(Uint32 windowId) {
    SDL_Window* window = windowId != 0 ? SDL_GetWindowFromID(windowId) : nullptr;
    return window ? window : primaryWindow;
}

// Drawable pixels per window unit; above 1 on high-DPI displays.
Vec2 PixelScale(SDL_Window* window) {
    if (!window) return {1.f, 1.f};
    int unitsWide = 0, unitsHigh = 0, pixelsWide = 0, pixelsHigh = 0;
    SDL_GetWindowSize(window, &unitsWide, &unitsHigh);
    SDL_GetWindowSizeInPixels(window, &pixelsWide, &pixelsHigh);
    // Avoids a division by zero. The neutral scale also matters to StartTextInput, which divides
    // by the result. A window 800 units and 1600 pixels wide gives 2.
    if (unitsWide <= 0 || unitsHigh <= 0) return {1.f, 1.f};
    return {static_cast<float>(pixelsWide) / unitsWide, static_cast<float>(pixelsHigh) / unitsHigh};
}

// SDL reports the mouse in window units: x = 100 at scale 2 becomes pixel 200.
Vec2 MousePosition(Uint32 windowId, int x, int y) {
    const Vec2 scale = PixelScale(WindowFor(windowId));
    return {x * scale.x, y * scale.y};
}

// Finger coordinates come normalised to 0..1 of the window.
Vec2 FingerPosition(Uint32 windowId, float x, float y) {
    SDL_Window* window = WindowFor(windowId);
    int width = 0, height = 0;
    // Without a window both sizes stay 0, so the finger lands at (0, 0). Otherwise x = 0.25 in a
    // window 1600 pixels wide becomes 400.
    if (window) SDL_GetWindowSizeInPixels(window, &width, &height);
    return {x * width, y * height};
}

// The mouse passes pointer id 0 and fingers pass slot + 1, so the two can never be confused.
PlatformEvent Pointer(PlatformEvent::Type type, Vec2 position, int pointerId) {
    PlatformEvent event;
    event.type = type;
    event.position = position;
    event.pointerId = pointerId;
    return event;
}

PlatformEvent OfType(PlatformEvent::Type type) {
    PlatformEvent event;
    event.type = type;
    return event;
}

// Converts one SDL event; false for events the engine does not use.
bool Convert(const SDL_Event& sdl, PlatformEvent* out) {
    using Type = PlatformEvent::Type;
    // Each path that returns false leaves *out untouched, so PollEvent can go on to the next SDL
    // event with the same object.
    switch (sdl.type) {
        case SDL_QUIT:
            *out = OfType(Type::Quit);
            return true;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // Touches already arrive as finger events; SDL's mouse copies of them would double up.
            if (sdl.button.which == SDL_TOUCH_MOUSEID || sdl.button.button != SDL_BUTTON_LEFT) return false;
            const Type type = sdl.type == SDL_MOUSEBUTTONDOWN ? Type::PointerDown : Type::PointerUp;
            *out = Pointer(type, MousePosition(sdl.button.windowID, sdl.button.x, sdl.button.y), 0);
            return true;
        }
        case SDL_MOUSEMOTION:
            // A drag with the right button alone becomes SecondaryMove. With the left button held
            // as well, the test fails and the motion counts as an ordinary pointer drag below.
            if (sdl.motion.which != SDL_TOUCH_MOUSEID && (sdl.motion.state & SDL_BUTTON_RMASK) &&
                !(sdl.motion.state & SDL_BUTTON_LMASK)) {
                *out = OfType(Type::SecondaryMove);
                const Vec2 scale = PixelScale(WindowFor(sdl.motion.windowID));
                out->position = MousePosition(sdl.motion.windowID, sdl.motion.x, sdl.motion.y);
                // The relative motion is in window units too, so it needs the same scale to match
                // the position.
                out->delta = {sdl.motion.xrel * scale.x, sdl.motion.yrel * scale.y};
                return true;
            }
            // Only drags: a touch screen has no hover, and the engine is written for one.
            if (sdl.motion.which == SDL_TOUCH_MOUSEID || !(sdl.motion.state & SDL_BUTTON_LMASK)) return false;
            *out = Pointer(Type::PointerMove, MousePosition(sdl.motion.windowID, sdl.motion.x, sdl.motion.y), 0);
            return true;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // Only a touch-down may claim a slot. A move or lift of a finger that is not listed,
            // for example one held through a focus loss, is dropped, so no pointer moves or lifts
            // without having gone down.
            const int slot = sdl.type == SDL_FINGERDOWN ? ClaimFinger(sdl.tfinger.fingerId) : FindFinger(sdl.tfinger.fingerId);
            if (slot < 0) return false;
            const Type type = sdl.type == SDL_FINGERDOWN   ? Type::PointerDown
                              : sdl.type == SDL_FINGERUP ? Type::PointerUp
                                                         : Type::PointerMove;
            // Frees the slot for the next finger; without this the table would be full after ten
            // touches. The local index stays valid for the event built next.
            if (sdl.type == SDL_FINGERUP) fingerSlots[slot].active = false;
            *out = Pointer(type, FingerPosition(sdl.tfinger.windowID, sdl.tfinger.x, sdl.tfinger.y), slot + 1);
            return true;
        }
        case SDL_KEYDOWN:
            // Backspace repeats while held, as it does when typing.
            if (sdl.key.keysym.sym == SDLK_BACKSPACE) {
                *out = OfType(Type::Backspace);
                return true;
            }
            // Placed after the Backspace case so that only Backspace repeats; the other keys
            // report once per press.
            if (sdl.key.repeat) return false;
            // SDL's key codes for these keys equal their ASCII characters, so the cast below is
            // enough. They name the key and not the typed text: Shift+A still gives "a".
            if ((sdl.key.keysym.sym >= SDLK_0 && sdl.key.keysym.sym <= SDLK_9) ||
                (sdl.key.keysym.sym >= SDLK_a && sdl.key.keysym.sym <= SDLK_z)) {
                *out = OfType(Type::KeyDown);
                out->text = std::string(1, static_cast<char>(sdl.key.keysym.sym));
                return true;
            }
            // SDL orders the keypad codes 1 to 9 and then 0, so 0 ends the range and needs its own
            // case. Keypad 3 is two past keypad 1, and '1' + 2 gives "3".
            if (sdl.key.keysym.sym >= SDLK_KP_1 && sdl.key.keysym.sym <= SDLK_KP_0) {
                *out = OfType(Type::KeyDown);
                out->text = sdl.key.keysym.sym == SDLK_KP_0 ? "0" : std::string(1, static_cast<char>('1' + (sdl.key.keysym.sym - SDLK_KP_1)));
                return true;
            }
            // Escape and the Android back button both act as the back key; the keys left over are
            // ignored.
            if (sdl.key.keysym.sym != SDLK_ESCAPE && sdl.key.keysym.sym != SDLK_AC_BACK) return false;
            *out = OfType(Type::BackKey);
            return true;
        case SDL_MOUSEWHEEL:
            if (sdl.wheel.which == SDL_TOUCH_MOUSEID) return false;
            *out = OfType(Type::Wheel);
            // SDL inverts the values when the system scrolls in the flipped direction, so this
            // turns them back: a flipped 1.5 becomes -1.5.
            out->wheel = sdl.wheel.preciseY * (sdl.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.f : 1.f);
            return true;
        case SDL_DROPFILE:
            if (!sdl.drop.file) return false;
            *out = OfType(Type::FileDropped);
            out->text = sdl.drop.file;
            return true;
        case SDL_TEXTINPUT:
            *out = OfType(Type::TextInput);
            out->text = sdl.text.text;
            return true;
        case SDL_TEXTEDITING:
            *out = OfType(Type::TextEditing);
            // Text an input method is still composing; the committed text arrives separately as
            // TextInput.
            out->text = sdl.edit.text;
            return true;
        case SDL_TEXTEDITING_EXT:
            *out = OfType(Type::TextEditing);
            // A string cannot be built from a null pointer, so null becomes empty text.
            out->text = sdl.editExt.text ? sdl.editExt.text : "";
            return true;
        case SDL_WINDOWEVENT:
            switch (sdl.window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    *out = OfType(Type::FocusGained);
                    return true;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    // Lifts of fingers that were down may never be delivered; the engine cancels
                    // its pointers on focus loss, so start afresh.
                    ForgetFingers();
                    *out = OfType(Type::FocusLost);
                    return true;
                case SDL_WINDOWEVENT_SIZE_CHANGED: {
                    // Sent for every size change (RESIZED only for outside ones), so listen to this alone.
                    *out = OfType(Type::Resized);
                    SDL_Window* window = WindowFor(sdl.window.windowID);
                    if (window) {
                        // The event's own data holds window units, so the pixel size is asked of
                        // the window. The event's values serve only when there is no window to
                        // ask.
                        SDL_GetWindowSizeInPixels(window, &out->width, &out->height);
                    } else {
                        out->width = sdl.window.data1;
                        out->height = sdl.window.data2;
                    }
                    return true;
                }
                default:
                    return false;
            }
        default:
            return false;
    }
}

}  // namespace

namespace render_internal {

void SetPrimaryWindow(SDL_Window* window) {
    primaryWindow = window;
    // Slots still held belong to touches made before the change. A finger that stays down is
    // ignored until it touches down anew.
    ForgetFingers();
}

SDL_Window* PrimaryWindow() { return primaryWindow; }

}  // namespace render_internal

// Hands out one event per call and skips those the engine does not use, so false means the SDL
// queue is empty and not that an event was skipped. Callers repeat it until then.
bool PollEvent(PlatformEvent* out) {
    if (!out) return false;
    SDL_Event sdl;
    while (SDL_PollEvent(&sdl)) {
        // Must come before the frees below, because the conversion reads the strings they release.
        const bool converted = Convert(sdl, out);
        // These events own heap strings that the receiver must free.
        if (sdl.type == SDL_TEXTEDITING_EXT) SDL_free(sdl.editExt.text);
        // Dropped text is never converted, yet its string sits in the same field and needs freeing
        // too.
        if (sdl.type == SDL_DROPFILE || sdl.type == SDL_DROPTEXT) SDL_free(sdl.drop.file);
        if (converted) return true;
    }
    return false;
}

void StartTextInput(RectF caretArea) {
    SDL_Window* window = primaryWindow;
    const Vec2 scale = PixelScale(window);
    // SDL wants window units, the engine speaks pixels.
    SDL_Rect area = {static_cast<int>(std::lround(caretArea.x / scale.x)),
                     static_cast<int>(std::lround(caretArea.y / scale.y)),
                     std::max(1, static_cast<int>(std::lround(caretArea.w / scale.x))),
                     std::max(1, static_cast<int>(std::lround(caretArea.h / scale.y)))};
    // At scale 2, a caret 3 pixels wide is 1.5 units and rounds to 2. One half a pixel wide would
    // round to 0, so the minimum of 1 keeps the area from being empty. It is set before input
    // starts, so that the input method knows the place from the outset.
    SDL_SetTextInputRect(&area);
    SDL_StartTextInput();
}

void StopTextInput() { SDL_StopTextInput(); }

}  // namespace platform
