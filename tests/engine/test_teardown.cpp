// Tree edits from inside every lifecycle hook, during updates and during teardown: no hook
// sees a freed object, and every component still sees its hooks in the documented order.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "EngineFixture.h"

namespace engine::testing {
namespace {

// Every broken hook order, e.g. "probe 3: OnUpdate while Disabled".
std::vector<std::string> g_violations;

enum class Hook { Created, Enabled, FirstFrame, Update, Disabled, Destroyed };

const char* HookName(Hook hook) {
    switch (hook) {
        case Hook::Created: return "Created";
        case Hook::Enabled: return "Enabled";
        case Hook::FirstFrame: return "FirstFrame";
        case Hook::Update: return "Update";
        case Hook::Disabled: return "Disabled";
        case Hook::Destroyed: return "Destroyed";
    }
    return "?";
}

// Checks the documented order on itself: created, enabled, first frame, updates, disabled
// (and enabled again), destroyed last; updates only while enabled, nothing after destruction.
class Probe : public Component {
public:
    std::function<void(Probe&, Hook)> onHook;   // the edit a test makes from inside a hook
    ~Probe() override {
        if (phase_ == Phase::Enabled) Violation("freed while enabled");
    }
    std::string TypeName() const override { return "Probe"; }

protected:
    void OnCreated() override { Enter(Hook::Created, phase_ == Phase::None, Phase::Created); }
    void OnEnabled() override {
        Enter(Hook::Enabled, phase_ == Phase::Created || phase_ == Phase::Disabled, Phase::Enabled);
    }
    void OnFirstFrame() override {
        Enter(Hook::FirstFrame, phase_ == Phase::Enabled && !started_, Phase::Enabled);
        started_ = true;
    }
    void OnUpdate() override { Enter(Hook::Update, phase_ == Phase::Enabled && started_, Phase::Enabled); }
    void OnDisabled() override { Enter(Hook::Disabled, phase_ == Phase::Enabled, Phase::Disabled); }
    void OnDestroyed() override {
        Enter(Hook::Destroyed, phase_ == Phase::Created || phase_ == Phase::Disabled, Phase::Destroyed);
    }

private:
    enum class Phase { None, Created, Enabled, Disabled, Destroyed };
    void Enter(Hook hook, bool allowed, Phase next) {
        if (!allowed) Violation(std::string("On") + HookName(hook) + " out of order");
        phase_ = next;
        if (onHook) onHook(*this, hook);
    }
    void Violation(const std::string& what) { g_violations.push_back(name() + ": " + what); }
    Phase phase_ = Phase::None;
    bool started_ = false;
};

// What an edit does, relative to the object whose hook runs it.
enum class Edit {
    CreateRoot,          // a new root object with a probe
    CreateChild,         // a child of its own object, with a probe
    AddComponent,        // another probe on its own object
    DestroyOwnObject,
    DestroyItself,       // the component only
    DestroyParent,
    DestroySibling,
    DisableBuddy,        // the other probe on its object
    EnableBuddy,
    DeactivateOwnObject,
    ActivateOwnObject,
    DeactivateParent,
    MoveUnderSibling,
    MoveUnderOwnChild,   // refused
    DestroyTwice,        // the second is refused
    StartSequence,
    LoadScene,
};

const char* EditName(Edit edit) {
    switch (edit) {
        case Edit::CreateRoot: return "CreateRoot";
        case Edit::CreateChild: return "CreateChild";
        case Edit::AddComponent: return "AddComponent";
        case Edit::DestroyOwnObject: return "DestroyOwnObject";
        case Edit::DestroyItself: return "DestroyItself";
        case Edit::DestroyParent: return "DestroyParent";
        case Edit::DestroySibling: return "DestroySibling";
        case Edit::DisableBuddy: return "DisableBuddy";
        case Edit::EnableBuddy: return "EnableBuddy";
        case Edit::DeactivateOwnObject: return "DeactivateOwnObject";
        case Edit::ActivateOwnObject: return "ActivateOwnObject";
        case Edit::DeactivateParent: return "DeactivateParent";
        case Edit::MoveUnderSibling: return "MoveUnderSibling";
        case Edit::MoveUnderOwnChild: return "MoveUnderOwnChild";
        case Edit::DestroyTwice: return "DestroyTwice";
        case Edit::StartSequence: return "StartSequence";
        case Edit::LoadScene: return "LoadScene";
    }
    return "?";
}

constexpr Edit kEdits[] = {Edit::CreateRoot,      Edit::CreateChild,       Edit::AddComponent,
                           Edit::DestroyOwnObject, Edit::DestroyItself,    Edit::DestroyParent,
                           Edit::DestroySibling,  Edit::DisableBuddy,      Edit::EnableBuddy,
                           Edit::DeactivateOwnObject, Edit::ActivateOwnObject, Edit::DeactivateParent,
                           Edit::MoveUnderSibling, Edit::MoveUnderOwnChild, Edit::DestroyTwice,
                           Edit::StartSequence,   Edit::LoadScene};
constexpr Hook kHooks[] = {Hook::Created, Hook::Enabled, Hook::FirstFrame, Hook::Update, Hook::Disabled,
                           Hook::Destroyed};

Task Forever() {
    while (true) co_await NextFrame();
}

void Apply(Edit edit, Probe& probe) {
    GameObject* self = probe.gameObject();
    GameObject* parent = self->parent();
    auto sibling = [&]() -> GameObject* {
        if (!parent) return nullptr;
        for (auto& child : parent->children())
            if (child.get() != self && !child->pendingDestroy()) return child.get();
        return nullptr;
    };
    auto buddy = [&]() -> Probe* {
        for (auto& component : self->components())
            if (auto* other = dynamic_cast<Probe*>(component.get()); other && other != &probe) return other;
        return nullptr;
    };
    switch (edit) {
        case Edit::CreateRoot: GameObject::Create("made")->AddComponent<Probe>(); break;
        case Edit::CreateChild: GameObject::Create("child", self)->AddComponent<Probe>(); break;
        case Edit::AddComponent: self->AddComponent<Probe>(); break;
        case Edit::DestroyOwnObject: GameObject::Destroy(self); break;
        case Edit::DestroyItself: GameObject::DestroyComponent(&probe); break;
        case Edit::DestroyParent: GameObject::Destroy(parent); break;
        case Edit::DestroySibling: GameObject::Destroy(sibling()); break;
        case Edit::DisableBuddy:
            if (Probe* other = buddy()) other->setEnabled(false);
            break;
        case Edit::EnableBuddy:
            if (Probe* other = buddy()) other->setEnabled(true);
            break;
        case Edit::DeactivateOwnObject: self->SetActive(false); break;
        case Edit::ActivateOwnObject: self->SetActive(true); break;
        case Edit::DeactivateParent:
            if (parent) parent->SetActive(false);
            break;
        case Edit::MoveUnderSibling:
            if (GameObject* other = sibling()) self->SetParent(other);
            break;
        case Edit::MoveUnderOwnChild: {
            GameObject* child = GameObject::Create("below", self);
            self->SetParent(child);
            break;
        }
        case Edit::DestroyTwice:
            GameObject::Destroy(self);
            GameObject::Destroy(self);
            break;
        case Edit::StartSequence: probe.StartCoroutine(Forever(), "forever"); break;
        case Edit::LoadScene: World::Current()->LoadNow("Other", LoadSceneMode::Single); break;
    }
}

class TeardownTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        g_violations.clear();
        SceneManager::Register("Other", [](Scene&) { GameObject::Create("other")->AddComponent<Probe>(); });
    }
    void TearDown() override { g_violations.clear(); }

