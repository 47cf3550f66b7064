#pragma once
// A small scene that shows what the engine draws: Korean and rich text, buttons,
// opacity, rotation, a tween and a scroll view. Stands in until the app's own scenes exist.
namespace quillet::demo {

inline constexpr const char* kDemoSceneName = "Demo";

// Registers the demo scene with the scene manager.
void RegisterDemoScene();

}  // namespace quillet::demo
