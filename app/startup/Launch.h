#pragma once
// The order in which the app enters its first scenes at launch.
#include <string>

namespace quillet {

// The scene that follows `scene` in the launch order (empty after the last).
std::string NextLaunchScene(const std::string& scene);

}  // namespace quillet
