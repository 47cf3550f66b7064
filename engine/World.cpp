#include "engine/World.h"

#include <algorithm>

#include "engine/EngineState.h"
#include "engine/Log.h"

namespace engine {

World* World::current_ = nullptr;

// --- Scene ----------------------------------------------------------------------

Scene::Scene(std::string name, bool persistent)
    : name_(std::move(name)), persistent_(persistent), root_(new GameObject(name_)) {
    root_->scene_ = this;
    root_->activeInHierarchy_ = true;
}

Scene::~Scene() = default;

// --- SceneManager ---------------------------------------------------------------

std::map<std::string, SceneManager::Registration>& SceneManager::Registry() { return CurrentState().scenes; }

void SceneManager::Register(const std::string& name, SceneBuilder builder, int loadFrames) {
    Registry()[name] = Registration{std::move(builder), std::max(1, loadFrames)};
}

bool SceneManager::IsRegistered(const std::string& name) { return Registry().count(name) > 0; }

bool SceneManager::LoadScene(const std::string& name, LoadSceneMode mode) {
    if (!IsRegistered(name)) {
        Log::Error("Scene '" + name + "' couldn't be loaded because it is not registered");
        return false;
    }
    if (World* world = World::Current()) world->RequestLoad(name, mode);
    return true;
}

std::shared_ptr<AsyncLoad> SceneManager::LoadSceneAsync(const std::string& name, LoadSceneMode mode) {
    if (!IsRegistered(name)) {
        Log::Error("Scene '" + name + "' couldn't be loaded because it is not registered");
        return nullptr;
    }
    World* world = World::Current();
    return world ? world->RequestLoadAsync(name, mode) : nullptr;
}

Scene* SceneManager::ActiveScene() {
    World* world = World::Current();
    return world ? world->activeScene() : nullptr;
}

std::string SceneManager::ActiveSceneName() {
    Scene* scene = ActiveScene();
    return scene ? scene->name() : std::string{};
}

std::vector<Scene*> SceneManager::LoadedScenes() {
    World* world = World::Current();
    return world ? world->loadedScenes() : std::vector<Scene*>{};
}

// --- World ----------------------------------------------------------------------

World::World() : persistent_(new Scene("DontDestroyOnLoad", true)) {
    current_ = this;
    tweens_.SetErrorHandler([](std::string_view message) { Log::Error("tween failed: " + std::string(message)); });
}

World::~World() {
    // Tear down in the usual order so that components see their hooks.
    for (auto& scene : scenes_) DestroyScene(scene.get());
    scenes_.clear();
    activeScene_ = nullptr;
    DestroyScene(persistent_.get());
    coroutines_.Clear();
    tweens_.KillAll();
    slots_.clear();
    if (current_ == this) current_ = nullptr;
}

std::vector<Scene*> World::loadedScenes() const {
    std::vector<Scene*> out;
    for (auto& scene : scenes_) out.push_back(scene.get());
    return out;
}

std::vector<Scene*> World::allScenes() const {
    std::vector<Scene*> out = loadedScenes();
    out.push_back(persistent_.get());
    return out;
}

void World::RequestLoad(const std::string& name, LoadSceneMode mode) {
    pendingLoads_.push_back({name, mode, nullptr});
}

std::shared_ptr<AsyncLoad> World::RequestLoadAsync(const std::string& name, LoadSceneMode mode) {
    auto load = std::make_shared<AsyncLoad>();
    load->sceneName_ = name;
    load->mode_ = mode;
    load->framesNeeded_ = SceneManager::Registry()[name].loadFrames;
    backgroundLoads_.push_back(load);
    return load;
}

void World::LoadNow(const std::string& name, LoadSceneMode mode) {
    if (busy()) {
        Log::Warning("Scene '" + name + "' loads at the end of this frame: hooks are running now");
        RequestLoad(name, mode);
        return;
    }
    LoadScene(name, mode);
}

void World::LoadScene(const std::string& name, LoadSceneMode mode) {
    auto found = SceneManager::Registry().find(name);
    if (found == SceneManager::Registry().end()) {
        Log::Error("Scene '" + name + "' couldn't be loaded because it is not registered");
        return;
    }
    if (mode == LoadSceneMode::Single) {
        for (auto& scene : scenes_) DestroyScene(scene.get());
        scenes_.clear();
        activeScene_ = nullptr;
    }
    scenes_.push_back(std::unique_ptr<Scene>(new Scene(name, false)));
    Scene* scene = scenes_.back().get();
    if (mode == LoadSceneMode::Single || !activeScene_) activeScene_ = scene;
    // Copy the builder: it may register scenes and so touch the registry.
    SceneBuilder builder = found->second.builder;
    Scene* outer = buildingScene_;
    buildingScene_ = scene;
    if (builder) builder(*scene);
    buildingScene_ = outer;
}

void World::ScheduleFirstFrame(Component* component) {
    if (component->started_ || component->inStartList_) {
        // Already started: make sure it ticks again after a re-enable.
        ScheduleUpdate(component);
        return;
    }
    component->inStartList_ = true;
    firstFrameList_.emplace_back(component);
}

void World::ScheduleUpdate(Component* component) {
    if (!component->started_ || component->updateUnused_ || component->inUpdateList_) return;
    component->inUpdateList_ = true;
    updateList_.emplace_back(component);
}

void World::OnComponentDisabled(Component* component) {
    // A deactivated object ends its sequences; its tick entry is dropped lazily.
    if (!component->owner_ || !component->owner_->activeInHierarchy()) coroutines_.StopAll(component);
}

void World::RunFirstFrames() {
    BusyScope busy(*this);
    std::vector<Ref<Component>> batch;
    batch.swap(firstFrameList_);
    for (auto& ref : batch) {
        Component* component = ref.Get();
        if (!component) continue;
        component->inStartList_ = false;
        // One that is not active now gets its first frame when it is enabled again.
        if (component->started_ || !component->isActiveAndEnabled()) continue;
        component->started_ = true;
        component->OnFirstFrame();
        ScheduleUpdate(component);
    }
}

void World::RunUpdates() {
    BusyScope busy(*this);
    const size_t count = updateList_.size();
    bool needsCompaction = false;
    for (size_t i = 0; i < count; ++i) {
        Component* component = updateList_[i].Get();
        if (!component || !component->isActiveAndEnabled()) {
            needsCompaction = true;
            continue;
        }
        component->OnUpdate();
        if (component->updateUnused_) needsCompaction = true;
    }
    if (!needsCompaction) return;
    std::erase_if(updateList_, [](const Ref<Component>& ref) {
        Component* component = ref.Get();
        if (component && component->isActiveAndEnabled() && !component->updateUnused_) return false;
        if (component) component->inUpdateList_ = false;
        return true;
    });
}

void World::TickBackgroundLoads() {
    if (backgroundLoads_.empty()) return;
    // One load at a time, in request order.
    auto& load = backgroundLoads_.front();
    if (load->progress_ < 0.9f) {
        ++load->framesLoaded_;
        load->progress_ = std::min(0.9f, 0.9f * static_cast<float>(load->framesLoaded_) /
                                             static_cast<float>(load->framesNeeded_));
        return;
    }
    if (load->allowSceneActivation) {
        pendingLoads_.push_back({load->sceneName_, load->mode_, load});
        backgroundLoads_.erase(backgroundLoads_.begin());
    }
}

void World::ScheduleDestroy(GameObject* object) { destroyQueue_.emplace_back(object); }

void World::ScheduleDestroy(Component* component) { componentDestroyQueue_.emplace_back(component); }

void World::VisitTree(GameObject* object, bool includeInactive, const std::function<void(GameObject*)>& visit) {
    if (!includeInactive && !object->activeInHierarchy()) return;
    visit(object);
    for (size_t i = 0; i < object->children().size(); ++i)
        VisitTree(object->children()[i].get(), includeInactive, visit);
}

// Teardown, in this order, over snapshots taken before any hook runs:
//   1. every object of the doomed subtrees is marked dying and inactive, so that nothing
//      made, enabled or activated from a hook from here on comes to life in them;
//   2. OnDisabled for every component that was enabled, depth first;
//   3. OnDestroyed for every component that was created;
//   4. sequences and tweens of all of them end (after the hooks, which may have started some),
//      and their weak handles read as empty;
//   5. the components are taken off their objects and the subtrees off their parents.
// Hooks may create, destroy, enable or disable anything: destruction asked for meanwhile
// is queued for the next round of the end of the frame; what a hook makes under a dying
// object is inactive and goes with it.
void World::TearDown(const std::vector<Ref<Component>>& components, const std::vector<Ref<GameObject>>& objects) {
    BusyScope busy(*this);
    std::vector<Ref<GameObject>> doomedObjects;
    std::vector<Ref<Component>> doomed;
    for (const Ref<Component>& ref : components) {
        Component* component = ref.Get();
        if (!component || component->dying_) continue;
        component->dying_ = true;
        doomed.push_back(ref);
    }
    for (const Ref<GameObject>& ref : objects) {
        GameObject* root = ref.Get();
        if (!root || root->dying_) continue;
        VisitTree(root, true, [&](GameObject* at) {
            if (at->dying_) return;
            at->dying_ = true;
            at->pendingDestroy_ = true;
            at->activeInHierarchy_ = false;
            doomedObjects.emplace_back(at);
            for (auto& component : at->components_) {
                if (component->dying_) continue;
                component->dying_ = true;
                doomed.emplace_back(component.get());
            }
        });
    }
    for (const Ref<Component>& ref : doomed) {
        Component* component = ref.Get();
        if (!component || !component->enabledCalled_) continue;
        component->enabledCalled_ = false;
        component->OnDisabled();
    }
    for (const Ref<Component>& ref : doomed) {
        Component* component = ref.Get();
        if (!component || component->destroyed_) continue;
        component->destroyed_ = true;
        if (component->created_) component->OnDestroyed();
    }
    std::vector<Component*> detached;   // on objects that stay
    for (const Ref<Component>& ref : doomed) {
        Component* component = ref.Get();
        if (!component) continue;
        coroutines_.StopAll(component);
        tweens_.KillTarget(component);
        component->EndLife();
        if (component->owner_ && !component->owner_->dying_) detached.push_back(component);
    }
    for (const Ref<GameObject>& ref : doomedObjects) {
        GameObject* object = ref.Get();
        if (!object) continue;
        tweens_.KillTarget(&object->rect_);
        tweens_.KillTarget(object);
    }
    // Handles of the objects expire last, so that the hooks above could still reach them.
    // Only the topmost doomed objects come off their parents: one asked for together with its
    // own ancestor goes with that ancestor, and reading it after the ancestor is gone would be
    // reading freed memory.
    std::vector<GameObject*> roots;
    for (const Ref<GameObject>& ref : objects)
        if (GameObject* root = ref.Get(); root && root->dying_ && !(root->parent_ && root->parent_->dying_))
            roots.push_back(root);
    std::sort(roots.begin(), roots.end());
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    for (const Ref<GameObject>& ref : doomedObjects)
        if (GameObject* object = ref.Get()) object->EndLife();
    for (Component* component : detached)
        std::erase_if(component->owner_->components_, [&](const auto& c) { return c.get() == component; });
    for (GameObject* root : roots) {
        GameObject* parent = root->parent_;
        if (!parent) continue;  // a scene's own root belongs to the scene
        auto& siblings = parent->children_;
        auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& c) { return c.get() == root; });
        if (it != siblings.end()) {
            std::unique_ptr<GameObject> gone = std::move(*it);
            siblings.erase(it);
        }
    }
}

