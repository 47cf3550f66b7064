#include "app/core/AppHooks.h"

namespace quillet {

AppHooks& AppHooks::Get() {
    // storage moves into the world
    static AppHooks hooks;
    return hooks;
}

}  // namespace quillet
