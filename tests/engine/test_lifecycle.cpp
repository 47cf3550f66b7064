// Hook order, deferred destruction and tree edits during updates.
#include <string>
#include <vector>

#include "EngineFixture.h"

namespace engine::testing {
namespace {

// Recorder components append "tag:hook" strings to this one list, and the tests compare it as a
// whole, so a missing, extra or misplaced hook fails alike. The list outlives a single test, which
// is why LifecycleTest empties it during set-up; tests empty it again between steps to compare one
// step at a time. TreeEditor adds its own entry to show where its edits fall among the hooks.
std::vector<std::string> g_events;

class Recorder : public Component {
public:
    explicit Recorder(std::string name = "r") : tag(std::move(name)) {}
    std::string tag;
protected:
    void OnCreated() override { g_events.push_back(tag + ":created"); }
    void OnEnabled() override { g_events.push_back(tag + ":enabled"); }
    void OnFirstFrame() override { g_events.push_back(tag + ":first"); }
    void OnUpdate() override { g_events.push_back(tag + ":update"); }
    void OnDisabled() override { g_events.push_back(tag + ":disabled"); }
    void OnDestroyed() override { g_events.push_back(tag + ":destroyed"); }
};

// Adds a child with a recorder and destroys a sibling from inside its own update.
class TreeEditor : public Component {
public:
    GameObject* victim = nullptr;
    // Limits the edit to one update; otherwise each further frame would spawn another child and
    // destroy the victim pointer again.
    bool done = false;
protected:
    void OnUpdate() override {
        if (done) return;
        done = true;
        auto* child = GameObject::Create("spawned", gameObject());
        child->AddComponent<Recorder>("spawned");
        GameObject::Destroy(victim);
        // Separates what runs inside the calls above (the child's creation hooks) from what waits
        // until later (the victim's destruction).
        g_events.push_back("edited");
    }
};

class LifecycleTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        g_events.clear();
        root = LoadEmptyScene();
    }
    GameObject* root = nullptr;
};

TEST_F(LifecycleTest, HooksRunInDocumentedOrder) {
    auto* object = GameObject::Create("a", root);
    object->AddComponent<Recorder>();
    // No frame has run yet: both hooks are called while the component is being added.
    EXPECT_EQ(g_events, (std::vector<std::string>{"r:created", "r:enabled"}));
    Frames(2);
    EXPECT_EQ(g_events, (std::vector<std::string>{"r:created", "r:enabled", "r:first", "r:update", "r:update"}));

    g_events.clear();
    object->SetActive(false);
    Frames(1);
    object->SetActive(true);
    Frames(1);
    // Re-enabling does not run the first-frame hook again.
    EXPECT_EQ(g_events, (std::vector<std::string>{"r:disabled", "r:enabled", "r:update"}));

    g_events.clear();
    // The Ref turns false once the object is gone, which a raw pointer could not tell.
    Ref<GameObject> ref = object;
    GameObject::Destroy(object);
    EXPECT_TRUE(ref) << "destruction waits for the end of the frame";
    Frames(1);
    EXPECT_FALSE(ref);
    // The object is still updated in the frame that ends with its destruction.
    EXPECT_EQ(g_events, (std::vector<std::string>{"r:update", "r:disabled", "r:destroyed"}));
}

TEST_F(LifecycleTest, InactiveObjectDefersCreationUntilActivated) {
    auto* parent = GameObject::Create("parent", root);
    parent->SetActive(false);
    auto* child = GameObject::Create("child", parent);
    child->AddComponent<Recorder>();
    Frames(1);
    // The child is active itself, but its inactive parent holds back even the created hook.
    EXPECT_TRUE(g_events.empty());
    parent->SetActive(true);
    Frames(1);
    EXPECT_EQ(g_events, (std::vector<std::string>{"r:created", "r:enabled", "r:first", "r:update"}));
}

TEST_F(LifecycleTest, DisabledComponentIsNotTickedButObjectStays) {
    auto* object = GameObject::Create("a", root);
    auto* recorder = object->AddComponent<Recorder>();
    Frames(1);
    g_events.clear();
    // Switches off the component only. The two frames that follow leave no update entry, and
    // enabling it again repeats neither the created nor the first-frame hook.
    recorder->setEnabled(false);
    Frames(2);
    recorder->setEnabled(true);
    Frames(1);
    EXPECT_EQ(g_events, (std::vector<std::string>{"r:disabled", "r:enabled", "r:update"}));
}

TEST_F(LifecycleTest, TreeEditsDuringUpdateAreSafeAndDeferred) {
    // Made before the editor, so its update comes ahead of the edit in the expected list.
    auto* victim = GameObject::Create("victim", root);
    victim->AddComponent<Recorder>("victim");
    auto* editor = GameObject::Create("editor", root)->AddComponent<TreeEditor>();
    editor->victim = victim;
    Frames(1);
    // The victim still ticks in this frame (it is destroyed at its end); the spawned one starts next frame.
    EXPECT_EQ(g_events, (std::vector<std::string>{"victim:created", "victim:enabled", "victim:first",
                                                  "victim:update", "spawned:created", "spawned:enabled", "edited",
                                                  "victim:disabled", "victim:destroyed"}));
    g_events.clear();
    Frames(1);
    EXPECT_EQ(g_events, (std::vector<std::string>{"spawned:first", "spawned:update"}));
    EXPECT_EQ(root->FindChild("victim"), nullptr);
}

TEST_F(LifecycleTest, DestroyingParentDestroysChildrenWithHooks) {
    auto* parent = GameObject::Create("parent", root);
    parent->AddComponent<Recorder>("p");
    GameObject::Create("child", parent)->AddComponent<Recorder>("c");
    Frames(1);
    g_events.clear();
    GameObject::Destroy(parent);
    Frames(1);
    // Teardown takes two passes over the subtree, parent before child in each: everything is
    // disabled before anything is destroyed. An OnDestroyed hook here therefore runs when the
    // whole subtree is already disabled.
    EXPECT_EQ(g_events, (std::vector<std::string>{"p:update", "c:update", "p:disabled", "c:disabled", "p:destroyed",
                                                  "c:destroyed"}));
}

}  // namespace
}  // namespace engine::testing
