// The singleton base, the scene stack, the back-key handler and the exit notice.
#include "CoreFixture.h"
#include "app/core/SceneNavigation.h"

namespace quillet::testing {
namespace {

// A bare singleton with no behaviour of its own, so these tests see the base class alone.
// kClassName supplies the name that appears in the log messages.
class Lonely : public Singleton<Lonely> {
public:
    static constexpr const char* kClassName = "Lonely";
};

using SingletonTest = CoreTest;

TEST_F(SingletonTest, TwoInstancesInTheSceneLogTheErrorAndReturnOne) {
    // Both components exist before the first Instance() call, so the lookup meets two candidates.
    auto* first = engine::GameObject::Create("first")->AddComponent<Lonely>();
    auto* second = engine::GameObject::Create("second")->AddComponent<Lonely>();
    Lonely* found = Lonely::Instance();
    // Which of the two is returned is left open; the test asks for one of them and for the error
    // text.
    EXPECT_TRUE(found == first || found == second);
    EXPECT_TRUE(LogHas("[Singleton] Something went really wrong  - there should never be more than 1 singleton! "
                       "Reopenning the scene might fix it."));
}

TEST_F(SingletonTest, InstanceFoundInTheSceneIsUsedAndDiesWithIt) {
    // Placing the component first makes Instance() adopt it instead of creating an object of its
    // own.
    engine::GameObject::Create("placed")->AddComponent<Lonely>();
    Lonely* found = Lonely::Instance();
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(LogHas("[Singleton] Using instance already created: placed"));
    // A Single load replaces the current scene and destroys the placed object with it. That raises
    // the quitting flag, and from then on Instance() returns null instead of making a new one.
    engine.world().LoadNow("2_Camera", engine::LoadSceneMode::Single);
    EXPECT_TRUE(Lonely::applicationIsQuitting());
    EXPECT_EQ(Lonely::Instance(), nullptr);
    EXPECT_TRUE(LogHas("[Singleton] Instance 'Lonely' already destroyed on application quit. Won't create again - "
                       "returning null."));
}

// A second run in the same process knows nothing of the first: no instance, no quitting, no stack.
TEST(AppRunsTest, SecondEngineStartsWithNoSingletonAndAnEmptySceneStack) {
    engine::Log::SetConsoleEnabled(false);
    // The engine is local to the lambda and is destroyed when a run returns, so the second run
    // would see whatever the first had left in static state.
    const auto run = [](bool firstRun) {
        engine::ManualClock clock;
        engine::Engine engine(clock);
        engine::EngineOptions options;
        options.needFonts = false;
        options.needRenderer = false;
        std::string error;
        // A failed ASSERT leaves just this lambda, which therefore has to return void; the test
        // body then goes on to the next run.
        ASSERT_TRUE(engine.Init(options, &error)) << error;
        engine::SceneManager::Register("A", [](engine::Scene&) { engine::GameObject::Create("a"); });
        engine::SceneManager::Register("B", [](engine::Scene&) { engine::GameObject::Create("b"); });
        engine.world().LoadNow("A", engine::LoadSceneMode::Single);
        // Existing() is the query used here, because Instance() may create the object whose
        // absence is being checked.
        EXPECT_EQ(Lonely::Existing(), nullptr);
        EXPECT_FALSE(Lonely::applicationIsQuitting());
        EXPECT_EQ(SceneStackManager::Instance().Depth(), 0u);
        // The first run goes on to leave traces: a destroyed singleton, a raised quitting flag and
        // one scene on the stack. The second run stops here, having checked that none of them is
        // visible.
        if (!firstRun) return;
        engine::GameObject::Create("placed")->AddComponent<Lonely>();
        ASSERT_NE(Lonely::Instance(), nullptr);
        SceneStackManager::Instance().LoadScene("A", "B");
        // The manual clock moves only when told to, so it is advanced by one 60 Hz step before the
        // frame.
        clock.Advance(1.0 / 60.0);
        engine.RunFrame();   // B replaces A: the instance dies, the app counts as quitting
        EXPECT_TRUE(Lonely::applicationIsQuitting());
        EXPECT_EQ(SceneStackManager::Instance().Depth(), 1u);
    };
    run(true);
    run(false);
}

using NavigationTest = CoreTest;

TEST_F(NavigationTest, SceneStackGoesBackAndSaysWhenEmpty) {
    auto& stack = SceneStackManager::Instance();
    EXPECT_EQ(stack.Depth(), 0u) << "each run starts with an empty stack";
    // The capture is emptied so that the line looked for below can come only from the LoadPrevious
    // call.
    engine::Log::ClearCapture();
    stack.LoadPrevious();
    Frames(1);
    EXPECT_TRUE(LogHas("Last scene"));
    EXPECT_EQ(engine::SceneManager::ActiveSceneName(), "1_Title");

    // The first name goes onto the stack as the scene to return to; the second is the scene to
    // load.
    stack.LoadScene("1_Title", "2_Camera");
    Frames(1);
    EXPECT_EQ(engine::SceneManager::ActiveSceneName(), "2_Camera");
    // The back-key handler goes back through the stack.
    BackKeyHandler::Instance();
    // The handler had to exist before the key press. Two frames follow, leaving room for it to see
    // the key and for the scene change it asks for.
    engine.BackKey();
    Frames(2);
    EXPECT_EQ(engine::SceneManager::ActiveSceneName(), "1_Title");
    EXPECT_EQ(stack.Depth(), 0u);
}

// Shows the notice on the back key while it is hidden, as a screen does.
class ShowsNotice : public engine::Component {
public:
    engine::GameObject* notice = nullptr;
protected:
    void OnUpdate() override {
        // A press while the notice is showing is left to AndroidExit, so this component does not
        // interfere with the second press.
        if (engine::Input::GetBackKeyDown() && !notice->activeSelf()) notice->SetActive(true);
    }
};

class AndroidExitTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        notice = engine::GameObject::Create("backKeyPopup");
        // The notice is hidden before AndroidExit is added, so the setup does not start with the
        // notice on screen.
        notice->SetActive(false);
        notice->AddComponent<AndroidExit>();
        // OnUpdate uses notice without a null check, so the pointer is set before the first frame
        // runs.
        engine::GameObject::Create("screen")->AddComponent<ShowsNotice>()->notice = notice;
        Frames(1);
    }
    void Back() {
        engine.BackKey();
        Frames(1);
    }
    engine::GameObject* notice = nullptr;
};

