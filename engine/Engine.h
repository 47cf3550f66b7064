#pragma once
// The engine: one frame loop over the world, input, drawing and time.
//
// Frame order:
//   1. time      clock sampled once, delta and unscaled delta; HTTP and device services polled
//   2. input     queued pointer events become touches and are routed to controls
//   3. first frames, then every-frame hooks
//   4. sequences waiting in the update phase
//   5. tweens
//   6. background scene loads
//   7. layout, then drawing (headless: only when a picture is asked for)
//   8. sequences waiting for the end of the frame
//   9. destruction of marked objects and scene switches
#include <memory>
#include <string>

#include "BuildInfo.h"
#include "engine/Application.h"
#include "engine/Coroutine.h"
#include "engine/EventSystem.h"
#include "engine/Graphics.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Resources.h"
#include "engine/Scene.h"
#include "engine/Screen.h"
#include "engine/SystemUi.h"
#include "engine/Time.h"
#include "engine/World.h"

namespace platform {
class Renderer;
class FontSet;
class TextRasterizer;
}

namespace engine {

struct EngineState;

enum class DisplayMode { Window, Headless };

struct EngineOptions {
    DisplayMode display = DisplayMode::Headless;
    int width = 450;                 // window size; headless renders at the reference size
    int height = 800;
    std::string title = "Quillet";
    std::string regularFont;         // empty: the system's Nanum Gothic
    std::string boldFont;
    bool needFonts = true;           // tests of pure logic may run without fonts
    bool needRenderer = true;        // tests of pure logic may run without a renderer
    std::string caFile;              // extra certificates trusted for HTTPS
};

class Engine {
public:
    // How long a headless frame may wait for network activity while requests are under way.
    static constexpr int kHeadlessNetworkWaitMilliseconds = 5;
    // While a transfer is moving bytes, a headless frame that saw none in that wait waits on for
    // the next ones, up to this long, so that virtual time keeps to the transfer on a busy machine;
    // a transfer that brought nothing for the window (stalled) holds frames no more.
    static constexpr int kHeadlessFlowingNetworkWaitMilliseconds = 100;
    static constexpr int kHeadlessFlowingWindowMilliseconds = 250;
    // How long a headless frame may wait for the tracker's loads and the camera's next frame.
    static constexpr int kHeadlessTrackerWaitMilliseconds = 500;

    // Uses `clock` for time (the engine does not own it; it must outlive the engine).
    explicit Engine(Clock& clock);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    static Engine* Current() { return current_; }

    // Opens the window or the headless surface and loads the fonts. False with a message on failure.
    bool Init(const EngineOptions& options, std::string* error);

    // Runs one frame. Headless frames draw only when `draw` is set.
    void RunFrame(bool draw = false);
    // Window mode: runs frames until the app quits; returns the exit status.
    int RunWindowLoop();

    // Draws the current state and writes a PNG.
    bool Screenshot(const std::string& path, std::string* error);

    World& world() { return *world_; }
    // Time, input, screen, resources and the rest of the frame state (see EngineState.h).
    EngineState& state() { return *state_; }
    EventSystem& events() { return events_; }
    platform::Renderer* renderer() { return renderer_.get(); }
    platform::TextRasterizer* text() { return text_.get(); }
    Clock& clock() { return clock_; }
    bool headless() const { return options_.display == DisplayMode::Headless; }
    // Screen size in pixels.
    Vec2 screenSize() const;

    // --- injected input (automation and tests), in screen pixels ---
    void PointerDown(int pointerId, Vec2 position);
    void PointerMove(int pointerId, Vec2 position);
    void PointerUp(int pointerId, Vec2 position);
    void BackKey();
    // Text typed through the input method (composition is delivered as `composing`).
    void TextInput(const std::string& text);
    void TextComposition(const std::string& composing);
    void Backspace();
    // The app goes to the background (loses focus, pauses: no frames) or comes back.
    void SetBackground(bool inBackground);

private:
    void Draw();
    void PumpWindowEvents();

    static Engine* current_;
    Engine* previous_ = nullptr;   // an engine made while another runs hands back to it when it ends
    std::unique_ptr<EngineState> state_;   // first in, last out: everything below reads it
    Clock& clock_;
    EngineOptions options_;
    std::unique_ptr<World> world_;
    EventSystem events_;
    std::unique_ptr<platform::Renderer> renderer_;
    std::unique_ptr<platform::FontSet> fonts_;
    std::unique_ptr<platform::TextRasterizer> text_;
    SystemUi systemUi_;
    bool textInputOn_ = false;
};

// Text typed this frame, for the focused input field.
class TextInputQueue {
public:
    static void Push(const std::string& text);
    static void SetComposition(const std::string& composing);
    static std::string TakeCommitted();
    static const std::string& composition();
    // Backspace presses since the last call.
    static void PushBackspace();
    static int TakeBackspaces();
    // Whether a field wants typed text now (the window turns the input method on and off by it).
    static void SetWanted(bool wanted);
    static bool wanted();
    // The field that typed text goes to (null when none, or once it is destroyed).
    static void SetFocusOwner(Component* owner);
    static Component* focusOwner();
    // Drops typed text, composition and backspaces not yet taken; the focus stays.
    static void Clear();
};

}  // namespace engine
