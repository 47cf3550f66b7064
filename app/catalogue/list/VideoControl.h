#pragma once
// The video scene's list screen: three grade tabs, the shown grade's videos in two semester
// groups, a title search, a delete mode for stored copies, and the hand-over to the player,
// at once for a page recognised in the camera scene.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/catalogue/VideoData.h"
#include "app/catalogue/list/VideoList.h"
#include "engine/Engine.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"

namespace quillet {

// A picture named after the video it shows.
struct NamedPicture {
    std::string name;
    std::shared_ptr<engine::Texture> texture;
};

// Which tabs and separators show for the grades that are available.
struct TabLayout {
    std::array<bool, 3> tabs{};
    std::array<bool, 2> lines{};   // 0 between tabs 0 and 1, 1 between tabs 1 and 2
};
TabLayout LayOutTabs(const std::array<bool, 3>& isGrade);
// The tab pressed at the start for the stored SelectGrade and TapNum; none for a
// SelectGrade that names no grade at all.
std::optional<int> FirstTab(int selectGrade, int tapNum, const std::array<bool, 3>& isGrade);

class VideoControl : public engine::Component {
public:
    static constexpr const char* kTabColour = "03b1e1";
    static constexpr const char* kDeleteOnColour = "3988C7";
    static constexpr const char* kDeleteOffColour = "DBDBDB";
    static constexpr float kSearchOpenY = -100.f;   // designed upwards, see DesignY
    static constexpr float kSearchSeconds = 0.2f;   // the search buttons' slide
    static constexpr float kTabsLeft = 30.f;

    // The list controller of the open scene, or null outside the video scene.
    static VideoControl* instance();

    engine::Ref<engine::InputField> inputField;
    std::array<engine::Ref<engine::Text>, 3> tapText;
    std::array<engine::Ref<engine::GameObject>, 2> textLine;
    engine::Ref<engine::ScrollRect> scrollRect;
    engine::Ref<engine::GameObject> rectScroll;
    engine::Ref<engine::GameObject> rectSearch;
    // Row and header templates: builders that make one under a parent.
    std::function<VideoList*(engine::GameObject* parent, const std::string& id)> pList;
    std::function<VideoSubList*(engine::GameObject* parent, int semester)> pSubList;
    bool isVideoPlay = false;
    std::array<engine::Ref<VideoSemester>, 2> semesters;
    std::vector<NamedPicture> thumnailOne, thumnailTwo, thumnailThree;
    engine::Ref<engine::Text> btnDelete;
    std::vector<VideoDatas> videoClass;
    engine::Ref<VideoList> selectVideoList;
    engine::Ref<VideoMenuList> m_VideoMenuList;
    int selectTapNum = -1;
    bool isSetListing = false;
    bool isSearch = false;
    std::vector<engine::Ref<VideoList>> activeOneLists;
    std::vector<engine::Ref<VideoList>> activeTwoLists;
    std::vector<engine::Ref<VideoSubList>> sublists;
    engine::Ref<engine::GameObject> videoListPanel;
    std::array<bool, 3> isGrade{};
    std::vector<engine::Ref<VideoList>> deleteLists;
    bool deleteOn = false;
    engine::Ref<engine::GameObject> btnCancel;
    engine::Ref<engine::Text> textButtonDelete;
    engine::Ref<engine::Text> textEmpty;   // what an empty list says

    void Click_Tap(int grade);
    void Click_Search(float time);
    void Click_Search_Cancel(float time);
    void Click_Input_Clear();
    void InputValueChanged();
    void Click_Delete();
    void Click_Delete_Cancel();
    void SetDeleteButton();
    void SetDeleteButton(bool value);
    void SetButtonAllDownload(bool value);
    void Click_List();
    void Click_AR();
    void VideoListOnOff(bool value);
    void DirectVideoPlay();
    std::shared_ptr<engine::Texture> GetSprite(int grade, const std::string& id) const;
    void CheckListCount();

    // The rows of a semester (0 first, anything else second).
    std::vector<engine::Ref<VideoList>>& RowsOf(int semester) { return semester != 0 ? activeTwoLists : activeOneLists; }

    std::string TypeName() const override { return "VideoControl"; }

protected:
    void OnCreated() override;
    void OnFirstFrame() override;
    void OnUpdate() override;
    void OnDestroyed() override;

private:
    engine::Task StartCo();
    void SetList(int grade);
    engine::Task SettleListCo();
    void AddList(int grade, int semester);
    void PackTabs();
    // Plays a record now, as the list and the direct play both do.
    void Play(const VideoData& data);
};

// Builds the list screen into the video scene's canvas.
VideoControl* BuildVideoListScreen(engine::GameObject* canvas);
// The list screen's state for automation dumps (member "videolist"); nothing outside the video scene.
void DumpVideoList(nlohmann::json& dump);

}  // namespace quillet