    // parent/{editor (probe + buddy probe) / editor's child, sibling / sibling's child}
    struct Fixture {
        Ref<GameObject> parent;
        Ref<GameObject> editor;
        Ref<Probe> probe;
    };
    Fixture Build(Hook hook, Edit edit) {
        GameObject* root = LoadEmptyScene();
        Fixture fixture;
        GameObject* parent = GameObject::Create("parent", root);
        parent->AddComponent<Probe>();
        GameObject* sibling = GameObject::Create("sibling", parent);
        sibling->AddComponent<Probe>();
        GameObject::Create("sibling-child", sibling)->AddComponent<Probe>();
        GameObject* editor = GameObject::Create("editor", parent);
        GameObject::Create("editor-child", editor)->AddComponent<Probe>();
        editor->AddComponent<Probe>();   // the buddy, added before the editing probe
        // Added inactive so that the edit is in place before the creation hook runs.
        editor->SetActive(false);
        Probe* probe = editor->AddComponent<Probe>();
        bool done = false;
        probe->onHook = [hook, edit, done](Probe& self, Hook now) mutable {
            if (now != hook || done) return;
            done = true;
            Apply(edit, self);
        };
        editor->SetActive(true);
        fixture.parent = parent;
        fixture.editor = editor;
        fixture.probe = probe;
        return fixture;
    }
};

