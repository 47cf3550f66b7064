#pragma once
// Once-per-app screen components: the accessor finds the one instance in the loaded
// scenes, or makes it on an object of its own that survives scene loads.
#include <mutex>
#include <string>
#include <vector>

#include "engine/Engine.h"

namespace quillet {

template <class T>
class Singleton : public engine::Component {
public:
    // The one T, or null once it has been destroyed.
    static T* Instance();
    // The instance if it exists now; never creates one (dumps and diagnostics).
    static T* Existing() { return State()._instance.Get(); }
    // Set when the instance is destroyed; from then on Instance() returns null.
    static bool applicationIsQuitting() { return State().applicationIsQuitting; }

protected:
    // Derived classes that clean up on destruction call this too.
    void OnDestroyed() override { State().applicationIsQuitting = true; }

private:
    struct Statics {
        engine::Ref<T> _instance;
        std::recursive_mutex _lock;  // the creation hook may ask for the instance again
        bool applicationIsQuitting = false;
        uint64_t world = 0;  // statics belong to one app run (one world)
    };
    static Statics& State() {
        static Statics statics;
        const engine::World* current = engine::World::Current();
        if (current && statics.world != current->generation()) {
            // A new run (tests start many): forget the previous run's instance.
            statics._instance = nullptr;
            statics.applicationIsQuitting = false;
            statics.world = current->generation();
        }
        return statics;
    }
};

template <class T>
T* Singleton<T>::Instance() {
    Statics& state = State();
    const std::string typeName = T::kClassName;
    if (state.applicationIsQuitting) {
        engine::Log::Warning("[Singleton] Instance '" + typeName +
                             "' already destroyed on application quit. Won't create again - returning null.");
        return nullptr;
    }
    std::lock_guard lock(state._lock);
    if (T* live = state._instance.Get()) return live;
    engine::World* world = engine::World::Current();
    if (!world) return nullptr;
    std::vector<T*> found;
    world->ForEachObject([&](engine::GameObject* object) {
        if (object->pendingDestroy()) return;
        for (auto& component : object->components())
            if (auto* candidate = dynamic_cast<T*>(component.get()); candidate && candidate->IsAlive())
                found.push_back(candidate);
    });
    state._instance = found.empty() ? nullptr : found.front();
    if (found.size() > 1) {
        engine::Log::Error(
            "[Singleton] Something went really wrong  - there should never be more than 1 singleton! Reopenning the "
            "scene might fix it.");
    } else if (found.empty()) {
        engine::GameObject* object = engine::GameObject::Create("(Singleton) " + typeName);
        engine::GameObject::DontDestroyOnLoad(object);
        // Added while inactive so that the instance is known before its creation hook runs.
        object->SetActive(false);
        T* created = object->AddComponent<T>();
        state._instance = created;
        object->SetActive(true);
        engine::Log::Info("[Singleton] An instance of " + typeName + " is needed in the scene, so '" +
                          object->ToString() + "' was created to survive scene loads.");
    } else {
        engine::Log::Info("[Singleton] Using instance already created: " + found.front()->gameObject()->name());
    }
    return state._instance.Get();
}

}  // namespace quillet
