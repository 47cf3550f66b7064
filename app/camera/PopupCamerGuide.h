#pragma once
// The camera guides: the first-run, help and failure guide ("Popup/Popup_CamerGuide_D",
// paged), and the guides of the guide icon page ("Popup/Popup_CamerGuide_A") and of the
// guide QR page ("Popup/Popup_CamerGuide_B"). A paged guide keeps its pages in a
// horizontal scroll view driven by a SnapManager, with one dot per page and a done
// button that reads "다음" until the last page and "확인" there.
#include <vector>

#include "app/camera/SnapManager.h"
#include "app/popups/PopupBase.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace quillet {

class PopupCamerGuide : public PopupBase {
public:
    bool isScrollPopup = false;                     // the guide is paged
    engine::Ref<SnapManager> snapManager;           // its pager
    engine::Ref<engine::Text> closeBtnText;         // the done button's label
    std::vector<engine::Ref<engine::Image>> indicator;  // one dot per page, in page order

    // The first-run guide: the back key does not close it.
    void SetFirstPopup();
    // Pages on; on the last page (or an unpaged guide) it stores that the guide was seen
    // (paged only) and closes.
    void Click_Done();
    // Logs "Cam_fail" for a failure guide, gives the recognition 30 s again, then closes.
    void Close() override;
    // Done button label and dots for the page reached.
    void OnPageChanged(int page, bool isLastPage);

    std::string TypeName() const override { return "PopupCamerGuide"; }

protected:
    void OnFirstFrame() override;
};

// Registers "Popup/Popup_CamerGuide_D", "Popup/Popup_CamerGuide_A" and "Popup/Popup_CamerGuide_B".
void RegisterCameraGuidePopups();

}  // namespace quillet
