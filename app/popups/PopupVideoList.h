#pragma once
// The advert-page list: opened when the camera recognises an advert page of the series.
// Fetches the series' list document from the content server each time it opens, keeps
// a copy of it in the data folder, and shows one grade's lines at a time under the two
// semester headings, with a tab a grade.
#include <array>
#include <string>

#include "app/catalogue/VideoData.h"
#include "app/popups/PopupBase.h"
#include "engine/ui/Text.h"

namespace quillet {

// The list text of one grade (tab 0 to 2), exactly as the popup shows it; empty for any
// other tab.
std::string BuildVideoListText(const VideoDataList& list, int tab);

class PopupVideoList : public PopupBase {
public:
    static constexpr int kTabs = 3;
    static constexpr float kLineSlideSeconds = 0.15f;
    static constexpr const char* kPath = "/appData/quillet_tolvane/videolist/videolist.json";

    engine::Ref<engine::GameObject> imgLineBlue;                    // the selected tab's underline
    std::array<engine::Ref<engine::Text>, kTabs> buttonTextTap;     // tab captions, grades 1 to 3
    engine::Ref<engine::Text> textInfo;                             // the whole list, rich text
    engine::Ref<engine::GameObject> contentRect;                    // the scrolled content
    engine::Color colorActive;
    engine::Color colorDefault;
    int tapnum = -1;
    std::string url;             // the list document, plain HTTP
    bool isGetData = false;      // this popup has fetched and read the document
    std::string dataDirectory;   // the data folder followed by "/Json"
    const std::string fileName = "/videoList.json";
    VideoDataList vDataList;
    const std::string n = "\n";

    // Selects tab 0, 1 or 2 (the tab buttons); the selected tab again does nothing.
    void Click_Tap(int num);
    // Gives the camera screen its 30 seconds again, then closes.
    void Close() override;
    // Fetches the document unless this popup has it, then shows the selected tab's list.
    engine::Task SetListCo();
    std::string TypeName() const override { return "PopupVideoList"; }

protected:
    void OnCreated() override;
    void OnFirstFrame() override;

private:
    engine::CoroutineHandle listRun_;
};

// Registers "Popup/Popup_VideoList".
void RegisterVideoListPopup();

}  // namespace quillet
