/*
 * Builds the download popup and sends its cancel button and the back key down one path that stops
 * the downloader. The registered builder creates the widgets and stores them in the controller's
 * fields; VideoDownloader then writes size, count and progress through those fields, so nothing
 * here moves the bar. RegisterPopupDownload has to run before a download asks for the popup by its
 * resource name.
 */
#include "app/catalogue/offline/PopupDownload.h"

#include "app/catalogue/offline/VideoDownloader.h"
#include "app/popups/PopupLayout.h"
#include "engine/ui/Slider.h"

namespace quillet {

// StopDownload closes the popup the downloader holds, which is normally this one. instance() makes
// a new downloader when the scene has none; that one holds no popup, so the check below closes
// this one directly.
void PopupDownload::Click_Cancel() {
    if (VideoDownloader* downloader = VideoDownloader::instance()) downloader->StopDownload();
    // A popup without a download behind it (the downloader is gone) still closes.
    if (IsAlive() && !gameObject()->pendingDestroy()) Close();
}

void PopupDownload::OnUpdate() {
    // The back key cancels as the button does: a download never goes on behind a closed popup.
    if (engine::Input::GetBackKeyDown()) Click_Cancel();
}

void RegisterPopupDownload() {
    engine::Resources::Register("Popup/Popup_Download", [](engine::GameObject* parent) {
        using namespace engine::ui;
        PopupFrame frame = MakePopupFrame("Popup_Download", parent, {620, 420});
        engine::GameObject* panel = frame.panel.Get();
        auto* controller = frame.root->AddComponent<PopupDownload>();
        controller->canvasGroup = frame.group;
        controller->popup = frame.panel;
        controller->doNotUseBackKey = true;  // handled above: back cancels
        PopupMessage(panel, "textInfo", "영상을 다운로드하고 있습니다.", {0, 50}, {560, 60});
        controller->textByte = Label(panel, "textByte", "0mb", 28, popup_colors::Ink(), {0.5f, 0.f}, {-150, 130}, {240, 50});
        controller->fileCount = Label(panel, "fileCount", "", 28, popup_colors::Ink(), {0.5f, 0.f}, {150, 130}, {240, 50});
        controller->fileCount->gameObject()->SetActive(false);  // a semester download shows it

        engine::Image* track = ImageAt(panel, "downloadBar", Rgb(0xe2e8f0), {0.5f, 0.f}, {0, 200}, {520, 28});
        auto* bar = track->gameObject()->AddComponent<engine::Slider>();
        // The bar only displays progress: a drag must not change the value the downloader writes.
        bar->interactable = false;
        engine::Image* fill = ImageAt(track->gameObject(), "fill", popup_colors::Primary(), {0.f, 0.f}, {0, 0}, {0, 0});
        fill->rect().Stretch();
        bar->fillRect = fill->gameObject();
        bar->SetValueWithoutNotify(0.f);
        controller->downloadBar = bar;
        controller->textPer = Label(panel, "textPer", "0%", 30, popup_colors::Ink(), {0.5f, 0.f}, {0, 250}, {200, 50});

        ButtonAt(panel, "btnCancel", "취소", popup_colors::Secondary(), {0.5f, 1.f}, {0, -70}, {260, 90}, "Click_Cancel",
                 CallWhileAlive(controller, &PopupDownload::Click_Cancel));
        return Finish(frame);
    });
}

}  // namespace quillet
