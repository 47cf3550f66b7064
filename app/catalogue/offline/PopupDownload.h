#pragma once
// The download popup: a progress bar, the percentage, the size of what is fetched and, for a
// semester, which video of how many. Its button, and the back key, cancel the download.
#include <string>

#include "app/popups/PopupBase.h"
#include "engine/ui/Text.h"

namespace engine {
class Slider;
}

namespace quillet {

class PopupDownload : public PopupBase {
public:
    std::string TypeName() const override { return "PopupDownload"; }

    engine::Ref<engine::Slider> downloadBar;  // 0..1
    engine::Ref<engine::Text> textPer;        // "42%"
    engine::Ref<engine::Text> fileCount;      // "2/3", shown by semester downloads
    engine::Ref<engine::Text> textByte;       // "12.5mb", "전체 30mb"

    // Cancels the download (the downloader closes the popup).
    void Click_Cancel();

protected:
    void OnUpdate() override;
};

// Registers "Popup/Popup_Download".
void RegisterPopupDownload();

}  // namespace quillet
