// Frame state belongs to the engine: a second engine in the same process starts from nothing.
#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "engine/EngineState.h"

namespace engine::testing {
namespace {

// One test drives the static facades (Time, Screen, Input, Application, SceneManager, Resources,
// TextInputQueue) through a first engine, lets that engine go out of scope, then reads the same
// facades under a second one. Fits and Waits serve to leave a registered size fitter and a pending
// coroutine behind. The second half expects default values, so each setting made in the first half
// has to differ from its default.
class Fits : public Component, public SizeFitter {
public:
    bool FitSize(platform::TextRasterizer*) override { return false; }
};

class Waits : public Component {};

// Has no end, so a coroutine count of zero later cannot come from the coroutine having run out.
Task Forever() {
    while (true) co_await NextFrame();
}

void Init(Engine& engine) {
    EngineOptions options;
    options.needFonts = false;
    options.needRenderer = false;
    std::string error;
    ASSERT_TRUE(engine.Init(options, &error)) << error;
}

TEST(EngineStateTest, SecondEngineStartsFromACleanState) {
    Log::SetConsoleEnabled(false);
    {
        // Declared before the engine that is built on it, and so destroyed after it.
        ManualClock clock;
        Engine first(clock);
        Init(first);
        Time::setTimeScale(0.5f);
        Time::setTargetFrameRate(30);
        Screen::setAutorotateToPortrait(false);
        Screen::setOrientation(ScreenOrientation::LandscapeLeft);
        Input::SetDeviceOrientation(DeviceOrientation::FaceUp);
        Application::SetPaths("/first/data", "/first/cache");
        SceneManager::Register("First", [](Scene&) {
            GameObject* object = GameObject::Create("fits");
            RegisterSizeFitter(object->AddComponent<Fits>());
            object->AddComponent<Waits>()->StartCoroutine(Forever(), "forever");
        });
        Resources::Register("Thing", [](GameObject* parent) { return GameObject::Create("thing", parent); });
        Resources::RegisterText("Words", "first");
        Resources::SetContentRoot("/first/content");
        first.world().LoadNow("First", LoadSceneMode::Single);
        clock.Advance(1.0);
        first.RunFrame();
        // Left half-way: pressed, typed, quitting.
        first.PointerDown(1, {5.f, 5.f});
        first.BackKey();
        first.TextInput("abc");
        TextInputQueue::SetWanted(true);
        Application::Quit();
        // Guards the later check: had no fitter been registered, an empty list would prove
        // nothing.
        ASSERT_EQ(CurrentState().sizeFitters.size(), 1u);
    }
    ManualClock clock;
    // A clock already at 100 shows that time is counted from the engine's first frame, not read
    // off the clock.
    clock.Advance(100.0);
    Engine second(clock);
    Init(second);
    EXPECT_FLOAT_EQ(Time::timeScale(), 1.f);
    EXPECT_EQ(Time::targetFrameRate(), -1);
    EXPECT_EQ(Time::frameCount(), 0);
    EXPECT_EQ(Screen::orientation(), ScreenOrientation::Portrait);
    EXPECT_TRUE(Screen::autorotateToPortrait());
    EXPECT_EQ(Input::deviceOrientation(), DeviceOrientation::Portrait);
    EXPECT_FALSE(Application::quitRequested());
    EXPECT_EQ(Application::persistentDataPath(), ".");
    EXPECT_FALSE(SceneManager::IsRegistered("First"));
    EXPECT_FALSE(Resources::Has("Thing"));
    EXPECT_FALSE(Resources::LoadText("Words"));
    EXPECT_EQ(Resources::ContentRoot(), "content");
    EXPECT_TRUE(CurrentState().sizeFitters.empty());
    EXPECT_FALSE(TextInputQueue::wanted());
    EXPECT_EQ(TextInputQueue::TakeCommitted(), "");
    EXPECT_EQ(second.world().coroutines().Count(), 0u);
    EXPECT_EQ(SceneManager::ActiveScene(), nullptr);
    clock.Advance(1.0 / 60.0);
    // The press, back key and quit came after the first engine's last frame; input still pending
    // would surface in this frame.
    second.RunFrame();
    EXPECT_EQ(Input::touchCount(), 0);
    EXPECT_FALSE(Input::GetBackKeyDown());
    EXPECT_FLOAT_EQ(Time::time(), 0.f) << "the first frame of a run has no step";
}

}  // namespace
}  // namespace engine::testing
