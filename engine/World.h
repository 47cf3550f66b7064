#pragma once
// The world: loaded scenes, the objects that survive scene loads, and the lists
// that drive the component hooks, sequences and tweens each frame.
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/Coroutine.h"
#include "engine/Object.h"
#include "engine/Scene.h"
#include "engine/tween/Tween.h"

namespace engine {

class World {
public:
    World();
    ~World();
    static World* Current() { return current_; }

    // --- scenes ---
    Scene* activeScene() const { return activeScene_; }
    // Where new root objects go: the scene being built, else the active one.
    Scene* sceneForNewObjects() const { return buildingScene_ ? buildingScene_ : activeScene_; }
    Scene* persistentScene() const { return persistent_.get(); }
    std::vector<Scene*> loadedScenes() const;
    // Persistent scene last: drawn on top, input first.
    std::vector<Scene*> allScenes() const;
    void RequestLoad(const std::string& name, LoadSceneMode mode);
    std::shared_ptr<AsyncLoad> RequestLoadAsync(const std::string& name, LoadSceneMode mode);
    // Builds a scene now (start-up and tests). Asked for while hooks are running (a frame, a
    // teardown), it waits for the end of the frame instead, with a log line: the scene it would
    // replace may be the one whose hook is asking.
    void LoadNow(const std::string& name, LoadSceneMode mode);

    // --- frame steps, in frame order ---
    void RunFirstFrames();
    void RunUpdates();
    void TickSequences(WaitPhase phase) { coroutines_.Tick(phase); }
    void TickTweens(float scaledDelta, float unscaledDelta) { tweens_.Update(scaledDelta, unscaledDelta); }
    void TickBackgroundLoads();
    // Destroys what was marked and carries out scene switches.
    void EndFrame();

    CoroutineRunner& coroutines() { return coroutines_; }
    TweenManager& tweens() { return tweens_; }

    // Every live object, depth first, all scenes.
    template <class F> void ForEachObject(F&& visit, bool includeInactive = true) const;
    // The first component T on an object not marked for destruction, in that order; else null.
    template <class T> T* FindFirstComponent() const;
    // Sends focus / pause to every live component.
    void BroadcastFocus(bool hasFocus);
    void BroadcastPause(bool paused);

    // --- state of the layers above (the app's singletons, its scene stack) ---
    // One T per world, made on first use and destroyed with the world after its scenes, so
    // that every run starts clean. T needs a default constructor the world may call.
    template <class T> T& Slot();

    // --- used by GameObject and Component ---
    void ScheduleFirstFrame(Component* component);
    void ScheduleUpdate(Component* component);
    void ScheduleDestroy(GameObject* object);
    void ScheduleDestroy(Component* component);
    void OnComponentDisabled(Component* component);
    // True while hooks run that must not see the tree torn down under them.
    bool busy() const { return busy_ > 0; }
    // Marks a stretch of hook calls (see busy()); a null world is allowed.
    class HookScope {
    public:
        explicit HookScope(World* world) : world_(world) {
            if (world_) ++world_->busy_;
        }
        ~HookScope() {
            if (world_) --world_->busy_;
        }
        HookScope(const HookScope&) = delete;
        HookScope& operator=(const HookScope&) = delete;
    private:
        World* world_;
    };

private:
    struct BusyScope : HookScope {
        explicit BusyScope(World& world) : HookScope(&world) {}
    };
    void LoadScene(const std::string& name, LoadSceneMode mode);
    void DestroyScene(Scene* scene);
    // The one way components and objects leave the world (see World.cpp for the order).
    void TearDown(const std::vector<Ref<Component>>& components, const std::vector<Ref<GameObject>>& objects);
    static void VisitTree(GameObject* object, bool includeInactive, const std::function<void(GameObject*)>& visit);
    // Every live component, as weak handles: hooks run over it may change the tree.
    std::vector<Ref<Component>> SnapshotComponents() const;

    static World* current_;
    std::unique_ptr<Scene> persistent_;
    std::vector<std::unique_ptr<Scene>> scenes_;
    Scene* activeScene_ = nullptr;
    Scene* buildingScene_ = nullptr;
    std::vector<Ref<Component>> firstFrameList_;
    std::vector<Ref<Component>> updateList_;
    std::vector<Ref<GameObject>> destroyQueue_;
    std::vector<Ref<Component>> componentDestroyQueue_;
    struct PendingLoad {
        std::string name;
        LoadSceneMode mode;
        std::shared_ptr<AsyncLoad> async;
    };
    std::vector<PendingLoad> pendingLoads_;
    std::vector<std::shared_ptr<AsyncLoad>> backgroundLoads_;
    CoroutineRunner coroutines_;
    TweenManager tweens_;
    int busy_ = 0;
    std::unordered_map<std::type_index, std::shared_ptr<void>> slots_;
};

template <class T> T& World::Slot() {
    auto& slot = slots_[std::type_index(typeid(T))];
    if (!slot) slot = std::shared_ptr<T>(new T());
    return *static_cast<T*>(slot.get());
}

template <class F> void World::ForEachObject(F&& visit, bool includeInactive) const {
    for (Scene* scene : allScenes())
        for (auto& root : scene->rootObjects()) VisitTree(root.get(), includeInactive, visit);
}

template <class T> T* World::FindFirstComponent() const {
    T* found = nullptr;
    ForEachObject([&](GameObject* object) {
        if (found || object->pendingDestroy()) return;
        found = object->template GetComponent<T>();
    });
    return found;
}

}  // namespace engine
