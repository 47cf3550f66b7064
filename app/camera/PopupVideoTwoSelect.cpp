/*
 * Builds the two-choice popup and moves it between hidden and shown. The builder makes the frame,
 * hands its parts to the controller and leaves the object inactive. Open activates it and starts
 * the opening animation, while Close drops the flag and falls back to the hidden state through
 * UIReset. Open leaves isPopupOn alone, so the code that opens the popup has to set it.
 */
#include "app/camera/PopupVideoTwoSelect.h"

#include "app/popups/PopupBase.h"
#include "app/popups/PopupLayout.h"
#include "engine/Tweens.h"
#include "engine/ui/Build.h"

namespace quillet {

void PopupVideoTwoSelect::Open() {
    gameObject()->SetActive(true);
    AnimatePopupOpening(canvasGroup, popup, kOpenSeconds);
}

void PopupVideoTwoSelect::UIReset() {
    if (engine::CanvasGroup* group = canvasGroup.Get()) {
        // Tweens are stopped before the value is written; one still running from Open would
        // overwrite the 0 on its next step.
        engine::KillTweens(static_cast<const void*>(group));
        group->alpha = 0.f;
    }
    if (engine::GameObject* panel = popup.Get()) {
        engine::KillTweens(&panel->rect());
        panel->rect().scale = {0.f, 0.f};
    }
    gameObject()->SetActive(false);
}

void PopupVideoTwoSelect::Close() {
    isPopupOn = false;
    UIReset();
}

void PopupVideoTwoSelect::OnUpdate() {
    // Close is virtual, so an override in a derived class also runs from the back key.
    if (engine::Input::GetBackKeyDown() && !doNotUseBackKey) Close();
}

namespace {

using engine::Vec2;
using namespace engine::ui;

// One choice: a wide tile with its number and the video's title; returns the title label.
engine::Text* AddChoice(engine::GameObject* panel, const std::string& name,
                        const char* number, float y, engine::Ref<engine::Button>* button) {
    // The tile starts with an empty caption and no click action; its visible content is the badge,
    // digit and title added below.
    engine::Button* tile = ButtonAt(panel, name, "", Rgb(0xf0fff4), {0.5f, 0.f}, {0, y}, {540, 150}, "", nullptr);
    *button = tile;
    engine::GameObject* object = tile->gameObject();
    // Badge, digit and title give up raycasts so that a tap on them reaches the tile beneath.
    ImageAt(object, "badge", popup_colors::Primary(), {0.f, 0.5f}, {60, 0}, {70, 70})->raycastTarget = false;
    engine::Text* digit = Label(object, "badgeText", number, 34, Rgb(0xffffff), {0.f, 0.5f}, {60, 0}, {70, 70});
    digit->bold = true;
    digit->raycastTarget = false;
    // Any tile name other than btnOne yields textListTwo.
    engine::Text* title = Label(object, name == "btnOne" ? "textListOne" : "textListTwo", "", 28,
                                popup_colors::Ink(), {0.f, 0.5f}, {320, 0}, {400, 130}, engine::TextAnchor::MiddleLeft);
    title->lineSpacing = 1.15f;
    title->raycastTarget = false;
    return title;
}

}  // namespace

PopupVideoTwoSelect* BuildPopupVideoTwoSelect(engine::GameObject* parent) {
    PopupFrame frame = MakePopupFrame("PopupVideoTwoSelect", parent, {620, 640});
    engine::GameObject* panel = frame.panel.Get();
    auto* controller = frame.root->AddComponent<PopupVideoTwoSelect>();
    // UIReset reaches the group and panel through these references, so they are set before it runs
    // below.
    controller->canvasGroup = frame.group;
    controller->popup = frame.panel;
    engine::Text* heading = PopupMessage(panel, "textInfo", "보고 싶은 영상을 골라 주세요", {0, 70}, {560, 60}, 34);
    heading->bold = true;
    // Rows 170 apart with tiles 150 high leave a gap of 20.
    controller->textListOne = AddChoice(panel, "btnOne", "1", 200, &controller->btnOne);
    controller->textListTwo = AddChoice(panel, "btnTwo", "2", 370, &controller->btnTwo);
    ButtonAt(panel, "btnClose", "닫기", popup_colors::Secondary(), {0.5f, 1.f}, {0, -75}, {260, 90}, "Close",
             CallWhileAlive(controller, &PopupVideoTwoSelect::Close));
    Finish(frame);       // created, with every link in place
    controller->UIReset();  // hidden until a two-choice page is seen
    return controller;
}

}  // namespace quillet