// Every edit from every hook, with each way the editing component can end.
TEST_F(TeardownTest, EditsFromEveryHookAreSafeWhateverEndsTheComponent) {
    enum class Ending { DestroyObject, DestroyComponent, DestroyParent, LoadScene, Deactivate };
    const std::pair<Ending, const char*> endings[] = {{Ending::DestroyObject, "DestroyObject"},
                                                      {Ending::DestroyComponent, "DestroyComponent"},
                                                      {Ending::DestroyParent, "DestroyParent"},
                                                      {Ending::LoadScene, "LoadScene"},
                                                      {Ending::Deactivate, "Deactivate"}};
    for (Hook hook : kHooks) {
        for (Edit edit : kEdits) {
            for (auto [ending, endingName] : endings) {
                SCOPED_TRACE(std::string("hook ") + HookName(hook) + ", edit " + EditName(edit) + ", ending " +
                             endingName);
                g_violations.clear();
                Fixture fixture = Build(hook, edit);
                Frames(2);
                switch (ending) {
                    case Ending::DestroyObject: GameObject::Destroy(fixture.editor.Get()); break;
                    case Ending::DestroyComponent: GameObject::DestroyComponent(fixture.probe.Get()); break;
                    case Ending::DestroyParent: GameObject::Destroy(fixture.parent.Get()); break;
                    case Ending::LoadScene: SceneManager::LoadScene("Other"); break;
                    case Ending::Deactivate:
                        if (fixture.editor) fixture.editor->SetActive(false);
                        break;
                }
                Frames(2);
                if (ending != Ending::Deactivate) EXPECT_FALSE(fixture.probe) << "the component is gone";
                // A fresh scene tears the rest down: its hooks must hold too.
                SceneManager::LoadScene("Other");
                Frames(1);
                EXPECT_EQ(g_violations, std::vector<std::string>{});
                EXPECT_EQ(engine.world().coroutines().Count(), 0u) << "no sequence outlives its owner";
            }
        }
    }
}

// An object and its own descendant asked for in one frame, ancestor first: the descendant goes
// with its ancestor and is not taken off a parent that is already gone.
TEST_F(TeardownTest, AnObjectAndItsDescendantDestroyedInOneFrame) {
    GameObject* root = LoadEmptyScene();
    GameObject* parent = GameObject::Create("parent", root);
    GameObject* child = GameObject::Create("child", parent);
    GameObject* grandchild = GameObject::Create("grandchild", child);
    Ref<GameObject> parentLink(parent), grandchildLink(grandchild);
    GameObject::Destroy(parent);
    GameObject::Destroy(grandchild);
    Frames(1);
    EXPECT_FALSE(parentLink);
    EXPECT_FALSE(grandchildLink);
    EXPECT_TRUE(root->children().empty());
}

