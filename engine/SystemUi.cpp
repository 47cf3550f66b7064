/*
 * Draws an imitation of the Android permission dialog and app settings page, and passes the user's
 * choices to the simulated device. Each Draw reads the device state, paints the matching page and
 * rebuilds the list of buttons with their action strings. HandlePointer tests against that list,
 * so input follows the last drawn page. Label textures are cached between frames and belong to the
 * renderer that made them.
 */
#include "engine/SystemUi.h"

#include <algorithm>
#include <cmath>

#include "platform/device/Device.h"
#include "platform/render/Renderer.h"
#include "platform/text/TextRasterizer.h"

namespace engine {
namespace {

using platform::Color;
using platform::RectF;
using platform::Vec2;

constexpr const char* kCamera = "android.permission.CAMERA";
constexpr const char* kStorage = "android.permission.READ_EXTERNAL_STORAGE";
constexpr const char* kNotifications = "android.permission.POST_NOTIFICATIONS";

// The phrase is placed mid-sentence in DrawDialog, directly before "하도록", so each one must end in
// a noun that takes that ending. An unknown permission shows its raw identifier.
std::string PermissionPhrase(const std::string& permission) {
    if (permission == kCamera) return "사진 및 동영상을 촬영";
    if (permission == kStorage) return "기기의 사진, 미디어, 파일에 액세스";
    if (permission == kNotifications) return "알림을 전송";
    return permission;
}

std::string PermissionTitle(const std::string& permission) {
    if (permission == kCamera) return "카메라";
    if (permission == kStorage) return "파일 및 미디어";
    if (permission == kNotifications) return "알림";
    return permission;
}

// Takes 0xRRGGBB and returns an opaque colour: 0x1a73e8 becomes 26/255, 115/255, 232/255 with
// alpha 1.
Color Rgb(unsigned value) {
    return {((value >> 16) & 0xff) / 255.f, ((value >> 8) & 0xff) / 255.f, (value & 0xff) / 255.f, 1.f};
}

}  // namespace

SystemUi::~SystemUi() { Release(); }

// Destroys the cached textures through the stored renderer, so that renderer must still exist when
// this or the destructor runs. Calling it twice is harmless, as the second call finds no renderer;
// the next Draw fills the cache again.
void SystemUi::Release() {
    if (renderer_)
        for (auto& [key, id] : labels_) renderer_->DestroyTexture(id);
    labels_.clear();
    renderer_ = nullptr;
}

bool SystemUi::Active() const {
    const platform::Device& device = platform::Device::Instance();
    return device.settingsPageOpen() || device.PendingDialog().has_value();
}

// A press records the action under the pointer, and a release fires it only if the same action is
// still under the pointer. Sliding off a button before letting go therefore cancels the click.
void SystemUi::HandlePointer(bool down, Vec2 position) {
    auto hit = std::find_if(buttons_.begin(), buttons_.end(), [&](const Button& b) { return b.area.Contains(position); });
    if (down) {
        pressed_ = hit == buttons_.end() ? std::string() : hit->action;
        return;
    }
    if (hit == buttons_.end() || hit->action != pressed_) return;
    // The copy outlives the clearing of pressed_, which keeps a second release without a new press
    // from answering again.
    const std::string action = pressed_;
    pressed_.clear();
    platform::Device& device = platform::Device::Instance();
    if (action == "allow") device.AnswerPendingDialog(platform::PermissionAnswer::Grant);
    else if (action == "deny") device.AnswerPendingDialog(platform::PermissionAnswer::Deny);
    else if (action == "never") device.AnswerPendingDialog(platform::PermissionAnswer::Never);
    else if (action == "return") device.ReturnFromSettings();
    else if (action.rfind("toggle:", 0) == 0) {
        // 7 is the length of "toggle:", so "toggle:android.permission.CAMERA" leaves
        // "android.permission.CAMERA". A state other than granted turns into Granted.
        const std::string permission = action.substr(7);
        device.SetPermissionState(permission, device.IsPermissionGranted(permission) ? platform::PermissionState::Denied
                                                                                       : platform::PermissionState::Granted);
    }
}

// Corners run from the top left through top right and bottom right to bottom left. Relies on Draw
// having set renderer_.
void SystemUi::Box(RectF area, Color color) {
    renderer_->DrawQuad({Vec2{area.x, area.y}, Vec2{area.x + area.w, area.y}, Vec2{area.x + area.w, area.y + area.h},
                         Vec2{area.x, area.y + area.h}},
                        color);
}

void SystemUi::Label(const std::string& text, RectF area, int size, Color color, bool bold, int align) {
    // Without a rasterizer the boxes and buttons still work, just without captions. Nothing is
    // cached here, so the text appears once a later Draw supplies one.
    if (!text_) return;
    const std::string key = text + "|" + std::to_string(size) + "|" + std::to_string(bold) + "|" +
                            std::to_string(align) + "|" + std::to_string(static_cast<int>(area.w)) + "x" +
                            std::to_string(static_cast<int>(area.h)) + "|" + std::to_string(color.r + color.g * 3 + color.b * 7);
    auto found = labels_.find(key);
    if (found == labels_.end()) {
        platform::TextStyle style;
        style.fontSize = size;
        style.scale = unit_;
        style.bold = bold;
        style.color = color;
        style.richText = platform::RichTextMode::Plain;
        style.horizontal = align == 0 ? platform::HorizontalAlign::Left
                           : align == 1 ? platform::HorizontalAlign::Center
                                        : platform::HorizontalAlign::Right;
        style.vertical = platform::VerticalAlign::Middle;
        platform::Image image = text_->Render(text, style, std::ceil(area.w), std::ceil(area.h));
        // An empty image is remembered as 0, so it is neither rendered again nor drawn.
        found = labels_.emplace(key, image.Empty() ? 0u : renderer_->CreateTexture(image)).first;
    }
    if (found->second == 0) return;
    // The quad has the same rounded-up size that was given to Render, so the text is not squeezed:
    // a width of 300.5 uses 301 in both places. The text colour is already in the image, hence the
    // white here.
    renderer_->DrawQuad({Vec2{area.x, area.y}, Vec2{area.x + std::ceil(area.w), area.y},
                         Vec2{area.x + std::ceil(area.w), area.y + std::ceil(area.h)}, Vec2{area.x, area.y + std::ceil(area.h)}},
                        Color::White(), found->second);
}

void SystemUi::AddButton(RectF area, const std::string& caption, Color fill, Color ink, const std::string& action) {
    Box(area, fill);
    Label(caption, area, 28, ink, true, 1);
    buttons_.push_back({area, action});
}

// Lengths are design units multiplied by unit_. On a 750 by 1334 screen the unit is 1, the card
// starts at (55, 387), and the buttons start at y 607, 712 and 817.
void SystemUi::DrawDialog(const std::string& permission) {
    const float u = unit_;
    Box({0, 0, screen_.x, screen_.y}, {0, 0, 0, 0.55f});
    const float width = 640 * u, height = 560 * u;
    const RectF card{(screen_.x - width) / 2, (screen_.y - height) / 2, width, height};
    Box(card, Rgb(0xf1f3f4));
    Label("Quillet에서 " + PermissionPhrase(permission) + "하도록 허용하시겠습니까?",
          {card.x + 40 * u, card.y + 40 * u, width - 80 * u, 150 * u}, 30, Rgb(0x202124), false, 1);
    const float buttonWidth = width - 80 * u;
    const char* captions[] = {"허용", "허용 안함", "허용 안함 및 다시 묻지 않음"};
    // Matched to captions by index; the strings must equal those compared in HandlePointer.
    const char* actions[] = {"allow", "deny", "never"};
    for (int i = 0; i < 3; ++i) {
        const RectF area{card.x + 40 * u, card.y + (220 + i * 105) * u, buttonWidth, 88 * u};
        AddButton(area, captions[i], Rgb(i == 0 ? 0xd2e3fc : 0xe8eaed), Rgb(0x1a56b4), actions[i]);
    }
}

void SystemUi::DrawSettingsPage() {
    const float u = unit_;
    platform::Device& device = platform::Device::Instance();
    Box({0, 0, screen_.x, screen_.y}, Rgb(0xffffff));
    Box({0, 0, screen_.x, 150 * u}, Rgb(0xf1f3f4));
    Label("앱 정보", {40 * u, 50 * u, screen_.x - 80 * u, 70 * u}, 40, Rgb(0x202124), true, 0);
    Label("Quillet", {40 * u, 190 * u, screen_.x - 80 * u, 60 * u}, 36, Rgb(0x202124), true, 0);
    Label(device.packageName(), {40 * u, 250 * u, screen_.x - 80 * u, 44 * u}, 24, Rgb(0x5f6368), false, 0);
    Label("권한", {40 * u, 340 * u, screen_.x - 80 * u, 50 * u}, 28, Rgb(0x1a73e8), true, 0);
    // Kept in design units and scaled on use. The rows start at 400, 510 and 620, which leaves y
    // at 730 and puts the hint at 750.
    float y = 400;
    for (const char* permission : {kCamera, kStorage, kNotifications}) {
        const RectF row{0, y * u, screen_.x, 110 * u};
        const bool granted = device.IsPermissionGranted(permission);
        Box({row.x, row.y + row.h - 2 * u, row.w, 2 * u}, Rgb(0xe8eaed));
        Label(PermissionTitle(permission), {40 * u, row.y, 400 * u, row.h}, 32, Rgb(0x202124), false, 0);
        Label(granted ? "허용됨" : "허용되지 않음", {screen_.x - 300 * u, row.y, 260 * u, row.h}, 26,
              granted ? Rgb(0x188038) : Rgb(0xc5221f), false, 2);
        // The whole row is the touch target, not just the state text at its right.
        buttons_.push_back({row, std::string("toggle:") + permission});
        y += 110;
    }
    Label("권한을 눌러 허용하거나 거부할 수 있습니다.", {40 * u, (y + 20) * u, screen_.x - 80 * u, 50 * u}, 24,
          Rgb(0x5f6368), false, 0);
    AddButton({40 * u, screen_.y - 150 * u, screen_.x - 80 * u, 100 * u}, "← 앱으로 돌아가기", Rgb(0x1a73e8),
              Rgb(0xffffff), "return");
}

void SystemUi::Draw(platform::Renderer& renderer, platform::TextRasterizer* text, Vec2 screen) {
    // Texture ids are meaningful to the renderer that created them, so a change of renderer drops
    // the old labels first.
    if (renderer_ && renderer_ != &renderer) Release();
    renderer_ = &renderer;
    text_ = text;
    screen_ = screen;
    // The smaller ratio keeps the design size of 750 by 1334 within the screen: 1500 by 1334 gives
    // min(2, 1) = 1.
    unit_ = std::min(screen.x / 750.f, screen.y / 1334.f);
    // With neither page open the list stays empty, so pointer input triggers nothing.
    buttons_.clear();
    platform::Device& device = platform::Device::Instance();
    // The settings page takes precedence; a dialog pending at the same time is not drawn until the
    // page closes.
    if (device.settingsPageOpen()) {
        DrawSettingsPage();
    } else if (auto permission = device.PendingDialog()) {
        DrawDialog(*permission);
    }
    // Keep the label cache from growing without end (toggling states makes new labels).
    if (labels_.size() > 200) {
        // Comes after drawing, so labels used in this frame go as well and are rendered anew by
        // the next Draw that needs them.
        for (auto& [key, id] : labels_) renderer_->DestroyTexture(id);
        labels_.clear();
    }
}

}  // namespace engine
