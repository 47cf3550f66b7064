#pragma once
// The app's view of its process: quitting, focus and pause.
namespace engine {

class Application {
public:
    // Asks the app to end after this frame.
    static void Quit();
    static bool quitRequested();
    static bool isFocused();
    static bool isPaused();
    static void Reset();

    // --- driven by the engine ---
    static void SetFocused(bool focused);
    static void SetPaused(bool paused);
};

}  // namespace engine
