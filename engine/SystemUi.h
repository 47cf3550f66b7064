#pragma once
// What the simulated phone itself shows in the window: the system's permission dialog
// over the app, and the app's page in the system settings (while the app is in the
// background). Drawn straight onto the renderer, outside the app's scene tree.
#include <map>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace platform {
class Renderer;
class TextRasterizer;
}

namespace engine {

class SystemUi {
public:
    ~SystemUi();
    // A dialog or the settings page is showing and takes every press.
    bool Active() const;
    // A press or release in screen pixels, while Active().
    void HandlePointer(bool down, platform::Vec2 position);
    // Draws what is showing (nothing when not Active()).
    void Draw(platform::Renderer& renderer, platform::TextRasterizer* text, platform::Vec2 screen);
    // Textures belong to the renderer: drop them before it goes.
    void Release();

private:
    struct Button {
        platform::RectF area;
        std::string action;
    };
    void Box(platform::RectF area, platform::Color color);
    void Label(const std::string& text, platform::RectF area, int size, platform::Color color, bool bold, int align);
    void AddButton(platform::RectF area, const std::string& caption, platform::Color fill, platform::Color ink,
                   const std::string& action);
    void DrawDialog(const std::string& permission);
    void DrawSettingsPage();

    platform::Renderer* renderer_ = nullptr;
    platform::TextRasterizer* text_ = nullptr;
    platform::Vec2 screen_;
    float unit_ = 1.f;  // reference pixels to screen pixels
    std::vector<Button> buttons_;
    std::string pressed_;
    std::map<std::string, uint32_t> labels_;
};

}  // namespace engine
