#pragma once
// The app core on a headless engine without drawing, with its services in a fresh
// temporary data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "app/core/AppServices.h"
#include "app/core/PlayManager.h"
#include "engine/Engine.h"

namespace quillet::testing {

inline const char* kTinyCatalogue = R"({
  "one": {"video_data_one": [{"id": "a1", "type": "1-1", "title": "t", "title_sub": "s", "page": "p",
                              "size": "1.5MB", "video_time": "01:00", "info": "i", "url": "u"}],
          "video_data_two": [{"id": "a2", "type": "1-2"}]},
  "two": {"video_data_one": [{"id": "b1", "type": "2-1"}], "video_data_two": [{"id": "b2", "type": "2-2"}]},
  "three": {"video_data_one": [{"id": "c1", "type": "3-1"}], "video_data_two": [{"id": "c2", "type": "3-2"}]}
})";

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Log::SetConsoleEnabled(false);
        engine::Log::ClearCapture();
        folder = std::filesystem::temp_directory_path() /
                 ("quillet-core-" + std::to_string(std::random_device{}()));
        AppConfig config;
        config.data_dir = (folder / "data").string();
        config.cache_dir = (folder / "cache").string();
        Configure(config);
        std::string error;
        ASSERT_TRUE(AppServices::Start(config, &error)) << error;
        engine::EngineOptions options;
        options.needFonts = false;
        options.needRenderer = false;
        ConfigureEngine(options);
        ASSERT_TRUE(engine.Init(options, &error)) << error;
        engine::Resources::RegisterText("VideoData", kTinyCatalogue);
        for (const char* name : {"1_Title", "2_Camera", "3_Video"})
            engine::SceneManager::Register(name, [name](engine::Scene&) { engine::GameObject::Create(std::string("in") + name); });
        engine.world().LoadNow("1_Title", engine::LoadSceneMode::Single);
    }
    // What a fixture changes in the configuration before the services start (content addresses, say).
    virtual void Configure(AppConfig&) {}
    // What a fixture changes in the engine's options (fonts and drawing, say).
    virtual void ConfigureEngine(engine::EngineOptions&) {}
    void TearDown() override {
        AppServices::Stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    void Frames(int count = 1) {
        for (int i = 0; i < count; ++i) {
            clock.Advance(1.0 / 60.0);
            engine.RunFrame();
        }
    }
    bool LogHas(const std::string& text) const {
        for (const std::string& line : engine::Log::AllLines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    std::filesystem::path folder;
    engine::ManualClock clock;
    engine::Engine engine{clock};
};

}  // namespace quillet::testing
