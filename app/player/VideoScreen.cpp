// The player screen's layout: a portrait panel with the top bar, the video area (picture,
// controls overlay, loading indicator) and the titles under it, and the black backdrop of
// the full-screen view.
#include <algorithm>
#include <cstdlib>

#include "app/player/Video.h"
#include "engine/ui/Build.h"
#include "engine/ui/Slider.h"

namespace quillet {
namespace {

using namespace engine::ui;
using engine::GameObject;
using engine::Vec2;

constexpr float kTopBar = 100.f;
constexpr float kScreenHeight = 422.f;   // 16:9 of the portrait width

// The full-screen button's two pictures, 40 x 40 with a 4-pixel stroke: "to full screen" has
// an L in each corner with its bend in the corner itself; "leave full screen" has its Ls moved in
// towards the middle, bends pointing at the centre and arms running out towards the corners.
std::shared_ptr<engine::Texture> CornerIcon(bool toFullScreen) {
    constexpr int kSize = 40;
    constexpr int kArm = 13;
    constexpr int kStroke = 4;
    platform::Image image;
    image.width = image.height = kSize;
    image.rgba.assign(kSize * kSize * 4, 0);
    auto set = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= kSize || y >= kSize) return;
        uint8_t* pixel = &image.rgba[(static_cast<size_t>(y) * kSize + x) * 4];
        pixel[0] = pixel[1] = pixel[2] = pixel[3] = 255;
    };
    for (int corner = 0; corner < 4; ++corner) {
        // Counted from this corner, inwards.
        const bool right = corner & 1;
        const bool bottom = corner & 2;
        auto put = [&](int in, int down) { set(right ? kSize - 1 - in : in, bottom ? kSize - 1 - down : down); };
        if (toFullScreen) {
            // The bend at (2, 2), arms running inwards along the edges.
            for (int a = 0; a < kArm; ++a)
                for (int w = 0; w < kStroke; ++w) {
                    put(2 + a, 2 + w);
                    put(2 + w, 2 + a);
                }
        } else {
            // The bend at (16, 16), arms running back out towards the corner.
            constexpr int kBend = 16;
            for (int a = 0; a < kArm; ++a)
                for (int w = 0; w < kStroke; ++w) {
                    put(kBend - a, kBend - w);
                    put(kBend - w, kBend - a);
                }
        }
    }
    return std::make_shared<engine::Texture>(std::move(image));
}

engine::Button* ControlButton(GameObject* parent, const std::string& name, const std::string& caption, Vec2 anchor,
                              Vec2 position, Vec2 size, const std::string& handler, std::function<void()> action) {
    engine::Button* button = ButtonAt(parent, name, caption, Rgb(0x000000, 0.55f), anchor, position, size, handler,
                                      std::move(action));
    if (auto* label = button->gameObject()->GetComponentInChildren<engine::Text>()) {
        label->color = Rgb(0xffffff);
        label->fontSize = 28;
    }
    return button;
}

}  // namespace

void LayOutPlayerControls(Video& video, bool fullScreen) {
    auto place = [](GameObject* object, Vec2 anchor, Vec2 position, Vec2 size) {
        if (object) object->rect().Place(anchor, position, size);
    };
    auto placeLabel = [&](const engine::Ref<engine::Text>& label, Vec2 anchor, Vec2 position, Vec2 size) {
        if (engine::Text* live = label.Get()) place(live->gameObject(), anchor, position, size);
    };
    // The strip along the bottom of the view; its rows are counted from its middle.
    const float stripHeight = fullScreen ? 180.f : 70.f;
    if (GameObject* strip = video.controlBar.Get()) {
        engine::RectTransform& rect = strip->rect();
        rect.anchorMin = {0.f, 1.f};
        rect.anchorMax = {1.f, 1.f};
        rect.pivot = {0.5f, 0.5f};
        rect.sizeDelta = {0.f, stripHeight};
        rect.anchoredPosition = {0.f, -stripHeight / 2};
    }
    GameObject* seek = video.slider ? video.slider->gameObject() : nullptr;
    GameObject* fullButton = video.fullScreen ? video.fullScreen->gameObject() : nullptr;
    if (!fullScreen) {
        // Portrait: one row: position, seek bar, length, full-screen button; play or pause and
        // restart over the middle of the picture.
        placeLabel(video.textFrameCount, {0.f, 0.5f}, {70, 0}, {130, 64});
        placeLabel(video.textFrameRate, {1.f, 0.5f}, {-160, 0}, {130, 64});
        if (seek) {
            seek->rect().anchorMin = {0.f, 0.5f};
            seek->rect().anchorMax = {1.f, 0.5f};
            seek->rect().setOffsetMin({140.f, -18.f});
            seek->rect().setOffsetMax({-230.f, 18.f});
        }
        place(fullButton, {1.f, 0.5f}, {-40, 0}, {40, 40});
        place(video.btnPlay.Get(), {0.5f, 0.5f}, {0, -20}, {170, 90});
        place(video.btnPause.Get(), {0.5f, 0.5f}, {0, -20}, {170, 90});
        place(video.btnRestart.Get(), {0.f, 0.5f}, {110, -20}, {170, 90});
        return;
    }
    // Full screen, as a landscape player: the seek bar across the view between the position and
    // the length, and under it play or pause and restart on the left, the button back to the
    // portrait view on the right.
    constexpr float kSeekRow = -40.f;
    constexpr float kButtonRow = 45.f;
    placeLabel(video.textFrameCount, {0.f, 0.5f}, {100, kSeekRow}, {160, 70});
    placeLabel(video.textFrameRate, {1.f, 0.5f}, {-100, kSeekRow}, {160, 70});
    if (seek) {
        seek->rect().anchorMin = {0.f, 0.5f};
        seek->rect().anchorMax = {1.f, 0.5f};
        seek->rect().setOffsetMin({200.f, kSeekRow - 18.f});
        seek->rect().setOffsetMax({-200.f, kSeekRow + 18.f});
    }
    place(fullButton, {1.f, 0.5f}, {-80, kButtonRow}, {40, 40});   // drawn at twice its size
    const float buttonY = -stripHeight / 2 + kButtonRow;
    place(video.btnPlay.Get(), {0.f, 1.f}, {130, buttonY}, {200, 76});
    place(video.btnPause.Get(), {0.f, 1.f}, {130, buttonY}, {200, 76});
    place(video.btnRestart.Get(), {0.f, 1.f}, {350, buttonY}, {200, 76});
}

