#pragma once
// The popups with little logic of their own, and the link opener.
#include <string>

#include "app/popups/PopupBase.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

namespace quillet {

class URLLauncher : public engine::Component {
public:
    // Opens the address in the device's browser.
    static void OpenMyURL(const std::string& url);
};

// No network.
class PopupNetwork : public PopupBase {
public:
    std::string TypeName() const override { return "PopupNetwork"; }
};

// The mobile-data warning, or (isVideoPlayError) the playback-failure notice with its retry.
class PopupWiFi : public PopupBase {
public:
    // Links into the popup's own panel; an opener adds its continuation to btnOK while it is there.
    engine::Ref<engine::Button> btnOK;
    bool isVideoPlayError = false;
    engine::Ref<engine::Text> textInfo;
    engine::Ref<engine::Text> textDone;

    void Click_Done();
    std::string TypeName() const override { return "PopupWiFi"; }

protected:
    void OnCreated() override;
};

// Help, in the camera scene.
class PopupQuestion : public PopupBase {
public:
    void Click_Link();
    void Click_Done();
    std::string TypeName() const override { return "PopupQuestion"; }
};

// A newer version exists: update now, or (unless forced) later.
class PopupUpdate : public PopupBase {
public:
    bool isOneButton = false;
    engine::Ref<engine::GameObject> btnNo;
    engine::Ref<engine::Text> textYes;   // the update button's caption

    void SetForceUpdate(bool value);
    void Click_Yes();
    void Click_No();
    std::string TypeName() const override { return "PopupUpdate"; }
};

// Registers "Popup/Popup_Network", "Popup/Popup_WiFi", "Popup/Popup_WiFi_Video", "Popup/Popup_Update".
void RegisterSimplePopups();
// Builds the help popup into a scene (it is a scene object, not a resource).
PopupQuestion* BuildPopupQuestion(engine::GameObject* parent);

}  // namespace quillet
