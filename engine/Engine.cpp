/*
 * Ties the world, input, services and drawing together into frames, and holds the per-engine state
 * behind the static Application and TextInputQueue calls. Those calls go through CurrentState,
 * which picks the running engine's state or an idle one when there is none. Init must succeed
 * before frames are run. RunFrame polls services, handles input, runs the world, lays it out and
 * draws it; RunWindowLoop repeats that with window events and pacing until quitting is requested.
 * Engines can nest, each one restoring the previous when it ends.
 */
#include "engine/Engine.h"

#include <chrono>
#include <thread>

#include "engine/EngineState.h"
#include "engine/Web.h"
#include "platform/device/Device.h"
#include "platform/http/HttpClient.h"
#include "platform/render/Renderer.h"
#include "platform/tracking/Tracking.h"
#include "platform/text/TextRasterizer.h"

namespace engine {

// --- state ----------------------------------------------------------------------

namespace {
// Raised by each EngineState that is made, idle ones included, so no two states in a process share
// a serial; the first gets 1.
uint64_t g_engineSerials = 0;
// Stands in while no engine runs; made afresh when an engine ends.
std::unique_ptr<EngineState>& IdleState() {
    static std::unique_ptr<EngineState> idle;
    return idle;
}
}  // namespace

EngineState::EngineState() : serial(++g_engineSerials) {}
EngineState::~EngineState() = default;

// Looked up afresh on each call, so the result must not be kept past the end of an engine: the
// idle state is dropped then and made again on demand.
EngineState& CurrentState() {
    if (Engine* engine = Engine::Current()) return engine->state();
    auto& idle = IdleState();
    if (!idle) idle = std::make_unique<EngineState>();
    return *idle;
}

// --- Application ----------------------------------------------------------------

namespace {
ApplicationState& AppState() { return CurrentState().application; }
TextInputState& TextState() { return CurrentState().textInput; }
}  // namespace

const std::string& Application::persistentDataPath() { return AppState().persistentDataPath; }
const std::string& Application::temporaryCachePath() { return AppState().temporaryCachePath; }
void Application::SetPaths(std::string persistentData, std::string temporaryCache) {
    AppState().persistentDataPath = std::move(persistentData);
    AppState().temporaryCachePath = std::move(temporaryCache);
}
std::string Application::version() { return build::kVersion; }

NetworkReachability Application::internetReachability() {
    switch (platform::Device::Instance().reachability()) {
        case platform::Reachability::NotReachable: return NetworkReachability::NotReachable;
        case platform::Reachability::CarrierData: return NetworkReachability::ReachableViaCarrierDataNetwork;
        case platform::Reachability::LocalNetwork: return NetworkReachability::ReachableViaLocalAreaNetwork;
    }
    // Reached only for a value outside the cases above, which counts as no connection.
    return NetworkReachability::NotReachable;
}

// Only sets a flag. The window loop reads it between frames, so the current frame still runs to
// its end.
void Application::Quit() { AppState().quit = true; }
bool Application::quitRequested() { return AppState().quit; }
bool Application::isFocused() { return AppState().focused; }
bool Application::isPaused() { return AppState().paused; }
void Application::SetFocused(bool focused) { AppState().focused = focused; }
void Application::SetPaused(bool paused) { AppState().paused = paused; }

// Appends, because several pieces of text may arrive before a field takes them. Committed text
// replaces what was being composed, so the composition is emptied.
void TextInputQueue::Push(const std::string& text) {
    TextState().committed += text;
    TextState().composition.clear();
}
void TextInputQueue::SetComposition(const std::string& composing) { TextState().composition = composing; }
// Reads and empties in one step, so each piece of text is handed out once.
std::string TextInputQueue::TakeCommitted() { return std::exchange(TextState().committed, {}); }
const std::string& TextInputQueue::composition() { return TextState().composition; }
void TextInputQueue::PushBackspace() { ++TextState().backspaces; }
// Three presses since the last take return 3, and the next take returns 0.
int TextInputQueue::TakeBackspaces() { return std::exchange(TextState().backspaces, 0); }
void TextInputQueue::SetWanted(bool wanted) { TextState().wanted = wanted; }
bool TextInputQueue::wanted() { return TextState().wanted; }
void TextInputQueue::SetFocusOwner(Component* owner) { TextState().focusOwner = owner; }
Component* TextInputQueue::focusOwner() { return TextState().focusOwner.Get(); }
// Resets text, composition, backspaces and the wanted flag but keeps the focus owner, which is
// saved around the reset.
void TextInputQueue::Clear() {
    Ref<Component> owner = TextState().focusOwner;
    TextState() = TextInputState{};
    TextState().focusOwner = owner;
}

// --- Engine ---------------------------------------------------------------------

Engine* Engine::current_ = nullptr;

// The state is created first and current_ is set before time and the world start, so anything they
// look up through CurrentState finds this engine and not the previous one.
Engine::Engine(Clock& clock) : state_(std::make_unique<EngineState>()), clock_(clock) {
    previous_ = current_;
    current_ = this;
    Time::Start(clock_.NowSeconds());
    world_ = std::make_unique<World>();
}

Engine::~Engine() {
    // The world goes first: its components' hooks still see this engine's time and input,
    // and their textures must go while the renderer is there.
    world_.reset();
    state_->tracker.reset();
    systemUi_.Release();
    // The callback holds this engine's address, so it must not outlive it.
    platform::Device::Instance().onBackground = nullptr;
    Web::Stop();
    Resources::ClearCaches();
    // This is a plain pointer to the renderer freed three lines further on, so it is cleared
    // first.
    state_->liveRenderer = nullptr;
    // The rasterizer was built on the font set, so it goes before the fonts.
    text_.reset();
    fonts_.reset();
    renderer_.reset();
    // Engines are expected to end in the reverse order of their creation; one that is not current
    // leaves the pointer alone.
    if (current_ == this) current_ = previous_;
    // Whatever touched the blank state while this engine ran starts over too.
    IdleState().reset();
}

// Sets up screen, renderer, web, device hooks and fonts in that order. It returns false at the
// first failure and leaves what was already made to the destructor.
bool Engine::Init(const EngineOptions& options, std::string* error) {
    options_ = options;
    if (options.display == DisplayMode::Headless) {
        // Headless frames are drawn at the reference resolution.
        Screen::SetNaturalSize(750, 1334);
        // Only a headless engine can go without a renderer; a windowed one fails if it cannot get
        // one.
        if (options.needRenderer) {
            renderer_ = platform::Renderer::CreateHeadless(750, 1334, error);
            if (!renderer_) return false;
        }
    } else {
        Screen::SetNaturalSize(options.width, options.height);
        platform::WindowOptions window;
        window.title = options.title;
        window.width = options.width;
        window.height = options.height;
        // Vertical sync is read here once, so the count must be set before Init to affect how the
        // window is created.
        window.vsync = Time::vSyncCount() > 0;
        renderer_ = platform::Renderer::CreateWindowed(window, error);
        if (!renderer_) return false;
    }
    // Null when a headless engine was asked to run without a renderer.
    state_->liveRenderer = renderer_.get();
    platform::HttpOptions http;
    http.caFile = options.caFile;
    Web::Start(http);
    // The simulated device sends the app to the background while its settings page is open.
    platform::Device::Instance().onBackground = [this](bool inBackground) { SetBackground(inBackground); };
    Screen::SetResizeHook([this](int width, int height) {
        if (renderer_) renderer_->SetWindowSize(width, height);
    });
    // Without fonts text_ stays null, and layout and drawing are passed that null pointer.
    if (options.needFonts) {
        fonts_ = std::make_unique<platform::FontSet>();
        const std::string regular = options.regularFont.empty() ? platform::FontSet::DefaultRegularPath() : options.regularFont;
        const std::string bold = options.boldFont.empty() ? platform::FontSet::DefaultBoldPath() : options.boldFont;
        if (!fonts_->Load(regular, bold, error)) return false;
        text_ = std::make_unique<platform::TextRasterizer>(*fonts_);
    }
    return true;
}

Vec2 Engine::screenSize() const { return {static_cast<float>(Screen::width()), static_cast<float>(Screen::height())}; }

// Runs one frame in a fixed order: time, services, input, world, layout, drawing, end of frame.
// Later steps rely on earlier ones, so a change made by an update is laid out and drawn in the
// same frame.
void Engine::RunFrame(bool draw) {
    // A paused app does not even begin a frame, so neither its frame time nor its services move
    // on.
    if (Application::isPaused()) return;
    // Comes before everything else because the polls, waits and tweens below all read this frame's
    // time.
    Time::BeginFrame(clock_.NowSeconds());
    // Services first: their answers are seen by this frame's hooks. Headless frames may
    // wait a moment for the network so that virtual time does not outrun real transfers.
    platform::PollWait networkWait;
    if (headless()) {
        networkWait.idleMilliseconds = kHeadlessNetworkWaitMilliseconds;
        networkWait.flowingMilliseconds = kHeadlessFlowingNetworkWaitMilliseconds;
        networkWait.flowingWindowMilliseconds = kHeadlessFlowingWindowMilliseconds;
    }
    Web::Poll(Time::unscaledTimeAsDouble(), networkWait);
    platform::Device::Instance().Poll();
    // The tracker's loads and the camera's frames land here; headless frames give them a
    // moment so that virtual time does not outrun them.
    if (state_->tracker) state_->tracker->Poll(headless() ? kHeadlessTrackerWaitMilliseconds : 0);
    Screen::Update();
    Input::BeginFrame();
    World& world = *world_;
    // Presses are matched against the layout, so it is brought up to date first. Frames without
    // pointer events skip this extra pass.
    if (!Input::FramePointerEvents().empty()) {
        LayoutAndFit(world, screenSize(), text_.get());
        events_.Process(world, Input::FramePointerEvents());
    }
    world.RunFirstFrames();
    world.RunUpdates();
    // Sequences run after the updates, so a condition that an update has just made true can end a
    // wait in the same frame.
    world.TickSequences(WaitPhase::Update);
    world.TickTweens(Time::deltaTime(), Time::unscaledDeltaTime());
    world.TickBackgroundLoads();
    // Laid out again after updates, sequences and tweens have moved things, even when nothing is
    // drawn.
    LayoutAndFit(world, screenSize(), text_.get());
    // A windowed engine draws whatever the argument says; a headless one draws only when asked and
    // when it has a renderer.
    if (renderer_ && (draw || !headless())) Draw();
    // Runs whether or not the frame was drawn, so sequences waiting for the end of the frame go on
    // in undrawn runs too.
    world.TickSequences(WaitPhase::EndOfFrame);
    world.EndFrame();
}

void Engine::Draw() {
    renderer_->BeginFrame(Color::Black());
    DrawContext context;
    context.renderer = renderer_.get();
    context.text = text_.get();
    DrawWorld(*world_, context, screenSize());
    // Drawn after the world so that it lies on top. Headless pictures leave it out and show only
    // the app.
    if (!headless()) systemUi_.Draw(*renderer_, text_.get(), screenSize());
    renderer_->EndFrame();
}

// Lays out and draws the world again before saving, so changes made since the last frame are in
// the picture. No time passes and no updates run.
bool Engine::Screenshot(const std::string& path, std::string* error) {
    if (!renderer_) {
        if (error) *error = "no renderer";
        return false;
    }
    LayoutAndFit(*world_, screenSize(), text_.get());
    Draw();
    return renderer_->SaveScreenshot(path, error);
}

// Pointer calls only queue; the events take effect in the next RunFrame, in the order they were
// queued.
void Engine::PointerDown(int pointerId, Vec2 position) {
    Input::QueuePointer({Input::RawPointer::Kind::Down, pointerId, position});
}
void Engine::PointerMove(int pointerId, Vec2 position) {
    Input::QueuePointer({Input::RawPointer::Kind::Move, pointerId, position});
}
void Engine::PointerUp(int pointerId, Vec2 position) {
    Input::QueuePointer({Input::RawPointer::Kind::Up, pointerId, position});
}
void Engine::BackKey() { Input::QueueBackKey(); }
void Engine::TextInput(const std::string& text) { TextInputQueue::Push(text); }
void Engine::TextComposition(const std::string& composing) { TextInputQueue::SetComposition(composing); }
void Engine::Backspace() { TextInputQueue::PushBackspace(); }

// Leaving takes focus away first and then pauses; coming back undoes this in reverse. Each flag is
// set before its broadcast, so a hook that asks Application sees the new value.
void Engine::SetBackground(bool inBackground) {
    // Repeated calls with the same value do nothing, so the hooks are not told twice.
    if (inBackground == Application::isPaused()) return;
    if (inBackground) {
        Application::SetFocused(false);
        world_->BroadcastFocus(false);
        Application::SetPaused(true);
        world_->BroadcastPause(true);
    } else {
        Application::SetPaused(false);
        world_->BroadcastPause(false);
        Application::SetFocused(true);
        world_->BroadcastFocus(true);
    }
}

// Empties the platform's event queue before the frame, turning each event into queued input, a
// focus change or a quit request.
void Engine::PumpWindowEvents() {
    platform::PlatformEvent event;
    while (platform::PollEvent(&event)) {
        using Type = platform::PlatformEvent::Type;
        switch (event.type) {
            case Type::Quit: Application::Quit(); break;
            // What the simulated system shows takes the presses before the app sees them.
            case Type::PointerDown:
                if (systemUi_.Active()) systemUi_.HandlePointer(true, event.position);
                else PointerDown(event.pointerId, event.position);
                break;
            case Type::PointerMove:
                // Moves are dropped while the system's page is up, so the app does not react to a
                // pointer it cannot see.
                if (!systemUi_.Active()) PointerMove(event.pointerId, event.position);
                break;
            case Type::PointerUp:
                if (systemUi_.Active()) systemUi_.HandlePointer(false, event.position);
                // The release reaches the app even while the system's page is active; a press that
                // began before the page opened would otherwise stay held down.
                PointerUp(event.pointerId, event.position);
                break;
            case Type::BackKey: BackKey(); break;
            case Type::TextInput: TextInput(event.text); break;
            case Type::TextEditing: TextComposition(event.text); break;
            case Type::Backspace: Backspace(); break;
            case Type::FocusGained:
                // Window focus changes only the focus flag and its hooks. Pausing goes through
                // SetBackground alone.
                Application::SetFocused(true);
                world_->BroadcastFocus(true);
                break;
            case Type::FocusLost:
                Application::SetFocused(false);
                world_->BroadcastFocus(false);
                break;
            case Type::Resized: break;
            case Type::Wheel: Input::QueueScroll(event.wheel); break;
            case Type::KeyDown: Input::QueueKey(event.text); break;
            case Type::FileDropped: Input::QueueDrop(event.text); break;
            case Type::SecondaryMove: Input::QueueSecondaryDrag(event.delta); break;
        }
    }
}

// Handles events, runs a frame and waits, over and over, until quitting is requested. It uses the
// renderer unchecked while paused, so it is meant for a windowed engine after a successful Init.
int Engine::RunWindowLoop() {
    using namespace std::chrono;
    while (!Application::quitRequested()) {
        const auto frameStart = steady_clock::now();
        PumpWindowEvents();
        // Asked again because the events just handled may include the quit; no further frame is
        // run then.
        if (Application::quitRequested()) break;
        if (Application::isPaused()) {
            // The app's frames stop; the system's own page is still drawn.
            renderer_->BeginFrame(Color::White());
            systemUi_.Draw(*renderer_, text_.get(), screenSize());
            renderer_->EndFrame();
            // Keeps the paused loop from spinning, at about 60 rounds a second. Events are still
            // handled each round, which is how the app can be brought back.
            std::this_thread::sleep_for(milliseconds(16));
            continue;
        }
        RunFrame(true);
        // The input method is on while a field wants text.
        if (TextInputQueue::wanted() != textInputOn_) {
            // The platform is called only when the wish changes, not every frame.
            textInputOn_ = TextInputQueue::wanted();
            // The rectangle covers the full width, 60 high, starting at 60% of the height: on a
            // screen 1334 high that is about 800.
            if (textInputOn_) platform::StartTextInput({0.f, screenSize().y * 0.6f, screenSize().x, 60.f});
            else platform::StopTextInput();
        }
        // With vertical sync the present paces us; otherwise keep to the target rate.
        const int target = Time::targetFrameRate();
        // At a target of 60 a frame may last 16.7 ms, so one that took 5 ms sleeps for about 11.7.
        // A frame over its length does not sleep, and the lost time is not made up later.
        if (Time::vSyncCount() == 0 && target > 0) {
            const auto frameLength = duration<double>(1.0 / target);
            const auto spent = steady_clock::now() - frameStart;
            if (spent < frameLength) std::this_thread::sleep_for(frameLength - spent);
        }
    }
    return 0;
}

}  // namespace engine
