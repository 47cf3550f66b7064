/*
 * Holds the smaller popups: no network, mobile data, help and update. Their builders go through
 * MakePopupFrame, Attach and Finish in that order, since activation runs the controller's creation
 * step and flags such as isVideoPlayError must be set by then. The controllers reach the rest of
 * the app through AppHooks and PlayManager, and web pages through URLLauncher. Four resources are
 * registered by name; the help popup is built by a direct call that returns its controller.
 */
#include "app/popups/Popups.h"

#include "app/core/AppHooks.h"
#include "app/core/Data.h"
#include "app/core/PlayManager.h"
#include "app/popups/PopupLayout.h"
#include "platform/device/Device.h"

namespace quillet {

using engine::Vec2;
using namespace engine::ui;

void URLLauncher::OpenMyURL(const std::string& url) { platform::Device::Instance().OpenUrl(url); }

// --- PopupWiFi -------------------------------------------------------------------

void PopupWiFi::OnCreated() {
    PopupBase::OnCreated();
    // The builder writes the mobile-data wording in both modes; the playback-error mode replaces
    // it here, during activation.
    if (isVideoPlayError) {
        if (textInfo) textInfo->setText("데이터 수신이 원활하지 않습니다.\n네트워크 연결을 확인해 주세요.");
        if (textDone) textDone->setText("다시 시도");
    }
}

void PopupWiFi::Click_Done() {
    // Outside the playback-error mode the press only closes. A retry needs both a manager and the
    // id of the playing video; lacking either, it only closes too. The direct-play fields are set
    // before LoadScene so that they are in place when the load is asked for.
    if (isVideoPlayError) {
        PlayManager* manager = PlayManager::Instance();
        std::optional<std::string> id = AppHooks::Get().PlayingVideoId();
        if (manager && id) {
            manager->directName = *id;
            manager->isDirectPlay = true;
            manager->LoadScene(Data::scene_video, false);
        }
    }
    Close();
}

// --- PopupQuestion ---------------------------------------------------------------

void PopupQuestion::Click_Link() { URLLauncher::OpenMyURL(Data::url_help()); }

void PopupQuestion::Click_Done() {
    AppHooks::Get().CheckTimer(30.f);
    Close();
}

// --- PopupUpdate -----------------------------------------------------------------

void PopupUpdate::SetForceUpdate(bool value) {
    // Works both ways: true hides the later button and moves the update button to x 0, false
    // brings back the built layout with the two at -140 and 140. A part that is gone is skipped,
    // but isOneButton is set regardless.
    if (engine::Text* caption = textYes.Get()) {
        caption->setText(value ? "업데이트" : "지금 업데이트");
        // Alone, the update button takes the middle of the panel.
        if (engine::GameObject* button = caption->gameObject()->parent())
            button->rect().anchoredPosition.x = value ? 0.f : 140.f;
    }
    if (engine::GameObject* later = btnNo.Get()) later->SetActive(!value);
    isOneButton = value;
}

void PopupUpdate::Click_Yes() {
    // The event tells the modes apart: Update1 when updating is the single choice, Update0 when it
    // could be put off. Unlike Click_No, this method does not call Close.
    if (PlayManager* manager = PlayManager::Instance()) manager->GAEvent(isOneButton ? "Update1" : "Update0");
    AppHooks::Get().UpdateAnswered();
    URLLauncher::OpenMyURL(Data::url_app());
}

void PopupUpdate::Click_No() {
    if (PlayManager* manager = PlayManager::Instance()) manager->GAEvent("Update0_late");
    AppHooks::Get().UpdateAnswered();
    Close();
}

// --- resources -------------------------------------------------------------------

namespace {

// T needs the canvasGroup and popup fields of PopupBase. The root is still inactive here, so the
// creation step has not run and the caller can go on setting fields.
template <class T>
T* Attach(const PopupFrame& frame) {
    T* controller = frame.root->AddComponent<T>();
    controller->canvasGroup = frame.group;
    controller->popup = frame.panel;
    return controller;
}

engine::GameObject* BuildNetwork(engine::GameObject* parent) {
    PopupFrame frame = MakePopupFrame("Popup_Network", parent, {600, 380});
    engine::GameObject* panel = frame.panel.Get();
    auto* controller = Attach<PopupNetwork>(frame);
    PopupMessage(panel, "textInfo", "네트워크에 연결되어 있지 않습니다.\n연결 상태를 확인해 주세요.", {0, 130},
                 {540, 160});
    ButtonAt(panel, "btnOK", "확인", popup_colors::Primary(), {0.5f, 1.f}, {0, -70}, {260, 90}, "Close",
             CallWhileAlive(controller, &PopupNetwork::Close));
    return Finish(frame);
}

engine::GameObject* BuildWiFi(engine::GameObject* parent, bool videoPlayError) {
    PopupFrame frame = MakePopupFrame(videoPlayError ? "Popup_WiFi_Video" : "Popup_WiFi", parent, {620, 420});
    engine::GameObject* panel = frame.panel.Get();
    auto* controller = Attach<PopupWiFi>(frame);
    controller->isVideoPlayError = videoPlayError;
    controller->textInfo = PopupMessage(panel, "textInfo",
                                        "모바일 데이터로 연결되어 있습니다.\n데이터 요금이 발생할 수 있습니다.\n"
                                        "계속하시겠습니까?",
                                        {0, 140}, {560, 200});
    // Two buttons 240 wide at 140 and -140 leave a gap of 40. The playback-error mode has no
    // cancel button, so its single one goes to the middle.
    const float okX = videoPlayError ? 0.f : 140.f;
    controller->btnOK = ButtonAt(panel, "btnOK", "확인", popup_colors::Primary(), {0.5f, 1.f}, {okX, -70},
                                 {240, 90}, "Click_Done", CallWhileAlive(controller, &PopupWiFi::Click_Done));
    // The caption is found by the button's name plus Text; OnCreated rewords it in the
    // playback-error mode.
    controller->textDone = controller->btnOK->gameObject()->FindChild("btnOKText")->GetComponent<engine::Text>();
    if (!videoPlayError)
        ButtonAt(panel, "btnCancel", "취소", popup_colors::Secondary(), {0.5f, 1.f}, {-140, -70}, {240, 90},
                 "Close", CallWhileAlive(controller, &PopupWiFi::Close));
    return Finish(frame);
}

engine::GameObject* BuildUpdate(engine::GameObject* parent) {
    PopupFrame frame = MakePopupFrame("Popup_Update", parent, {620, 420});
    engine::GameObject* panel = frame.panel.Get();
    auto* controller = Attach<PopupUpdate>(frame);
    controller->doNotUseBackKey = true;  // the start-up waits for an answer
    PopupMessage(panel, "textInfo", "새로운 버전이 나왔습니다.\n업데이트 후 이용해 주세요.", {0, 140}, {560, 160});
    engine::Button* yes = ButtonAt(panel, "btnYes", "지금 업데이트", popup_colors::Primary(), {0.5f, 1.f}, {140, -70},
                                   {240, 90}, "Click_Yes", CallWhileAlive(controller, &PopupUpdate::Click_Yes));
    // SetForceUpdate reaches the button through this caption's parent, so the caption must stay a
    // direct child of it.
    controller->textYes = yes->gameObject()->FindChild("btnYesText")->GetComponent<engine::Text>();
    controller->btnNo = ButtonAt(panel, "btnNo", "나중에", popup_colors::Secondary(), {0.5f, 1.f}, {-140, -70}, {240, 90},
                                 "Click_No", CallWhileAlive(controller, &PopupUpdate::Click_No))
                            ->gameObject();
    return Finish(frame);
}

}  // namespace

void RegisterSimplePopups() {
    engine::Resources::Register("Popup/Popup_Network", BuildNetwork);
    // A registered builder takes the parent alone, so the lambdas fix BuildWiFi's second argument.
    // Both names give the same controller type in different modes.
    engine::Resources::Register("Popup/Popup_WiFi", [](engine::GameObject* parent) { return BuildWiFi(parent, false); });
    engine::Resources::Register("Popup/Popup_WiFi_Video", [](engine::GameObject* parent) { return BuildWiFi(parent, true); });
    engine::Resources::Register("Popup/Popup_Update", BuildUpdate);
}

PopupQuestion* BuildPopupQuestion(engine::GameObject* parent) {
    PopupFrame frame = MakePopupFrame("PopupQuestion", parent, {640, 560});
    engine::GameObject* panel = frame.panel.Get();
    auto* controller = Attach<PopupQuestion>(frame);
    controller->isCheckTimer = true;
    PopupMessage(panel, "textInfo",
                 "<b>도움말</b>\n\n교과서의 표시된 쪽을 카메라에 비추면\n실험 영상이 재생됩니다.", {0, 180}, {580, 260});
    ButtonAt(panel, "btnLink", "자세히 보기", popup_colors::Secondary(), {0.5f, 1.f}, {-140, -70}, {240, 90},
             "Click_Link", CallWhileAlive(controller, &PopupQuestion::Click_Link));
    ButtonAt(panel, "btnOK", "확인", popup_colors::Primary(), {0.5f, 1.f}, {140, -70}, {240, 90}, "Click_Done",
             CallWhileAlive(controller, &PopupQuestion::Click_Done));
    // The returned root is not needed: the caller gets the controller, whose creation step has run
    // by now.
    Finish(frame);
    return controller;
}

}  // namespace quillet
