/*
 * Builds the shared popup frame in two steps: MakePopupFrame leaves an inactive root with a shade,
 * a transparent group and a shrunken panel, the caller adds its controller and widgets, and Finish
 * activates the whole.
 */
#include "app/popups/PopupLayout.h"

namespace quillet {

PopupFrame MakePopupFrame(const std::string& name, engine::GameObject* parent, engine::Vec2 panelSize) {
    using namespace engine::ui;
    engine::GameObject* root = parent ? Panel(parent, name) : CanvasRoot(name, 100);
    root->SetActive(false);
    auto* shade = root->AddComponent<engine::Image>();
    shade->color = Rgb(0x000000, 0.6f);
    auto* group = root->AddComponent<engine::CanvasGroup>();
    group->alpha = 0.f;
    engine::Image* panel = ImageAt(root, "popup", Rgb(0xffffff), {0.5f, 0.5f}, {0, 0}, panelSize);
    // Alpha 0 above and scale 0.85 here are where the opening starts; the animation brings the
    // group in and the panel to 1.
    panel->rect().scale = {0.85f, 0.85f};
    return PopupFrame{root, group, panel->gameObject()};
}

engine::GameObject* Finish(const PopupFrame& frame) {
    engine::GameObject* root = frame.root.Get();
    if (root) root->SetActive(true);
    return root;
}

engine::Text* PopupMessage(engine::GameObject* panel, const std::string& name, const std::string& text,
                           engine::Vec2 position, engine::Vec2 size, int fontSize) {
    engine::Text* label = engine::ui::Label(panel, name, text, fontSize, popup_colors::Ink(), {0.5f, 0.f}, position, size);
    label->lineSpacing = 1.2f;
    return label;
}

}  // namespace quillet
