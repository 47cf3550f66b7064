#pragma once
// The exit popup: shown when a needed permission is refused or the terms are
// declined. It ends the app, or (for permissions) leads to the system settings.
#include "app/popups/PopupBase.h"

namespace quillet {

enum class ExitPopupType { BackKey = 0, Term = 1, Permission = 2 };

class PopupExit : public PopupBase {
public:
    ExitPopupType exitPopupType = ExitPopupType::BackKey;

    void Click_Exit();
    void Close() override;
    static void OpenSettings();
    std::string TypeName() const override { return "PopupExit"; }
};

// Registers "Popup/Popup_Exit_Permission" and "Popup/Popup_Exit_Term".
void RegisterExitPopups();

}  // namespace quillet
