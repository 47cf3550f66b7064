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
    static T* Existing() {
        Statics* state = State();
        return state ? state->_instance.Get() : nullptr;
    }
    // Set when the instance is destroyed; from then on Instance() returns null.
    static bool applicationIsQuitting() {
        Statics* state = State();
        return state && state->applicationIsQuitting;
    }

protected:
    // Derived classes that clean up on destruction call this too.
    void OnDestroyed() override {
        if (Statics* state = State()) state->applicationIsQuitting = true;
    }

private:
    // What the class keeps for one run of the app: it lives in the world, so a new world
    // (tests start many) knows no instance and no quitting yet.
    struct Statics {
        engine::Ref<T> _instance;
        std::recursive_mutex _lock;  // the creation hook may ask for the instance again
        bool applicationIsQuitting = false;
    };
    static Statics* State() {
        engine::World* world = engine::World::Current();
        return world ? &world->Slot<Statics>() : nullptr;
    }
};

template <class T>
T* Singleton<T>::Instance() {
    Statics* stateInWorld = State();
    if (!stateInWorld) return nullptr;
    Statics& state = *stateInWorld;
    const std::string typeName = T::kClassName;
    if (state.applicationIsQuitting) {
        engine::Log::Warning("[Singleton] Instance '" + typeName +
                             "' already destroyed on application quit. Won't create again - returning null.");
        return nullptr;
    }
    std::lock_guard lock(state._lock);
    if (T* live = state._instance.Get()) return live;
    engine::World* world = engine::World::Current();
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
