#pragma once
// The pieces of the video list screen: a row per video (VideoList), a header per semester
// (VideoSubList), the two semester groups that hold a header and its rows (VideoSemester),
// and the menu that slides up for a row whose video is not stored yet (VideoMenuList).
// Each reaches the list screen through VideoControl::instance().
#include <string>

#include "app/catalogue/VideoData.h"
#include "engine/Engine.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace quillet {

// The size a row shows for a catalogue size text: the text itself when it reads as a number
// of megabytes ("15.8MB"), else "0mb" (a broken size never reaches the screen as it stands).
std::string RowSizeText(const std::string& size);
// A semester header's title: "{0}({1})" of the semester's label and its visible rows.
std::string SemesterTitle(const std::string& label, int count);
// The analytics suffix of a record's type: of "1-1", "1-2", "2-1", "2-2", "3-1", "3-2", the
// first in that order that the type contains gives "1a", "1b", ... "3b"; none gives "".
std::string GradeSemesterSuffix(const std::string& type);
// Whether a row's title stays in the list for the search text: the whole text as a substring,
// exact and case-sensitive; an empty text keeps every row.
bool TitleMatches(const std::string& title, const std::string& search);

// One video of the shown grade.
class VideoList : public engine::Component {
public:
    engine::Ref<engine::Image> imgThumbnail;
    engine::Ref<engine::Text> textTitle;
    engine::Ref<engine::Text> textInfo;
    engine::Ref<engine::Text> textTime;
    VideoData vData;
    engine::Ref<engine::Text> textMb;
    engine::Ref<engine::GameObject> groupDownload;
    bool isDownLoad = false;
    engine::Ref<engine::Image> iconCheck;
    engine::Ref<engine::GameObject> iconCheckOn;
    bool isCheckOn = false;
    bool isDelete = false;

    // Fills the row from its record and shows its download state.
    void SetList(int grade, const VideoData& data);
    // Reads the download flag again and shows the row accordingly.
    void SetDownloadList();
    // The row's tap: play or open the menu; in delete mode, toggle the check.
    void Click_List();
    void ListCheckOn();
    void ListCheckOff();
    // Shows (delete mode) or hides the check box; the checks themselves stay.
    void SetCheckBox(bool value);
    void Delete();
    std::string TypeName() const override { return "VideoList"; }
};

// The header of a semester group: its title with the count, select-all, save-all.
class VideoSubList : public engine::Component {
public:
    std::string stirngTtile;
    engine::Ref<engine::Text> textTitle;
    engine::Ref<engine::GameObject> objCheck;
    engine::Ref<engine::GameObject> checkBlue;
    int semester = 0;
    engine::Ref<engine::GameObject> btnDownload;
    bool isCheckAll = false;

    void Click_Check();
    void Click_AllSave();
    // Unchecks every row of the semester and shows (delete mode) or hides the select-all box.
    void SetButtonCheck(bool value);
    void Delete();
    std::string TypeName() const override { return "VideoSubList"; }

private:
    void SetCheck();
};

// One of the two semester groups of the scene; its direct children are its header and rows.
class VideoSemester : public engine::Component {
public:
    int semesterCount = 0;
    engine::Ref<VideoSubList> videoSubList;
    int count = 0;

    // Counts the visible rows, hides the group when there are none, else titles the header.
    void SetCount();
    // At least one row of the semester is not downloaded.
    bool CheckDownload();
    // At least one row of the semester is downloaded.
    bool CheckDownloadFile();
    // Shows the save-all button when asked, while something is missing and no search is open.
    void SetDownladButton(bool value);
    std::string TypeName() const override { return "VideoSemester"; }
};

// The row menu: play now, or download first.
class VideoMenuList : public engine::Component {
public:
    static constexpr float kOpenSeconds = 0.2f;
    // The panel's vertical positions, measured upwards from its place at the bottom.
    static constexpr float kShownY = 0.f;
    static constexpr float kHiddenY = -300.f;

    engine::Ref<engine::Image> dim;
    engine::Ref<engine::GameObject> menuPanel;
    bool isOn = false;

    void MenuOn();
    void MenuOff(float time);
    void Click_Play();
    void Click_Download();
    std::string TypeName() const override { return "VideoMenuList"; }

protected:
    void OnCreated() override;
};

// The engine's y grows downwards; the menu and the search bar are designed with y upwards.
inline float DesignY(float upwards) { return -upwards; }

}  // namespace quillet
