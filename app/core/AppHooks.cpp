#include "app/core/AppHooks.h"

#include "engine/World.h"

namespace quillet {

AppHooks& AppHooks::Get() {
    // One set of hooks per run of the app: they live in the world and go with it.
    if (engine::World* world = engine::World::Current()) return world->Slot<AppHooks>();
    static AppHooks detached;  // no world: nothing sets or calls them
    return detached;
}

}  // namespace quillet
