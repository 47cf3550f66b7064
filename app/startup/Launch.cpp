/*
 * Looks a scene up in a fixed two-entry order and returns its successor, or an empty string for
 * the last entry or an unknown scene.
 */
#include "app/startup/Launch.h"

#include <array>

#include "app/core/Data.h"

namespace quillet {

std::string NextLaunchScene(const std::string& scene) {
    static const std::array<std::string, 2> order{Data::scene_layerlab, Data::scene_title};
    for (size_t i = 0; i + 1 < order.size(); ++i)
        if (order[i] == scene) return order[i + 1];
    return {};
}

}  // namespace quillet
