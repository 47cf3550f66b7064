/*
 * Builds UI objects in code: the helpers create a GameObject under the given parent, set its
 * rectangle and hand back the object or the component the caller will configure further. ButtonAt
 * is layered on the others, taking its background from ImageAt and its caption from Label as a
 * child of that background. No state is kept between calls.
 */
#include "engine/ui/Build.h"

namespace engine::ui {

GameObject* CanvasRoot(const std::string& name, int sortingOrder, GameObject* parent) {
    GameObject* root = GameObject::Create(name, parent);
    // With a parent, sortingOrder goes unused and no canvas or scaler is added.
    if (!parent) {
        root->AddComponent<Canvas>()->sortingOrder = sortingOrder;
        root->AddComponent<CanvasScaler>();
    } else {
        root->rect().Stretch();
    }
    return root;
}

GameObject* Panel(GameObject* parent, const std::string& name) {
    GameObject* object = GameObject::Create(name, parent);
    object->rect().Stretch();
    return object;
}

Image* ImageAt(GameObject* parent, const std::string& name, Color color, Vec2 anchor, Vec2 position, Vec2 size) {
    GameObject* object = GameObject::Create(name, parent);
    object->rect().Place(anchor, position, size);
    auto* image = object->AddComponent<Image>();
    image->color = color;
    return image;
}

Text* Label(GameObject* parent, const std::string& name, const std::string& text, int fontSize, Color color,
            Vec2 anchor, Vec2 position, Vec2 size, TextAnchor alignment) {
    GameObject* object = GameObject::Create(name, parent);
    object->rect().Place(anchor, position, size);
    auto* label = object->AddComponent<Text>();
    label->setText(text);
    label->fontSize = fontSize;
    label->color = color;
    label->alignment = alignment;
    label->raycastTarget = false;
    return label;
}

Button* ButtonAt(GameObject* parent, const std::string& name, const std::string& caption, Color background,
                 Vec2 anchor, Vec2 position, Vec2 size, const std::string& handlerName, std::function<void()> action,
                 std::string argument) {
    Image* image = ImageAt(parent, name, background, anchor, position, size);
    auto* button = image->gameObject()->AddComponent<Button>();
    if (!caption.empty()) {
        Text* text = Label(image->gameObject(), name + "Text", caption, 30, Color::White(), {0.5f, 0.5f}, {0, 0}, size);
        // Replaces the point placement Label has just made, so the caption fills the background.
        text->rect().Stretch();
    }
    // A name without an action is still recorded: HasHandler finds it, while Click skips it.
    if (!handlerName.empty() || action) button->AddAction(handlerName, std::move(action), std::move(argument));
    return button;
}

Color Rgb(unsigned value, float alpha) {
    // 0xFF8000 gives red 255/255 = 1, green 128/255 = about 0.502 and blue 0. Bits above the
    // lowest 24 are masked away.
    return {static_cast<float>((value >> 16) & 0xff) / 255.f, static_cast<float>((value >> 8) & 0xff) / 255.f,
            static_cast<float>(value & 0xff) / 255.f, alpha};
}

}  // namespace engine::ui
