#pragma once
// Short-hands for building screens and popup resources in code.
#include <functional>
#include <string>

#include "engine/Graphics.h"
#include "engine/Object.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace engine::ui {

// A root object with a canvas (drawing order) and a scaler for the 750 x 1334 reference.
GameObject* CanvasRoot(const std::string& name, int sortingOrder = 0, GameObject* parent = nullptr);
// An empty object stretched over its parent.
GameObject* Panel(GameObject* parent, const std::string& name);
// A filled rectangle (or picture when `sprite` is set).
Image* ImageAt(GameObject* parent, const std::string& name, Color color, Vec2 anchor, Vec2 position, Vec2 size);
// A label at a point anchor.
Text* Label(GameObject* parent, const std::string& name, const std::string& text, int fontSize, Color color,
            Vec2 anchor, Vec2 position, Vec2 size, TextAnchor alignment = TextAnchor::MiddleCenter);
// A button with a background and a centred caption named "<name>Text"; the handler is bound by name.
Button* ButtonAt(GameObject* parent, const std::string& name, const std::string& caption, Color background,
                 Vec2 anchor, Vec2 position, Vec2 size, const std::string& handlerName, std::function<void()> action,
                 std::string argument = {});
// A click action that calls `method` on `target` while the target exists. A button keeps its
// actions for as long as it lives, which may be longer than the component it calls.
//   ButtonAt(panel, "btnOK", ..., "Close", CallWhileAlive(controller, &PopupBase::Close));
template <class T, class Method>
std::function<void()> CallWhileAlive(T* target, Method method) {
    return [link = Ref<T>(target), method] {
        if (T* live = link.Get()) std::invoke(method, live);
    };
}
// Colour from 0xRRGGBB.
Color Rgb(unsigned value, float alpha = 1.f);

}  // namespace engine::ui