Video* BuildVideoPlayer(GameObject* canvas) {
    GameObject* object = Panel(canvas, "Video");
    object->SetActive(false);   // the controller starts once its links are in place
    auto* video = object->AddComponent<Video>();
    video->videoPlayer = object->AddComponent<engine::VideoPlayer>();
    video->videoPlayer->aspectRatio = 750.f / kScreenHeight;   // the video area's shape
    video->canvasScaler = canvas->GetComponent<engine::CanvasScaler>();
    auto call = [video](void (Video::*method)()) { return CallWhileAlive(video, method); };

    GameObject* panel = Panel(object, "panelScreen");
    video->panelScreen = panel;
    ImageAt(panel, "panelBackground", Rgb(0xffffff), {0, 0}, {0, 0}, {0, 0})->rect().Stretch();

    // The top bar: back to the list, the title, to the camera.
    engine::Image* bar = ImageAt(panel, "topBar", Rgb(0x2b3a55), {0.5f, 0.f}, {0, kTopBar / 2}, {750, kTopBar});
    bar->rect().anchorMin = {0.f, 0.f};
    bar->rect().anchorMax = {1.f, 0.f};
    bar->rect().sizeDelta = {0.f, kTopBar};
    ButtonAt(bar->gameObject(), "btnBack", "목록", Rgb(0x44557a), {0.f, 0.5f}, {80, 0}, {130, 70}, "Click_Back",
             call(&Video::Click_Back));
    video->textTopTitle = Label(bar->gameObject(), "textTopTitle", "", 32, Rgb(0xffffff), {0.5f, 0.5f}, {0, 0},
                                {440, 80});
    ButtonAt(bar->gameObject(), "btnAR", "카메라", Rgb(0x44557a), {1.f, 0.5f}, {-80, 0}, {130, 70}, "Click_AR",
             call(&Video::Click_AR));

    // Titles and description under the picture.
    const float below = kTopBar + kScreenHeight;
    video->textTitle = Label(panel, "textTitle", "", 38, Rgb(0x222222), {0.5f, 0.f}, {0, below + 60}, {690, 60},
                             engine::TextAnchor::MiddleLeft);
    video->textSubTitle = Label(panel, "textSubTitle", "", 26, Rgb(0x5a6275), {0.5f, 0.f}, {0, below + 145},
                                {690, 90}, engine::TextAnchor::UpperLeft);
    video->textInfo = Label(panel, "textInfo", "", 26, Rgb(0x333333), {0.5f, 0.f}, {0, below + 330}, {690, 260},
                            engine::TextAnchor::UpperLeft);

    // Full screen: black over everything but the video area.
    engine::Image* backdrop = ImageAt(panel, "mFullScreen_Pannel", Rgb(0x000000), {0, 0}, {0, 0}, {0, 0});
    backdrop->rect().Stretch();
    video->mFullScreen_Pannel = backdrop->gameObject();
    backdrop->gameObject()->SetActive(false);

    // The video area.
    GameObject* area = GameObject::Create("screenRect", panel);
    area->rect().anchorMin = {0.f, 0.f};
    area->rect().anchorMax = {1.f, 0.f};
    area->rect().setOffsetMin({0.f, kTopBar});
    area->rect().setOffsetMax({0.f, kTopBar + kScreenHeight});
    video->screenRect = area;
    ImageAt(area, "screenBackground", Rgb(0x000000), {0, 0}, {0, 0}, {0, 0})->rect().Stretch();
    GameObject* holder = Panel(area, "screen");
    auto* picture = holder->AddComponent<engine::RawImage>();
    picture->raycastTarget = false;
    picture->color = Rgb(0xffffff, 0.f);
    video->rawImageScreen = picture;
    // A tap on the picture shows or hides the controls.
    engine::Button* tap = ButtonAt(area, "btnScreen", "", Rgb(0x000000, 0.f), {0, 0}, {0, 0}, {0, 0}, "SetUI",
                                   call(&Video::SetUI));
    tap->rect().Stretch();

    // The controls overlay: the strip first, so that the buttons lie over it where a view puts
    // them on it (the full-screen view's bottom row).
    GameObject* overlay = Panel(area, "paenlUI");
    video->paenlUI = overlay->AddComponent<engine::CanvasGroup>();
    engine::Image* strip = ImageAt(overlay, "controlBar", Rgb(0x000000, 0.6f), {0.5f, 1.f}, {0, -35}, {750, 70});
    video->controlBar = strip->gameObject();
    video->btnPlay = ControlButton(overlay, "btnPlay", "재생", {0.5f, 0.5f}, {0, -20}, {170, 90}, "PlayVideo",
                                   call(&Video::PlayVideo))->gameObject();
    video->btnPause = ControlButton(overlay, "btnPause", "일시정지", {0.5f, 0.5f}, {0, -20}, {170, 90}, "PauseVideo",
                                    call(&Video::PauseVideo))->gameObject();
    video->btnRestart = ControlButton(overlay, "btnRestart", "처음부터", {0.f, 0.5f}, {110, -20}, {170, 90},
                                      "RestartVideo", call(&Video::RestartVideo))->gameObject();
    GameObject* controls = strip->gameObject();
    // Wide enough for the full-screen view's larger figures.
    video->textFrameCount = Label(controls, "textFrameCount", "00:00", 20, Rgb(0xffffff), {0.f, 0.5f}, {70, 0},
                                  {130, 64});
    video->textFrameRate = Label(controls, "textFrameRate", "00:00", 20, Rgb(0xffffff), {1.f, 0.5f}, {-160, 0},
                                 {130, 64});
    // The seek bar, in seconds.
    GameObject* seek = GameObject::Create("slider", controls);
    seek->rect().anchorMin = {0.f, 0.5f};
    seek->rect().anchorMax = {1.f, 0.5f};
    seek->rect().setOffsetMin({140.f, -18.f});
    seek->rect().setOffsetMax({-230.f, 18.f});
    auto* track = seek->AddComponent<engine::Image>();
    track->color = Rgb(0x6f7480);
    auto* slider = seek->AddComponent<engine::Slider>();
    GameObject* fill = GameObject::Create("fill", seek);
    fill->rect().Stretch(0, 12, 0, 12);
    fill->AddComponent<engine::Image>()->color = Rgb(0xf2c94c);
    fill->GetComponent<engine::Image>()->raycastTarget = false;
    slider->fillRect = fill;
    GameObject* handle = GameObject::Create("handle", seek);
    handle->rect().anchorMin = {0.f, 0.f};
    handle->rect().anchorMax = {0.f, 1.f};
    handle->rect().sizeDelta = {0.f, 0.f};
    slider->handleRect = handle;
    GameObject* knob = GameObject::Create("handelIcon", handle);
    knob->rect().Place({0.5f, 0.5f}, {0, 0}, {26, 26});
    auto* knobImage = knob->AddComponent<engine::Image>();
    knobImage->color = Rgb(0xffffff);
    knobImage->raycastTarget = false;
    video->handelIcon = knob;
    video->slider = slider;
    video->iconFullScreen[0] = CornerIcon(true);
    video->iconFullScreen[1] = CornerIcon(false);
    engine::Button* full = ButtonAt(controls, "btnFullScreen", "", Rgb(0xffffff), {1.f, 0.5f}, {-40, 0}, {40, 40},
                                    "Click_FullScreen", call(&Video::Click_FullScreen));
    if (auto* icon = full->gameObject()->GetComponent<engine::Image>()) {
        icon->sprite = video->iconFullScreen[0];
        video->fullScreen = icon;
    }

    LayOutPlayerControls(*video, false);

    // The loading indicator, over the picture.
    engine::Image* wait = ImageAt(area, "loading", Rgb(0x000000, 0.6f), {0.5f, 0.5f}, {0, 0}, {300, 90});
    wait->raycastTarget = false;
    Label(wait->gameObject(), "textLoading", "불러오는 중…", 28, Rgb(0xffffff), {0.5f, 0.5f}, {0, 0}, {280, 80});
    video->loading = wait->gameObject();
    wait->gameObject()->SetActive(false);

    panel->SetActive(false);
    object->SetActive(true);
    return video;
}

}  // namespace quillet
