#pragma once
// Everything the engine's static facades read and write (Time, Input, Screen, Application,
// Resources, scenes, the text input queue, size fitters, the focused field, the HTTP client):
// one struct owned by the running engine, made with it and gone with it, so that a second
// engine in the same process starts from nothing and tests need not drain anything.
//
// Only engine sources include this; everybody else goes through the facades.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Input.h"
#include "engine/Object.h"
#include "engine/Resources.h"
#include "engine/Scene.h"
#include "engine/Screen.h"
#include "engine/Time.h"

namespace platform {
class HttpClient;
class Renderer;
class Tracker;
}

namespace engine {

struct InputState {
    std::vector<Input::RawPointer> queued;
    std::vector<Input::RawPointer> frameEvents;
    std::vector<Touch> touches;
    bool backQueued = false;
    bool backDown = false;
    // The desktop's extras: wheel, keys, dropped files, right-button drags (queued, then this frame's).
    Input::DesktopInput desktopQueued;
    Input::DesktopInput desktop;
    DeviceOrientation orientation = DeviceOrientation::Portrait;
};

struct ScreenState {
    int shortSide = 450;
    int longSide = 800;
    ScreenOrientation requested = ScreenOrientation::Portrait;
    ScreenOrientation current = ScreenOrientation::Portrait;
    bool autorotateToPortrait = true;
    bool autorotateToPortraitUpsideDown = false;
    bool autorotateToLandscapeLeft = true;
    bool autorotateToLandscapeRight = true;
    std::function<void(int, int)> resizeHook;
};

struct ApplicationState {
    bool quit = false;
    bool focused = true;
    bool paused = false;
    std::string persistentDataPath = ".";
    std::string temporaryCachePath = ".";
};

struct TextInputState {
    std::string committed;
    std::string composition;
    int backspaces = 0;
    bool wanted = false;
    Ref<Component> focusOwner;   // the input field that takes typed text
};

struct ResourceState {
    std::map<std::string, ResourceBuilder> builders;
    std::map<std::string, std::string> texts;
    std::map<std::string, std::shared_ptr<Texture>> textures;
    std::string contentRoot = "content";
    uint64_t instances = 0;   // resources built so far: gives each its creation order
};

struct EngineState {
    EngineState();
    ~EngineState();
    uint64_t serial = 0;                        // tells one engine of the process from the next
    platform::Renderer* liveRenderer = nullptr; // textures made by it may still be destroyed
    Time::State time;
    InputState input;
    ScreenState screen;
    ApplicationState application;
    TextInputState textInput;
    ResourceState resources;
    std::map<std::string, SceneManager::Registration> scenes;
    std::vector<Ref<Component>> sizeFitters;
    std::unique_ptr<platform::HttpClient> http;
    std::unique_ptr<platform::Tracker> tracker;   // made on first use (engine/ar), polled each frame
};

// The running engine's state. With no engine (tools, tests of pure logic) a blank state
// stands in, which is made afresh whenever an engine ends.
EngineState& CurrentState();

}  // namespace engine