void World::DestroyScene(Scene* scene) {
    GameObject* root = scene->root();
    // New objects made by the hooks of the dying scene land under its root: they must not
    // come to life, or a hook that makes an object in its destroy hook would never end.
    root->activeInHierarchy_ = false;
    while (!root->children_.empty()) {
        std::vector<Ref<GameObject>> roots;
        for (auto& child : root->children_) roots.emplace_back(child.get());
        TearDown({}, roots);
    }
}

void World::EndFrame() {
    // Destroying can run OnDestroyed hooks that destroy more: loop until quiet.
    while (!destroyQueue_.empty() || !componentDestroyQueue_.empty()) {
        std::vector<Ref<Component>> components;
        components.swap(componentDestroyQueue_);
        std::vector<Ref<GameObject>> objects;
        objects.swap(destroyQueue_);
        TearDown(components, objects);
    }
    // Scene switches requested this frame, in order.
    std::vector<PendingLoad> loads;
    loads.swap(pendingLoads_);
    for (auto& load : loads) {
        LoadScene(load.name, load.mode);
        if (load.async) {
            load.async->progress_ = 1.f;
            load.async->isDone_ = true;
        }
    }
}

std::vector<Ref<Component>> World::SnapshotComponents() const {
    std::vector<Ref<Component>> targets;
    ForEachObject([&](GameObject* object) {
        for (auto& component : object->components())
            if (!component->dying_) targets.emplace_back(component.get());
    });
    return targets;
}

void World::BroadcastFocus(bool hasFocus) {
    BusyScope busy(*this);
    for (auto& ref : SnapshotComponents())
        if (Component* component = ref.Get()) component->OnFocus(hasFocus);
}

void World::BroadcastPause(bool paused) {
    BusyScope busy(*this);
    for (auto& ref : SnapshotComponents())
        if (Component* component = ref.Get()) component->OnPause(paused);
}

}  // namespace engine
