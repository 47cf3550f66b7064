#pragma once
// The world: loaded scenes, the objects that survive scene loads, and the lists
// that drive the component hooks, sequences and tweens each frame.
#include <memory>
#include <string>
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
    // Counts worlds made in this process: tells one app run from the next.
    uint64_t generation() const { return generation_; }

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
    // Builds a scene now (used at start-up and by the end-of-frame step).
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
    // Sends focus / pause to every live component.
    void BroadcastFocus(bool hasFocus);
    void BroadcastPause(bool paused);

    // --- used by GameObject and Component ---
    void ScheduleFirstFrame(Component* component);
    void ScheduleUpdate(Component* component);
    void ScheduleDestroy(GameObject* object);
    void ScheduleDestroy(Component* component);
    void DestroyNow(GameObject* object);
    void OnComponentDisabled(Component* component);

private:
    void DestroyScene(Scene* scene);
    void DestroyTree(GameObject* object);
    static void VisitTree(GameObject* object, bool includeInactive, const std::function<void(GameObject*)>& visit);

    static World* current_;
    static inline uint64_t generations_ = 0;
    uint64_t generation_ = ++generations_;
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
};

template <class F> void World::ForEachObject(F&& visit, bool includeInactive) const {
    for (Scene* scene : allScenes())
        for (auto& root : scene->rootObjects()) VisitTree(root.get(), includeInactive, visit);
}

}  // namespace engine
