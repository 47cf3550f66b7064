#pragma once
// The frame every popup resource is built in: a full-screen shade that takes every
// press, a canvas group that fades in, and a panel that scales in.
#include <string>

#include "engine/Engine.h"
#include "engine/ui/Build.h"

namespace quillet {

// Links into a frame being built; a builder hands group and panel on to its controller.
struct PopupFrame {
    engine::Ref<engine::GameObject> root;
    engine::Ref<engine::CanvasGroup> group;
    engine::Ref<engine::GameObject> panel;
};

// Builds the frame under `parent` (a root canvas of its own when null). The root is
// inactive: the builder adds the controller and its fields, then calls Finish.
PopupFrame MakePopupFrame(const std::string& name, engine::GameObject* parent, engine::Vec2 panelSize);
// Activates the root, which runs the controller's creation step with every field in place.
// Returns the root (null when it is gone already).
engine::GameObject* Finish(const PopupFrame& frame);
// A message label across the panel.
engine::Text* PopupMessage(engine::GameObject* panel, const std::string& name, const std::string& text,
                           engine::Vec2 position, engine::Vec2 size, int fontSize = 32);

// Colours shared by the popups.
namespace popup_colors {
inline engine::Color Primary() { return engine::ui::Rgb(0x2f855a); }
inline engine::Color Secondary() { return engine::ui::Rgb(0x718096); }
inline engine::Color Ink() { return engine::ui::Rgb(0x2d3748); }
}  // namespace popup_colors

}  // namespace quillet
