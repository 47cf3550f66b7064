#pragma once
// A headless engine without drawing, stepped by hand at 60 frames a second.
#include <gtest/gtest.h>

#include "engine/Engine.h"

namespace engine::testing {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetConsoleEnabled(false);
        Log::ClearCapture();
        EngineOptions options;
        options.display = DisplayMode::Headless;
        options.needFonts = false;
        options.needRenderer = false;
        std::string error;
        ASSERT_TRUE(engine.Init(options, &error)) << error;
    }
    void Frames(int count = 1) {
        for (int i = 0; i < count; ++i) {
            clock.Advance(1.0 / 60.0);
            engine.RunFrame();
        }
    }
    // A scene with one root object, loaded now.
    GameObject* LoadEmptyScene(const std::string& name = "Test") {
        SceneManager::Register(name, [](Scene&) { GameObject::Create("root"); });
        engine.world().LoadNow(name, LoadSceneMode::Single);
        return SceneManager::ActiveScene()->rootObjects().front().get();
    }
    ManualClock clock;
    Engine engine{clock};
};

}  // namespace engine::testing
