#include "app/popups/PopupLayout.h"

namespace quillet {

PopupFrame MakePopupFrame(const std::string& name, engine::GameObject* parent, engine::Vec2 panelSize) {
    using namespace engine::ui;
    PopupFrame frame;
    frame.root = parent ? Panel(parent, name) : CanvasRoot(name, 100);
    frame.root->SetActive(false);
    auto* shade = frame.root->AddComponent<engine::Image>();
    shade->color = Rgb(0x000000, 0.6f);
    frame.group = frame.root->AddComponent<engine::CanvasGroup>();
    frame.group->alpha = 0.f;
    engine::Image* panel = ImageAt(frame.root, "popup", Rgb(0xffffff), {0.5f, 0.5f}, {0, 0}, panelSize);
    panel->rect().scale = {0.85f, 0.85f};
    frame.panel = panel->gameObject();
    return frame;
}

engine::GameObject* Finish(const PopupFrame& frame) {
    frame.root->SetActive(true);
    return frame.root;
}

engine::Text* PopupMessage(engine::GameObject* panel, const std::string& name, const std::string& text,
                           engine::Vec2 position, engine::Vec2 size, int fontSize) {
    engine::Text* label = engine::ui::Label(panel, name, text, fontSize, popup_colors::Ink(), {0.5f, 0.f}, position, size);
    label->lineSpacing = 1.2f;
    return label;
}

}  // namespace quillet
