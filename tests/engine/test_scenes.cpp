// Immediate and background scene loads, objects that survive them, and resources.
#include <string>
#include <vector>

#include "EngineFixture.h"

namespace engine::testing {
namespace {

// Marker adds its tag to this list when it is destroyed, which shows what a scene load tore down
// and in which order. Every test starts with scene A loaded and B registered, each holding one
// marked object. The tests then request loads, step frames and look at the active scene, the
// loaded scenes and the objects left.
std::vector<std::string> g_destroyed;

class Marker : public Component {
public:
    std::string tag;
protected:
    void OnDestroyed() override { g_destroyed.push_back(tag); }
};

class SceneTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        g_destroyed.clear();
        for (const char* name : {"A", "B"}) {
            // The lambda runs long after this loop, so it captures the name pointer by value; the
            // pointer refers to a string literal and stays valid.
            SceneManager::Register(
                name, [name](Scene&) { GameObject::Create(std::string("obj") + name)->AddComponent<Marker>()->tag = name; },
                4);
        }
        engine.world().LoadNow("A", LoadSceneMode::Single);
    }
};

TEST_F(SceneTest, BackgroundLoadHoldsAtNinetyPercentUntilAllowed) {
    auto load = SceneManager::LoadSceneAsync("B");
    ASSERT_TRUE(load);
    // Set before any frame runs, or the load could switch scenes as soon as it was ready.
    load->allowSceneActivation = false;
    std::vector<float> progress;
    for (int i = 0; i < 8; ++i) {
        Frames(1);
        progress.push_back(load->progress());
    }
    // Four equal steps share the first 90 percent: 0.9 / 4 = 0.225 a frame, so the fourth frame
    // reaches 0.9 and the other four stay there.
    EXPECT_FLOAT_EQ(progress[0], 0.225f);
    EXPECT_FLOAT_EQ(progress[3], 0.9f);
    EXPECT_FLOAT_EQ(progress.back(), 0.9f);
    EXPECT_FALSE(load->isDone());
    EXPECT_EQ(SceneManager::ActiveSceneName(), "A");

    load->allowSceneActivation = true;
    Frames(1);
    EXPECT_TRUE(load->isDone());
    EXPECT_FLOAT_EQ(load->progress(), 1.f);
    EXPECT_EQ(SceneManager::ActiveSceneName(), "B");
}

TEST_F(SceneTest, LoadReplacesEveryLoadedSceneButKeepsSurvivors) {
    auto* survivor = GameObject::Create("survivor");
    survivor->AddComponent<Marker>()->tag = "survivor";
    GameObject::DontDestroyOnLoad(survivor);
    engine.world().LoadNow("B", LoadSceneMode::Additive);
    ASSERT_EQ(SceneManager::LoadedScenes().size(), 2u);

    // B is already loaded as an addition; loading it again replaces that copy as well as A, so
    // both tags are expected.
    auto load = SceneManager::LoadSceneAsync("B");
    Frames(6);
    ASSERT_TRUE(load->isDone());
    EXPECT_EQ(SceneManager::LoadedScenes().size(), 1u);
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"A", "B"}));
    Ref<GameObject> kept = survivor;
    EXPECT_TRUE(kept);
    EXPECT_TRUE(survivor->activeInHierarchy());
}

// Attached to no object, so that the search has a kind it cannot find.
class Other : public Component {};

TEST_F(SceneTest, TheFirstComponentOfAKindSkipsObjectsOnTheirWayOut) {
    EXPECT_EQ(engine.world().FindFirstComponent<Other>(), nullptr);
    EXPECT_EQ(engine.world().FindFirstComponent<Marker>()->tag, "A");
    // The scene's own object is marked for destruction: a later one, deeper down, is found.
    GameObject* first = SceneManager::ActiveScene()->rootObjects().front().get();
    // Carries no Marker itself, which forces the search to go down into its child.
    GameObject* holder = GameObject::Create("holder");
    GameObject::Create("inner", holder)->AddComponent<Marker>()->tag = "inner";
    GameObject::Destroy(first);
    EXPECT_EQ(engine.world().FindFirstComponent<Marker>()->tag, "inner");
    Frames(1);
    EXPECT_EQ(engine.world().FindFirstComponent<Marker>()->tag, "inner");
}

TEST_F(SceneTest, ImmediateLoadSwitchesAtEndOfFrameAndUnknownNameIsRefused) {
    // True means the request was accepted; the switch comes with the next frame.
    EXPECT_TRUE(SceneManager::LoadScene("B"));
    EXPECT_EQ(SceneManager::ActiveSceneName(), "A");
    Frames(1);
    EXPECT_EQ(SceneManager::ActiveSceneName(), "B");
    EXPECT_FALSE(SceneManager::LoadScene("Nowhere"));
    EXPECT_EQ(SceneManager::LoadSceneAsync("Nowhere"), nullptr);
    Frames(1);
    EXPECT_EQ(SceneManager::ActiveSceneName(), "B");
}

TEST_F(SceneTest, ResourcesAreBuiltByPathAndUnknownPathsLogAnError) {
    Resources::Register("Popup/Popup_Test", [](GameObject* parent) { return GameObject::Create("Popup_Test", parent); });
    GameObject* popup = Resources::Instantiate("Popup/Popup_Test");
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->scene(), SceneManager::ActiveScene());
    // The builder does not add this component: Instantiate attaches it to record the path.
    ASSERT_NE(popup->GetComponent<ResourceInstance>(), nullptr);
    EXPECT_EQ(popup->GetComponent<ResourceInstance>()->path, "Popup/Popup_Test");
    EXPECT_EQ(Resources::Instantiate("Popup/Missing"), nullptr);
    EXPECT_EQ(Log::AllLines().back(), "Resource not found: Popup/Missing");
}

}  // namespace
}  // namespace engine::testing
