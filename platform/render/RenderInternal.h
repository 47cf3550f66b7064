#pragma once
// Shared between the renderer and the event conversion; not part of the module's public surface.
struct SDL_Window;

namespace platform::render_internal {

// The window pointer events fall back to when SDL does not name one (touch events often do not).
// Changing it forgets fingers that were down, since their lifts will never arrive.
void SetPrimaryWindow(SDL_Window* window);
// The window set above, or nullptr.
SDL_Window* PrimaryWindow();

}  // namespace platform::render_internal