TEST_F(TeardownTest, RefusedEditsSayWhyAndChangeNothing) {
    GameObject* root = LoadEmptyScene();
    GameObject* parent = GameObject::Create("parent", root);
    GameObject* child = GameObject::Create("child", parent);
    Log::ClearCapture();

    parent->SetParent(child);
    EXPECT_EQ(child->parent(), parent);
    EXPECT_EQ(parent->parent(), root);
    parent->SetParent(parent);
    EXPECT_EQ(parent->parent(), root);

    GameObject::Destroy(child);
    GameObject::Destroy(child);
    GameObject::Destroy(SceneManager::ActiveScene()->root());   // the scene's own hidden root
    Frames(1);
    EXPECT_EQ(parent->FindChild("child"), nullptr);
    ASSERT_EQ(SceneManager::ActiveScene()->rootObjects().size(), 1u);

    const auto& lines = Log::AllLines();
    const auto has = [&](const std::string& text) {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(has("SetParent refused: parent cannot go under its own child child"));
    EXPECT_TRUE(has("SetParent refused: parent cannot go under itself"));
    EXPECT_TRUE(has("Destroy refused: child (GameObject) is already being destroyed"));
    EXPECT_TRUE(has("Destroy refused: Test is a scene's root"));
}

// Hooks that edit the tree at random, over a few thousand frames, seeded. The seed is printed on
// failure; QUILLET_TEARDOWN_SEED replays one.
TEST_F(TeardownTest, RandomEditsOverManyFramesKeepTheHookOrder) {
    const char* given = std::getenv("QUILLET_TEARDOWN_SEED");
    const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device{}();
    // Also on stderr at once: a sanitizer stops the process before a failed expectation prints.
    std::fprintf(stderr, "teardown edits: seed %u\n", seed);
    SCOPED_TRACE("seed " + std::to_string(seed) + " (replay with QUILLET_TEARDOWN_SEED=" + std::to_string(seed) + ")");
    std::mt19937 random(seed);
    GameObject* root = LoadEmptyScene("Chaos");
    SceneManager::Register("Chaos", [](Scene&) { GameObject::Create("root"); });
    int population = 0;
    std::function<void(Probe&)> arm;
    // Each hook edits with a small chance; creation stops at a population cap so that hooks
    // that create from destroy hooks still come to an end.
    auto chaos = [&](Probe& probe, Hook) {
        if (std::uniform_int_distribution<int>(0, 9)(random) != 0) return;
        const Edit edit = kEdits[std::uniform_int_distribution<size_t>(0, std::size(kEdits) - 1)(random)];
        const bool creates = edit == Edit::CreateRoot || edit == Edit::CreateChild || edit == Edit::AddComponent ||
                             edit == Edit::MoveUnderOwnChild;
        if (creates && population > 300) return;
        if (edit == Edit::LoadScene && std::uniform_int_distribution<int>(0, 19)(random) != 0) return;
        Apply(edit, probe);
    };
    arm = [&](Probe& probe) { probe.onHook = chaos; };
    // The hooks reach this body's locals: disarm them all before those go, whichever way the
    // body ends, or the engine's own teardown after the test would run them.
    struct Disarm {
        Engine& engine;
        ~Disarm() {
            engine.world().ForEachObject([](GameObject* object) {
                for (auto& component : object->components())
                    if (auto* probe = dynamic_cast<Probe*>(component.get())) probe->onHook = nullptr;
            });
        }
    } disarm{engine};
    (void)root;
    for (int frame = 0; frame < 3000; ++frame) {
        // Arm whatever the edits made, and keep the tree populated.
        population = 0;
        std::vector<Probe*> unarmed;
        engine.world().ForEachObject([&](GameObject* object) {
            for (auto& component : object->components())
                if (auto* probe = dynamic_cast<Probe*>(component.get())) {
                    ++population;
                    if (!probe->onHook) unarmed.push_back(probe);
                }
        });
        for (Probe* probe : unarmed) arm(*probe);
        if (population < 80) {
            GameObject* parent = GameObject::Create("seed");
            for (int i = 0; i < 4; ++i) {
                parent = GameObject::Create("node", parent);
                arm(*parent->AddComponent<Probe>());
            }
        }
        // Now and then the test itself deactivates, reactivates or destroys something.
        std::vector<GameObject*> objects;
        engine.world().ForEachObject([&](GameObject* object) {
            if (object->parent() && !object->pendingDestroy()) objects.push_back(object);
        });
        if (!objects.empty() && std::uniform_int_distribution<int>(0, 3)(random) == 0) {
            GameObject* pick = objects[std::uniform_int_distribution<size_t>(0, objects.size() - 1)(random)];
            switch (std::uniform_int_distribution<int>(0, 2)(random)) {
                case 0: pick->SetActive(!pick->activeSelf()); break;
                case 1: GameObject::Destroy(pick); break;
                default: break;
            }
        }
        Frames(1);
        if (std::getenv("QUILLET_TEARDOWN_TRACE")) std::fprintf(stderr, "frame %d population %d\n", frame, population);
        ASSERT_EQ(g_violations, std::vector<std::string>{}) << "frame " << frame;
    }
}

}  // namespace
}  // namespace engine::testing
