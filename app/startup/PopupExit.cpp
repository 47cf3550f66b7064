/*
 * Builds two variants of one popup, each with a button that quits the app and one that closes the
 * popup. In the permission variant closing also opens the system settings, after raising the flag
 * that TitleControl::OnFocus reads when the app comes back. The type set at build time decides
 * both the texts and this path.
 */
#include "app/startup/PopupExit.h"

#include "app/core/AppHooks.h"
#include "app/popups/PopupLayout.h"
#include "app/startup/Permissions.h"

namespace quillet {

void PopupExit::Click_Exit() { engine::Application::Quit(); }

void PopupExit::Close() {
    PopupBase::Close();
    if (exitPopupType == ExitPopupType::Permission) {
        AppHooks::Get().returnedFromSettings = true;
        OpenSettings();
    }
}

void PopupExit::OpenSettings() { Permissions::OpenSettings(); }

namespace {

engine::GameObject* BuildExit(engine::GameObject* parent, ExitPopupType type) {
    using namespace engine::ui;
    const bool permission = type == ExitPopupType::Permission;
    PopupFrame frame = MakePopupFrame(permission ? "Popup_Exit_Permission" : "Popup_Exit_Term", parent, {620, 440});
    engine::GameObject* panel = frame.panel.Get();
    auto* controller = frame.root->AddComponent<PopupExit>();
    controller->canvasGroup = frame.group;
    controller->popup = frame.panel;
    // Without this the type would stay BackKey, and Close would skip the settings step in the
    // permission popup.
    controller->exitPopupType = type;
    PopupMessage(panel, "textInfo",
                 permission ? "앱을 사용하려면 카메라 권한이 필요합니다.\n설정에서 권한을 허용해 주세요."
                            : "약관에 동의하지 않으면\n앱을 이용할 수 없습니다.\n앱을 종료하시겠습니까?",
                 {0, 150}, {560, 200});
    ButtonAt(panel, "btnExit", "종료", popup_colors::Secondary(), {0.5f, 1.f}, {-140, -70}, {240, 90},
             "Click_Exit", CallWhileAlive(controller, &PopupExit::Click_Exit));
    ButtonAt(panel, "btnClose", permission ? "설정으로 이동" : "돌아가기", popup_colors::Primary(),
             {0.5f, 1.f}, {140, -70}, {240, 90}, "Close", CallWhileAlive(controller, &PopupExit::Close));
    return Finish(frame);
}

}  // namespace

void RegisterExitPopups() {
    // Permissions.cpp instantiates the popup by this same key, so the two must change together.
    engine::Resources::Register("Popup/Popup_Exit_Permission",
                                [](engine::GameObject* parent) { return BuildExit(parent, ExitPopupType::Permission); });
    engine::Resources::Register("Popup/Popup_Exit_Term",
                                [](engine::GameObject* parent) { return BuildExit(parent, ExitPopupType::Term); });
}

}  // namespace quillet