TEST_F(AndroidExitTest, SecondPressWithinTwoSecondsEndsTheApp) {
    // The press that shows the notice does not count.
    Back();
    ASSERT_TRUE(notice->activeSelf());
    Frames(1);
    EXPECT_FALSE(engine::Application::quitRequested());
    // With the two frames already run this makes about 102 of 1/60 s each, below the 120 that fill
    // two seconds.
    Frames(100);  // 1.7 s
    EXPECT_TRUE(notice->activeSelf());
    Back();
    EXPECT_TRUE(engine::Application::quitRequested());
    EXPECT_TRUE(LogHas("ccc"));
}

TEST_F(AndroidExitTest, NoticeHidesAfterTwoSecondsAndALaterPressDoesNothing) {
    Back();
    // 121 frames are about 2.02 s, just past the limit.
    Frames(121);
    EXPECT_FALSE(notice->activeSelf());
    // After it hid itself a press only shows it again, with a fresh two seconds.
    Back();
    EXPECT_FALSE(engine::Application::quitRequested());
    EXPECT_TRUE(notice->activeSelf());
    // One second is half of the new period. A countdown carried over from the first showing would
    // have hidden the notice by now.
    Frames(60);
    EXPECT_TRUE(notice->activeSelf());
}

}  // namespace
}  // namespace quillet::testing
