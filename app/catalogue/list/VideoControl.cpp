/*
 * Runs the video list screen: builds its objects, fills them with the chosen grade's rows, and
 * handles search, delete mode, playback and the back key. BuildVideoListScreen wires up an
 * inactive controller and then activates it; StartCo waits for the catalogue, copies it, loads the
 * thumbnails and opens the first tab. Click_Tap drops the old rows and rebuilds them through
 * SetList and AddList, and the other modes then work on those shared row, header and delete lists.
 * The world's slot remembers the current controller, so that a dying one does not clear a newer
 * one's player hook.
 */
#include "app/catalogue/list/VideoControl.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/core/AppHooks.h"
#include "app/core/Data.h"
#include "app/core/PlayManager.h"
#include "engine/Tweens.h"
#include "engine/ui/Build.h"
#include "engine/ui/VerticalLayout.h"

namespace quillet {

namespace {

// The two references are separate because instance() may point cached at any live controller it
// finds, while hookOwner changes only when a controller installs the player's hook.
struct ControlSlot {
    engine::Ref<VideoControl> cached;
    engine::Ref<VideoControl> hookOwner;   // the list whose panel the player's hook shows
};

// Null when no world is current, so callers check the slot before using it.
ControlSlot* Slot() {
    engine::World* world = engine::World::Current();
    return world ? &world->Slot<ControlSlot>() : nullptr;
}

// Without a PlayManager the event is dropped silently, so callers need no guard of their own.
void Event(const std::string& name) {
    if (PlayManager* manager = PlayManager::Instance()) manager->GAEvent(name);
}

// A colour text that HexToColor gives no value for becomes white.
engine::Color Hex(const char* hex) { return PlayManager::HexToColor(hex).value_or(engine::Color::White()); }

// Null for a grade outside the list, which means for any grade while the list is still empty.
const VideoDatas* GradeOf(const std::vector<VideoDatas>& grades, int grade) {
    return grade >= 0 && grade < static_cast<int>(grades.size()) ? &grades[grade] : nullptr;
}

// Any value other than 0 reads as the second semester, so callers must pass 0 or 1.
const std::vector<VideoData>& SemesterOf(const VideoDatas& grade, int semester) {
    return semester == 0 ? grade.video_data_one : grade.video_data_two;
}

}  // namespace

// A separator is shown between two neighbouring visible tabs: {true, true, true} shows both lines,
// {false, true, true} only the second, and a single tab none.
TabLayout LayOutTabs(const std::array<bool, 3>& isGrade) {
    TabLayout layout;
    layout.tabs = isGrade;
    layout.lines[0] = isGrade[0] && isGrade[1];
    layout.lines[1] = isGrade[1] && isGrade[2];
    // Grades one and three without two are not neighbours, so the pair tests above give no line.
    // The first separator is borrowed to stand between them, and PackTabs closes the gap.
    if (isGrade[0] && isGrade[2] && !isGrade[1]) {
        layout.lines[0] = true;
        layout.lines[1] = false;
    }
    return layout;
}

// Picks the tab that StartCo opens. -1 means no particular grade was asked for, so tapNum is used;
// a grade whose tab is off falls back to it as well, and other values open no tab. With isGrade
// {true, false, true} and tapNum 0, asking for 2 gives 2 and asking for 1 gives 0.
std::optional<int> FirstTab(int selectGrade, int tapNum, const std::array<bool, 3>& isGrade) {
    if (selectGrade == -1) return tapNum;
    if (selectGrade >= 0 && selectGrade <= 2) return isGrade[selectGrade] ? selectGrade : tapNum;
    return std::nullopt;
}

// --- controller -----------------------------------------------------------------

VideoControl* VideoControl::instance() {
    // Answers from the slot while the cached controller is alive and not waiting to be destroyed,
    // and otherwise scans the world. The outcome is stored even when it is null, so a miss is
    // searched for again on the next call.
    ControlSlot* slot = Slot();
    if (!slot) return nullptr;
    if (VideoControl* live = slot->cached.Get(); live && !live->gameObject()->pendingDestroy()) return live;
    VideoControl* found = nullptr;
    engine::World::Current()->ForEachObject([&](engine::GameObject* object) {
        // Once found is set the remaining objects are passed over, so the first match wins.
        if (found || object->pendingDestroy()) return;
        if (auto* control = object->GetComponent<VideoControl>()) found = control;
    });
    slot->cached = found;
    return found;
}

// The newest controller takes over both roles, even while an older one is still being torn down.
// OnDestroyed relies on this to tell whose hook is installed.
void VideoControl::OnCreated() {
    if (ControlSlot* slot = Slot()) {
        slot->cached = this;
        slot->hookOwner = this;
    }
    // The hook captures a checked reference and not this, because AppHooks can hold it after the
    // controller has gone; a late call then does nothing.
    AppHooks::Get().videoListOnOff = [link = engine::Ref<VideoControl>(this)](bool shown) {
        if (VideoControl* live = link.Get()) live->VideoListOnOff(shown);
    };
}

void VideoControl::OnDestroyed() {
    // A reloaded scene's list may have set its own already; that one stays.
    ControlSlot* slot = Slot();
    // Only another live owner stops the clearing. If the owner is this controller, no longer
    // resolves, or there is no slot, the hook is removed.
    if (slot && slot->hookOwner && slot->hookOwner.Get() != this) return;
    AppHooks::Get().videoListOnOff = nullptr;
}

// StartCo uses the search bar, the tabs and the scroll view, so it has to run after
// BuildVideoListScreen has filled in those references.
void VideoControl::OnFirstFrame() { StartCoroutine(StartCo(), "VideoControl.StartCo"); }

// Brings the built screen into use in a fixed order: close the search, wait for the data, copy it,
// load pictures, lay out the tabs, open one, then carry out a pending direct play.
engine::Task VideoControl::StartCo() {
    // Zero seconds, as there is nothing to animate at the start. This also runs the filter, which
    // finds no rows yet and just refreshes the groups and the empty hint.
    Click_Search_Cancel(0.f);
    while (true) {
        // Fetched again on each pass and once more after the loop, because the manager can
        // disappear while the coroutine is suspended.
        PlayManager* manager = PlayManager::Instance();
        if (!manager || manager->isDataLoad) break;
        co_await engine::NextFrame();
    }
    PlayManager* manager = PlayManager::Instance();
    if (!manager) co_return;  // the app is ending
    // Copies of the three grades, from which the rows are built. Index 0 is grade one, the same
    // numbering that tapText, isGrade and Click_Tap use.
    videoClass = {manager->videoDatas.one, manager->videoDatas.two, manager->videoDatas.three};

    // Each grade's pictures, named after its videos.
    std::vector<NamedPicture>* pictures[3] = {&thumnailOne, &thumnailTwo, &thumnailThree};
    // Both semesters of a grade share one picture list. A video whose texture does not load gets
    // no entry, so GetSprite returns null for it.
    for (int grade = 0; grade < 3; ++grade) {
        pictures[grade]->clear();
        for (int semester = 0; semester < 2; ++semester)
            for (const VideoData& record : SemesterOf(videoClass[grade], semester))
                if (auto texture = engine::Resources::LoadTexture("images/thumbnails/" + record.id))
                    pictures[grade]->push_back({record.id, std::move(texture)});
    }

    // One unlocked semester is enough to show a grade's tab; SetList later hides the semester that
    // is still locked.
    for (int grade = 0; grade < 3; ++grade) isGrade[grade] = Data::GetGradeSemester(grade, 0) || Data::GetGradeSemester(grade, 1);
    const TabLayout layout = LayOutTabs(isGrade);
    for (int grade = 0; grade < 3; ++grade)
        if (engine::Text* tab = tapText[grade].Get()) tab->gameObject()->SetActive(layout.tabs[grade]);
    for (int line = 0; line < 2; ++line)
        if (engine::GameObject* separator = textLine[line].Get()) separator->SetActive(layout.lines[line]);
    // Has to follow the SetActive calls above, because PackTabs leaves out inactive items when it
    // places the others.
    PackTabs();

    // Click_Tap builds rows at once, so videoClass must be filled by now. If FirstTab gives
    // nothing, the list stays empty until a tab is tapped.
    if (const std::optional<int> first = FirstTab(Data::SelectGrade(), Data::TapNum(), isGrade)) Click_Tap(*first);

    if (manager->isDirectPlay) {
        if (!manager->taggingName.empty()) Event("Mk_" + manager->taggingName);
        // Cleared before playing so that the request is used once and a later StartCo does not
        // play it again.
        manager->isDirectPlay = false;
        DirectVideoPlay();
    }
}

void VideoControl::PackTabs() {
    // The shown tabs and separators sit side by side from the left, in their order.
    engine::GameObject* order[] = {tapText[0] ? tapText[0]->gameObject() : nullptr, textLine[0].Get(),
                                   tapText[1] ? tapText[1]->gameObject() : nullptr, textLine[1].Get(),
                                   tapText[2] ? tapText[2]->gameObject() : nullptr};
    // x is the left edge of the next item, and half the item's width is added to reach its centre.
    // Widths of 150, 20 and 150 give centres at kTabsLeft + 75, + 160 and + 245.
    float x = kTabsLeft;
    for (engine::GameObject* item : order) {
        // A hidden item takes no room and does not advance x, which is how a missing middle tab
        // closes up.
        if (!item || !item->activeSelf()) continue;
        engine::RectTransform& rect = item->rect();
        rect.anchoredPosition.x = x + rect.sizeDelta.x / 2;
        x += rect.sizeDelta.x;
    }
}

// Switches the list to a grade from 0 to 2, dropping the old rows before building the new ones.
// Events count from one, so grade 0 is logged as "Videolist_set_1". A tap on the tab already open
// is logged but rebuilds nothing.
void VideoControl::Click_Tap(int grade) {
    Event("Videolist_set_" + std::to_string(grade + 1));
    if (grade == selectTapNum) return;
    selectTapNum = grade;
    // Kept in Data so that the next StartCo can come back to this tab through FirstTab.
    Data::SetTapNum(grade);

    // Rows and headers must be told to delete while the lists still name them. Clearing the lists
    // first would leave the old objects on screen with nothing here able to reach them.
    for (auto* rows : {&activeOneLists, &activeTwoLists})
        for (const auto& row : *rows)
            if (VideoList* live = row.Get()) live->Delete();
    for (const auto& header : sublists)
        if (VideoSubList* live = header.Get()) live->Delete();
    activeOneLists.clear();
    activeTwoLists.clear();
    sublists.clear();
    deleteLists.clear();  // its rows are gone with the grade

    // A fling begun in the old grade would carry on over the new rows. The view is therefore
    // stopped and clamped, with inertia off, until SettleListCo gives both settings back.
    if (engine::ScrollRect* scroll = scrollRect.Get()) {
        scroll->inertia = false;
        scroll->movementType = engine::MovementType::Clamped;
        scroll->StopMovement();
    }
    // The first child is the scrolled content, because BuildVideoListScreen creates it before the
    // empty hint. A child added ahead of it would be reset here in its place.
    if (engine::GameObject* scrolled = rectScroll.Get(); scrolled && !scrolled->children().empty())
        scrolled->children().front()->rect().anchoredPosition.y = 0.f;

    const engine::Color selected = Hex(kTabColour);
    const engine::Color grey{0.5f, 0.5f, 0.5f, 1.f};
    for (int tab = 0; tab < 3; ++tab)
        if (engine::Text* caption = tapText[tab].Get()) caption->color = tab == grade ? selected : grey;

    SetList(grade);
    // Comes after SetList so that the new rows and headers also get their check boxes hidden. The
    // delete button is then set from what the new groups report as stored.
    Click_Delete_Cancel();
    SetDeleteButton();
}

// Fills and shows the unlocked semesters of a grade and hides the locked ones, which get no rows.
// It only adds, so Click_Tap has to clear the old rows first.
void VideoControl::SetList(int grade) {
    for (int semester = 0; semester < 2; ++semester) {
        VideoSemester* group = semesters[semester].Get();
        if (!group) continue;
        if (Data::GetGradeSemester(grade, semester)) {
            group->gameObject()->SetActive(true);
            AddList(grade, semester);
        } else {
            group->gameObject()->SetActive(false);
        }
    }
    // An open search goes on filtering the grade just shown, as its text still says.
    if (isSearch) InputValueChanged();
    // Started even when an open search has just counted, because old rows may still be in the
    // groups at that moment; the later count is the one that holds.
    StartCoroutine(SettleListCo(), "VideoControl.SetList");
}

// Quick taps on different tabs can leave several of these waiting at once. Each one recounts and
// sets the same scroll values, so their order does not matter.
engine::Task VideoControl::SettleListCo() {
    // By then the rows of the grade shown before are gone.
    co_await engine::WaitSeconds(0.05f);
    CheckListCount();
    if (engine::ScrollRect* scroll = scrollRect.Get()) {
        scroll->inertia = true;
        scroll->movementType = engine::MovementType::Elastic;
    }
}

// Builds one semester's header and rows, the header first so that it leads the group's vertical
// layout. Nothing is built if the group, the grade or either builder is missing. Calling it twice
// without clearing would append a second set.
void VideoControl::AddList(int grade, int semester) {
    VideoSemester* group = semesters[semester].Get();
    const VideoDatas* records = GradeOf(videoClass, grade);
    if (!group || !records || !pList || !pSubList) return;
    // Raised after the early return above, so a refused build cannot leave the flag on.
    isSetListing = true;
    group->semesterCount = semester;
    const std::vector<VideoData>& list = SemesterOf(*records, semester);

    VideoSubList* header = pSubList(group->gameObject(), semester);
    header->semester = semester;
    // The header receives the label of the semester's first record, such as "1-2", or an empty
    // text when the semester has no videos.
    header->stirngTtile = list.empty() ? std::string() : list.front().type;
    sublists.emplace_back(header);
    // The group's reference lets SetButtonAllDownload and the dump find the header by semester,
    // while sublists serves teardown and the select-all boxes.
    group->videoSubList = header;

    // Rows keep the catalogue's order. Each one joins its semester's list, through which search,
    // delete mode and teardown reach it.
    for (const VideoData& record : list) {
        VideoList* row = pList(group->gameObject(), record.id);
        row->SetList(grade, record);
        RowsOf(semester).emplace_back(row);
    }
    isSetListing = false;
}

// Searches one grade's pictures for the id. Returns null for a grade outside 0 to 2 or an id with
// no picture; should an id occur twice, the first picture is used.
std::shared_ptr<engine::Texture> VideoControl::GetSprite(int grade, const std::string& id) const {
    const std::vector<NamedPicture>* pictures = grade == 0   ? &thumnailOne
                                                : grade == 1 ? &thumnailTwo
                                                : grade == 2 ? &thumnailThree
                                                             : nullptr;
    if (!pictures) return nullptr;
    for (const NamedPicture& picture : *pictures)
        if (picture.name == id) return picture.texture;
    return nullptr;
}

// Recounts the semester groups and shows the empty hint only when no group is active. It must run
// again after anything that adds, removes or filters rows.
void VideoControl::CheckListCount() {
    bool anyShown = false;
    for (const auto& group : semesters) {
        VideoSemester* live = group.Get();
        if (!live) continue;
        // Runs for each live group before its state is read, so a change SetCount makes to the
        // group is seen and an early visible group does not skip the later counts.
        live->SetCount();
        anyShown = anyShown || live->gameObject()->activeSelf();
    }
    // An empty list says why: nothing found, or no grade unlocked yet.
    if (engine::Text* hint = textEmpty.Get()) {
        // An open search bar alone is not a search: with an empty field the hint about unlocking
        // grades is used.
        const bool searching = isSearch && inputField && !inputField->text().empty();
        hint->setText(searching ? "검색 결과가 없습니다." : "교과서의 실험 페이지를 인식하면\n그 학년의 영상이 여기에 나옵니다.");
        hint->gameObject()->SetActive(!anyShown);
    }
}

// --- search -----------------------------------------------------------------------

void VideoControl::Click_Search(float time) {
    // Opens the search by showing the bar, sliding it down over the given seconds and focusing its
    // field. The bar keeps its x; only its y moves.
    isSearch = true;
    Event("Videolist_search");
    SetButtonAllDownload(false);
    if (engine::GameObject* bar = rectSearch.Get()) {
        // The bar has to be active before the field inside it is focused at the end.
        bar->SetActive(true);
        // An earlier slide may still be running, and two tweens on one position would pull against
        // each other.
        engine::KillTweens(&bar->rect());
        engine::AnchorPosTo(&bar->rect(), {bar->rect().anchoredPosition.x, DesignY(kSearchOpenY)}, time)
            ->SetEase(engine::Ease::OutCubic);
    }
    if (engine::InputField* field = inputField.Get()) field->ActivateInputField();
}

// Undoes Click_Search and then clears the text, so the rows are filtered again with an empty
// search. StartCo calls it with zero seconds to set the starting state.
void VideoControl::Click_Search_Cancel(float time) {
    isSearch = false;
    SetButtonAllDownload(true);
    if (engine::GameObject* bar = rectSearch.Get()) {
        engine::KillTweens(&bar->rect());
        engine::AnchorPosTo(&bar->rect(), {bar->rect().anchoredPosition.x, 0.f}, time)->SetEase(engine::Ease::OutCubic);
        bar->SetActive(false);
    }
    // Comes after the bar is hidden, so the field is no longer active in the hierarchy and does
    // not take the focus back.
    Click_Input_Clear();
}

void VideoControl::Click_Input_Clear() {
    if (engine::InputField* field = inputField.Get()) {
        // Set without notifying, so the filter runs once through the call below and not a second
        // time through onValueChanged.
        field->SetTextWithoutNotify("");
        // A hidden bar's field takes no typing.
        if (field->gameObject()->activeInHierarchy()) field->ActivateInputField();
    }
    InputValueChanged();
}

// Filters in place by switching rows on and off. No row is rebuilt and deleteLists is not touched,
// so rows ticked in delete mode stay listed while hidden.
void VideoControl::InputValueChanged() {
    engine::InputField* field = inputField.Get();
    const std::string search = field ? field->text() : std::string();
    for (auto* rows : {&activeOneLists, &activeTwoLists}) {
        for (const auto& row : *rows) {
            VideoList* live = row.Get();
            if (!live) continue;
            // The title on screen is what gets compared; the record's title is used only when the
            // text object is gone.
            const engine::Text* title = live->textTitle.Get();
            live->gameObject()->SetActive(TitleMatches(title ? title->text() : live->vData.title, search));
        }
    }
    // Follows the loop so that the groups and the empty hint reflect the rows just switched.
    CheckListCount();
}

// --- delete mode ------------------------------------------------------------------

void VideoControl::Click_Delete() {
    // One button serves two presses, told apart by deleteOn. The first enters delete mode and
    // shows the check boxes; the second removes the stored copies of the checked videos and leaves
    // the mode.
    if (!deleteOn) {
        deleteOn = true;
        if (engine::Text* caption = textButtonDelete.Get()) caption->setText("선택 삭제");
        if (engine::GameObject* cancel = btnCancel.Get()) cancel->SetActive(true);
        // Save-all and select-all occupy the same right-hand part of the header, so the one is
        // hidden before the other appears.
        SetButtonAllDownload(false);
        for (const auto& header : sublists)
            if (VideoSubList* live = header.Get()) live->SetButtonCheck(true);
        for (auto* rows : {&activeOneLists, &activeTwoLists})
            for (const auto& row : *rows)
                if (VideoList* live = row.Get()) live->SetCheckBox(true);
        return;
    }
    // Logged on the confirming press, even when no row is checked.
    Event("Videolist_delete");
    deleteOn = false;
    // The loop walks a copy, so a change to deleteLists made by the calls inside it cannot upset
    // the iteration.
    const std::vector<engine::Ref<VideoList>> checked = deleteLists;
    for (const auto& row : checked) {
        VideoList* live = row.Get();
        if (!live) continue;
        const std::string id = live->vData.id;
        // The flag is cleared and the file removed before the row is refreshed, so SetDownloadList
        // runs when the video no longer counts as stored.
        Data::SetDownload(id, false);
        AppHooks::Get().DeleteOfflineFile(id);
        live->SetDownloadList();
    }
    deleteLists.clear();
    // Resets the captions, buttons and boxes through the same path as the cancel button.
    // SetDeleteButton then turns the button off if no stored video remains.
    Click_Delete_Cancel();
    SetDeleteButton();
}

// Returns the controls to their normal state. Click_Tap also calls it after each rebuild, so it
// has to work when delete mode was never on.
void VideoControl::Click_Delete_Cancel() {
    deleteOn = false;
    if (engine::Text* caption = textButtonDelete.Get()) caption->setText("  삭제  ");
    if (engine::GameObject* cancel = btnCancel.Get()) cancel->SetActive(false);
    SetButtonAllDownload(true);
    for (auto* rows : {&activeOneLists, &activeTwoLists})
        for (const auto& row : *rows)
            if (VideoList* live = row.Get()) live->SetCheckBox(false);
    for (const auto& header : sublists)
        if (VideoSubList* live = header.Get()) live->SetButtonCheck(false);
}

void VideoControl::SetDeleteButton() {
    bool stored = false;
    // CheckDownloadFile stands on the left of the || so that it runs for each live group, even
    // after an earlier one has reported a stored video.
    for (const auto& group : semesters)
        if (VideoSemester* live = group.Get()) stored = live->CheckDownloadFile() || stored;
    SetDeleteButton(stored);
}

// Colour and interactability change together, so a button that looks off cannot be pressed. The
// Button component sits on the caption's own object.
void VideoControl::SetDeleteButton(bool value) {
    engine::Text* caption = btnDelete.Get();
    if (!caption) return;
    caption->color = Hex(value ? kDeleteOnColour : kDeleteOffColour);
    if (auto* button = caption->GetComponent<engine::Button>()) button->interactable = value;
}

// Groups that have no header are passed over, as a locked semester that was not filled has no
// button to switch.
void VideoControl::SetButtonAllDownload(bool value) {
    // Through the group, so that a semester with nothing left to fetch keeps its button hidden.
    for (const auto& group : semesters)
        if (VideoSemester* live = group.Get(); live && live->videoSubList) live->SetDownladButton(value);
}

// --- playing ----------------------------------------------------------------------

void VideoControl::Play(const VideoData& data) {
    // Set before the player starts, because OnUpdate reads it to decide whether the back key is
    // for the player or leaves the list.
    isVideoPlay = true;
    AppHooks::Get().PlayVideo(data);
}

// Plays the row held in selectVideoList, logs whether the video was stored or streamed, and hides
// the list panel. If that row has been destroyed, nothing happens.
void VideoControl::Click_List() {
    VideoList* row = selectVideoList.Get();
    if (!row) return;
    // Copied so that the record stays valid for the logging below whatever playing does to the
    // row.
    const VideoData record = row->vData;
    Play(record);
    // An empty suffix sends no event, which avoids a name that ends in an underscore.
    if (const std::string suffix = GradeSemesterSuffix(record.type); !suffix.empty())
        Event((Data::GetDownload(record.id) ? "Videolist_downplay_" : "Videolist_streaming_") + suffix);
    VideoListOnOff(false);
}

// Plays the video that the manager's direct request names, looked up in the manager's catalogue
// and not in the list's copy. With a network it plays whether stored or not; without one only a
// stored video is played. An unknown name or grade is logged as a warning and dropped.
void VideoControl::DirectVideoPlay() {
    PlayManager* manager = PlayManager::Instance();
    if (!manager) return;
    const VideoData* found = manager->videoDatas.GetDataById(manager->directName, manager->directGrade);
    if (!found) {
        engine::Log::Warning("direct play: no video " + manager->directName + " in grade " + manager->directGrade);
        return;
    }
    // found points into the manager's catalogue, so the record is copied before playback is
    // started.
    const VideoData record = *found;
    const bool stored = Data::GetDownload(record.id);
    if (engine::Application::internetReachability() != engine::NetworkReachability::NotReachable) {
        Play(record);
    } else {
        if (stored) Play(record);
        manager->isDirectPlay = false;
    }
    // The event covers videos that are stored, with or without a network.
    if (stored) {
        engine::Log::Info("d" + record.type);
        if (const std::string suffix = GradeSemesterSuffix(record.type); !suffix.empty())
            Event("Videolist_downplay_" + suffix);
    }
}

// Leaves for the camera scene. Besides the button, the back key ends here when no menu is open and
// no video is playing.
void VideoControl::Click_AR() {
    Event("Videolist_cam");
    if (PlayManager* manager = PlayManager::Instance()) manager->LoadScene(Data::scene_camera, false);
}

// Called by Click_List and, through the videoListOnOff hook, from the player's side. Only the
// panel is switched; the controller above it stays active, so OnUpdate keeps handling the back
// key.
void VideoControl::VideoListOnOff(bool value) {
    if (engine::GameObject* panel = videoListPanel.Get()) panel->SetActive(value);
}

// Each press of the back key undoes one layer. An open popup keeps the key to itself; otherwise an
// open menu closes, a full-screen player turns to portrait, a portrait player closes, and with
// nothing playing the list gives way to the camera.
void VideoControl::OnUpdate() {
    if (!engine::Input::GetBackKeyDown()) return;
    PlayManager* manager = PlayManager::Existing();
    if (manager && manager->popupOn) return;
    AppHooks& hooks = AppHooks::Get();
    if (VideoMenuList* menu = m_VideoMenuList.Get(); menu && menu->isOn) {
        menu->MenuOff(0.1f);
    } else if (!isVideoPlay) {
        Click_AR();
    } else if (hooks.PlayerIsFullScreen()) {
        hooks.PlayerSetPortrait();
    } else {
        // With the flag cleared, the next press is no longer sent to the player and goes to the
        // camera.
        isVideoPlay = false;
        hooks.PlayerBack();
    }
}

// --- dump -------------------------------------------------------------------------

void DumpVideoList(nlohmann::json& dump) {
    // Reads the slot directly and not through instance(), so taking a dump neither scans the world
    // nor changes the cached controller. Without a live controller the dump gets no "videolist"
    // entry.
    ControlSlot* slot = Slot();
    VideoControl* control = slot ? slot->cached.Get() : nullptr;
    if (!control || control->gameObject()->pendingDestroy()) return;
    nlohmann::json list;
    list["tab"] = control->selectTapNum;
    list["isVideoPlay"] = control->isVideoPlay;
    list["isSearch"] = control->isSearch;
    list["deleteOn"] = control->deleteOn;
    list["search"] = control->inputField ? control->inputField->text() : "";
    list["menu"] = control->m_VideoMenuList && control->m_VideoMenuList->isOn;
    list["panel"] = control->videoListPanel && control->videoListPanel->activeSelf();
    nlohmann::json tabs = nlohmann::json::array();
    for (const auto& tab : control->tapText) tabs.push_back(tab && tab->gameObject()->activeSelf());
    list["tabs"] = tabs;
    nlohmann::json lines = nlohmann::json::array();
    for (const auto& line : control->textLine) lines.push_back(line && line->activeSelf());
    list["lines"] = lines;
    nlohmann::json groups = nlohmann::json::array();
    // Both semesters are written even when a group is missing, so the array index is the semester.
    // Missing objects read as false, zero or an empty text, which keeps the shape of each entry
    // the same.
    for (int semester = 0; semester < 2; ++semester) {
        VideoSemester* group = control->semesters[semester].Get();
        nlohmann::json entry;
        entry["shown"] = group && group->gameObject()->activeSelf();
        entry["count"] = group ? group->count : 0;
        VideoSubList* header = group ? group->videoSubList.Get() : nullptr;
        entry["title"] = header && header->textTitle ? header->textTitle->text() : "";
        entry["saveAll"] = header && header->btnDownload && header->btnDownload->activeSelf();
        entry["selectAllBox"] = header && header->objCheck && header->objCheck->activeSelf();
        entry["selectAll"] = header && header->isCheckAll;
        nlohmann::json rows = nlohmann::json::array();
        for (const auto& row : control->RowsOf(semester)) {
            VideoList* live = row.Get();
            // Rows already destroyed are left out, so the array can be shorter than the list it
            // comes from.
            if (!live) continue;
            rows.push_back({{"id", live->vData.id},
                            {"shown", live->gameObject()->activeSelf()},
                            {"downloaded", live->isDownLoad},
                            {"checkBox", live->iconCheck && live->iconCheck->gameObject()->activeSelf()},
                            {"checked", live->isDelete},
                            {"thumbnail", live->imgThumbnail && live->imgThumbnail->sprite != nullptr}});
        }
        entry["rows"] = rows;
        groups.push_back(entry);
    }
    list["semesters"] = groups;
    nlohmann::json checked = nlohmann::json::array();
    for (const auto& row : control->deleteLists)
        if (row) checked.push_back(row->vData.id);
    list["deleteLists"] = checked;
    const engine::Text* caption = control->btnDelete.Get();
    // Null when the caption or its button is gone, which is reported as not enabled.
    const auto* button = caption ? caption->GetComponent<engine::Button>() : nullptr;
    list["deleteButton"] = {{"enabled", button && button->interactable},
                            {"caption", control->textButtonDelete ? control->textButtonDelete->text() : ""}};
    dump["videolist"] = list;
}

// --- screen -----------------------------------------------------------------------

namespace {

using engine::Vec2;
using namespace engine::ui;

// The two bar heights also place the list: the scroll view begins 100 + 90 = 190 below the top of
// the panel.
constexpr float kTopBarHeight = 100.f;
constexpr float kTabBarHeight = 90.f;
constexpr float kHeaderHeight = 84.f;
constexpr float kRowHeight = 170.f;
constexpr float kMenuHeight = 300.f;

const engine::Color kInk = Rgb(0x1f2933);
const engine::Color kMuted = Rgb(0x7b8794);
const engine::Color kAccent = Rgb(0x03b1e1);

// A rectangle spanning its parent's width, `height` tall, with its top `top` below the parent's top.
void TopStrip(engine::RectTransform& rect, float top, float height) {
    // Positions run downwards from the top here, so y 0 for both anchor and pivot means the top
    // edge. The x anchors 0 and 1 follow the parent's width, and a sizeDelta.x of 0 adds no
    // margin. A top of 100 and a height of 90 cover 100 to 190.
    rect.anchorMin = {0, 0};
    rect.anchorMax = {1, 0};
    rect.pivot = {0.5f, 0.f};
    rect.sizeDelta = {0, height};
    rect.anchoredPosition = {0, top};
}

engine::Image* Icon(engine::GameObject* parent, const std::string& name, const char* picture, engine::Color tint,
                    Vec2 anchor, Vec2 position, Vec2 size) {
    engine::Image* icon = ImageAt(parent, name, tint, anchor, position, size);
    icon->sprite = engine::Resources::LoadTexture(std::string("images/") + picture);
    icon->preserveAspect = true;
    // Off so that a touch on the picture goes to the button or row beneath it.
    icon->raycastTarget = false;
    return icon;
}

// A button drawn as an icon on a clear ground.
engine::Button* IconButton(engine::GameObject* parent, const std::string& name, const char* picture, Vec2 anchor,
                           Vec2 position, const std::string& handler, std::function<void()> action,
                           std::string argument = {}) {
    // The ground has zero alpha but still takes the touch, so the target is 90 by 90 although the
    // icon is only 56 by 56.
    engine::Button* button = ButtonAt(parent, name, "", Rgb(0xffffff, 0.f), anchor, position, {90, 90}, handler,
                                      std::move(action), std::move(argument));
    Icon(button->gameObject(), name + "Icon", picture, kInk, {0.5f, 0.5f}, {0, 0}, {56, 56});
    return button;
}

// A check box: a frame, and the check mark inside it.
std::pair<engine::Image*, engine::GameObject*> CheckBox(engine::GameObject* parent, const std::string& name, Vec2 anchor,
                                                         Vec2 position) {
    // A 48 frame around a 40 ground leaves a border 4 wide; the mark covers the full 48 when on.
    // Returns the frame and the mark, so that a caller can show the box and its tick separately.
    // The mark starts hidden.
    engine::Image* box = ImageAt(parent, name, Rgb(0xcbd2d9), anchor, position, {48, 48});
    box->raycastTarget = false;
    engine::Image* inner = ImageAt(box->gameObject(), name + "Ground", Rgb(0xffffff), {0.5f, 0.5f}, {0, 0}, {40, 40});
    inner->raycastTarget = false;
    engine::Image* mark = ImageAt(box->gameObject(), name + "On", kAccent, {0.5f, 0.5f}, {0, 0}, {48, 48});
    mark->raycastTarget = false;
    Icon(mark->gameObject(), name + "Tick", "icon_check", Rgb(0xffffff), {0.5f, 0.5f}, {0, 0}, {40, 40});
    mark->gameObject()->SetActive(false);
    return {box, mark->gameObject()};
}

VideoList* BuildRow(engine::GameObject* parent, const std::string& id) {
    engine::GameObject* object = engine::GameObject::Create(id, parent);
    // Kept inactive until the references below are set, so the row does not go live half built.
    // Its texts stay empty until AddList calls SetList on it.
    object->SetActive(false);
    TopStrip(object->rect(), 0, kRowHeight);
    auto* ground = object->AddComponent<engine::Image>();
    ground->color = Rgb(0xffffff);
    auto* row = object->AddComponent<VideoList>();
    auto* button = object->AddComponent<engine::Button>();
    // The whole row is one button on this ground. The texts and pictures above it give up their
    // raycasts, so a tap on them still selects the row.
    button->targetGraphic = ground;
    button->AddAction("Click_List", CallWhileAlive(row, &VideoList::Click_List));

    engine::Image* divider = ImageAt(object, "divider", Rgb(0xe4e7eb), {0.5f, 1.f}, {0, -1}, {690, 2});
    divider->raycastTarget = false;
    // The position is the centre: a margin of 30 plus half of 224. The picture spans 30 to 254,
    // and a gap of 24 puts the text at 278.
    engine::Image* thumbnail = ImageAt(object, "imgThumbnail", Rgb(0xd9e2ec), {0.f, 0.5f}, {30 + 112, 0}, {224, 126});
    thumbnail->raycastTarget = false;
    row->imgThumbnail = thumbnail;

    constexpr float textX = 30 + 224 + 24;
    // Centring each label at textX + width / 2 gives them a common left edge: width 380 is centred
    // at 468 and width 200 at 378, and both begin at 278.
    auto label = [&](const std::string& name, int size, engine::Color colour, float y, float width) {
        engine::Text* text = Label(object, name, "", size, colour, {0.f, 0.f}, {textX + width / 2, y}, {width, 44},
                                   engine::TextAnchor::MiddleLeft);
        text->raycastTarget = false;
        text->wrap = engine::TextWrap::Overflow;
        return text;
    };
    // Long titles shrink to fit beside the check box rather than being cut mid-word.
    row->textTitle = label("textTitle", 30, kInk, 42, 380);
    row->textTitle->bold = true;
    row->textTitle->minFontSize = 22;
    row->textInfo = label("textInfo", 23, kMuted, 86, 380);
    row->textInfo->minFontSize = 18;
    row->textTime = label("textTime", 23, kAccent, 128, 200);

    engine::GameObject* group = engine::GameObject::Create("groupDownload", object);
    // Takes the same rectangle as textTime, 278 to 478 across and centred on 128, so showing both
    // would draw one over the other.
    group->rect().Place({0.f, 0.f}, {textX + 100, 128}, {200, 44});
    Icon(group, "iconDownload", "icon_download", kMuted, {0.f, 0.5f}, {14, 0}, {28, 28});
    engine::Text* size = Label(group, "textMb", "", 23, kMuted, {0.f, 0.5f}, {36 + 80, 0}, {160, 44},
                               engine::TextAnchor::MiddleLeft);
    size->raycastTarget = false;
    row->textMb = size;
    row->groupDownload = group;

    auto [box, mark] = CheckBox(object, "iconCheck", {1.f, 0.5f}, {-60, 0});
    row->iconCheck = box;
    row->iconCheckOn = mark;
    // Boxes belong to delete mode; Click_Delete shows them through SetCheckBox.
    box->gameObject()->SetActive(false);
    object->SetActive(true);
    return row;
}

VideoSubList* BuildHeader(engine::GameObject* parent, int semester) {
    engine::GameObject* object = engine::GameObject::Create("subList" + std::to_string(semester), parent);
    // Inactive while it is being assembled, like a row, and switched on once its references are
    // set.
    object->SetActive(false);
    TopStrip(object->rect(), 0, kHeaderHeight);
    object->AddComponent<engine::Image>()->color = Rgb(0xf0f4f8);
    auto* header = object->AddComponent<VideoSubList>();
    const std::string which = std::to_string(semester);

    engine::Text* title = Label(object, "textSubTitle", "", 30, kInk, {0.f, 0.5f}, {30 + 200, 0}, {400, 60},
                                engine::TextAnchor::MiddleLeft);
    title->bold = true;
    title->raycastTarget = false;
    header->textTitle = title;

    // Select-all: the box and a caption, one button.
    engine::Button* all = ButtonAt(object, "objCheck" + which, "", Rgb(0xffffff, 0.f), {1.f, 0.5f}, {-110, 0},
                                   {190, 70}, "Click_Check", CallWhileAlive(header, &VideoSubList::Click_Check), which);
    // Only the mark is kept, since the frame appears and disappears with the button that holds it.
    engine::GameObject* mark = CheckBox(all->gameObject(), "checkAll", {1.f, 0.5f}, {-36, 0}).second;
    engine::Text* allText = Label(all->gameObject(), "textCheckAll", "전체 선택", 24, kMuted, {0.f, 0.5f}, {60, 0},
                                  {120, 50}, engine::TextAnchor::MiddleLeft);
    allText->raycastTarget = false;
    header->objCheck = all->gameObject();
    header->checkBlue = mark;
    all->gameObject()->SetActive(false);

    engine::Button* save = ButtonAt(object, "btnDownload" + which, "", Rgb(0xffffff), {1.f, 0.5f}, {-125, 0}, {190, 58},
                                    "Click_AllSave", CallWhileAlive(header, &VideoSubList::Click_AllSave), which);
    Icon(save->gameObject(), "iconAllSave", "icon_download", kAccent, {0.f, 0.5f}, {30, 0}, {30, 30});
    engine::Text* saveText = Label(save->gameObject(), "textAllSave", "전체 저장", 24, kAccent, {0.f, 0.5f}, {110, 0},
                                   {120, 50}, engine::TextAnchor::MiddleLeft);
    saveText->raycastTarget = false;
    header->btnDownload = save->gameObject();
    // Both header buttons start hidden. SetButtonCheck shows select-all in delete mode, and
    // save-all is switched through the semester group.
    save->gameObject()->SetActive(false);
    object->SetActive(true);
    return header;
}

// Builds a caption that is its own button. The centres start at 115, 275 and 435 for the three
// grades, but only until PackTabs moves the visible ones together.
engine::Text* TabCaption(engine::GameObject* parent, VideoControl* control, int grade) {
    const std::string name = "tapText" + std::to_string(grade);
    engine::Text* caption = Label(parent, name, std::to_string(grade + 1) + "학년", 32, Rgb(0x808080), {0.f, 0.5f},
                                  {40 + 75 + grade * 160.f, 0}, {150, 80});
    caption->bold = true;
    caption->raycastTarget = true;  // the caption is the button
    auto* button = caption->gameObject()->AddComponent<engine::Button>();
    // The handler needs the grade, so it captures a checked reference by hand where handlers
    // without an argument use CallWhileAlive. A press after the controller has gone does nothing.
    button->AddAction("Click_Tap",
                      [link = engine::Ref<VideoControl>(control), grade] {
                          if (VideoControl* live = link.Get()) live->Click_Tap(grade);
                      },
                      std::to_string(grade));
    return caption;
}

VideoMenuList* BuildMenu(engine::GameObject* canvas) {
    engine::GameObject* object = Panel(canvas, "VideoMenuList");
    // Unlike a row or a header, the menu is returned still inactive, so it starts closed.
    object->SetActive(false);
    auto* menu = object->AddComponent<VideoMenuList>();

    // The backdrop fades to full opacity inside a group that keeps the list showing through.
    engine::GameObject* shade = Panel(object, "dimLayer");
    shade->AddComponent<engine::CanvasGroup>()->alpha = 0.55f;
    engine::Image* dim = ImageAt(shade, "dim", Rgb(0x000000), {0, 0}, {0, 0}, {0, 0});
    dim->rect().Stretch();
    menu->dim = dim;

    engine::GameObject* panel = engine::GameObject::Create("menuPanel", object);
    engine::RectTransform& rect = panel->rect();
    // Anchored to the bottom of the screen by its own bottom edge, spanning the full width, and
    // placed at the menu's hidden offset to begin with.
    rect.anchorMin = {0, 1};
    rect.anchorMax = {1, 1};
    rect.pivot = {0.5f, 1.f};
    rect.sizeDelta = {0, kMenuHeight};
    rect.anchoredPosition = {0, DesignY(VideoMenuList::kHiddenY)};
    panel->AddComponent<engine::Image>()->color = Rgb(0xffffff);
    Label(panel, "textMenuTitle", "영상을 어떻게 볼까요?", 30, kInk, {0.5f, 0.f}, {0, 60}, {600, 60})->raycastTarget = false;
    ButtonAt(panel, "btnMenuPlay", "바로 재생", kAccent, {0.5f, 0.f}, {-170, 170}, {300, 100}, "Click_Play",
             CallWhileAlive(menu, &VideoMenuList::Click_Play));
    ButtonAt(panel, "btnMenuDownload", "저장 후 재생", Rgb(0x3988c7), {0.5f, 0.f}, {170, 170}, {300, 100},
             "Click_Download", CallWhileAlive(menu, &VideoMenuList::Click_Download));
    menu->menuPanel = panel;
    return menu;
}

}  // namespace

// Puts the list, the bars and the search under one panel and the menu beside that panel, storing
// each part the controller needs in its fields. The rows are not made here; Click_Tap adds them
// once the catalogue has loaded.
VideoControl* BuildVideoListScreen(engine::GameObject* canvas) {
    engine::GameObject* controllerObject = Panel(canvas, "VideoControl");
    controllerObject->SetActive(false);
    auto* control = controllerObject->AddComponent<VideoControl>();
    // AddList returns without building anything while these are unset, so they must be in place
    // before the first tab opens.
    control->pList = BuildRow;
    control->pSubList = BuildHeader;

    engine::GameObject* panel = Panel(controllerObject, "videoListPanel");
    ImageAt(panel, "listBackground", Rgb(0xffffff), {0, 0}, {0, 0}, {0, 0})->rect().Stretch();
    control->videoListPanel = panel;

    // The list: a scroll view under the bars, its content the two semester groups.
    engine::GameObject* view = engine::GameObject::Create("rectScroll", panel);
    view->rect().Stretch(0, kTopBarHeight + kTabBarHeight, 0, 0);
    view->AddComponent<engine::Image>()->color = Rgb(0xffffff);  // takes the drags between rows
    view->AddComponent<engine::RectMask>();
    auto* scroll = view->AddComponent<engine::ScrollRect>();
    scroll->movementType = engine::MovementType::Elastic;
    engine::GameObject* content = engine::GameObject::Create("content", view);
    TopStrip(content->rect(), 0, 0);
    content->AddComponent<engine::VerticalLayout>()->paddingBottom = 40.f;
    scroll->content = content;
    control->scrollRect = scroll;
    control->rectScroll = view;
    // Belongs to the view and not to the content, so it does not scroll and is not counted among
    // the semester groups.
    engine::Text* empty = Label(view, "textEmpty", "", 28, kMuted, {0.5f, 0.f}, {0, 200}, {640, 120});
    empty->gameObject()->SetActive(false);
    control->textEmpty = empty;
    for (int semester = 0; semester < 2; ++semester) {
        engine::GameObject* group = engine::GameObject::Create("semester" + std::to_string(semester), content);
        TopStrip(group->rect(), 0, 0);
        group->AddComponent<engine::VerticalLayout>();
        auto* semesterGroup = group->AddComponent<VideoSemester>();
        semesterGroup->semesterCount = semester;
        control->semesters[semester] = semesterGroup;
    }

    // Tabs, their separators, and the delete mode's buttons.
    engine::Image* tabBar = ImageAt(panel, "tabBar", Rgb(0xffffff), {0, 0}, {0, 0}, {0, 0});
    TopStrip(tabBar->rect(), kTopBarHeight, kTabBarHeight);
    ImageAt(tabBar->gameObject(), "tabRule", Rgb(0xe4e7eb), {0.5f, 1.f}, {0, -1}, {750, 2})->raycastTarget = false;
    for (int grade = 0; grade < 3; ++grade) control->tapText[grade] = TabCaption(tabBar->gameObject(), control, grade);
    // Separators start in the gaps between the tabs: the first tab ends at 190 and the second
    // begins at 200, so the first line is centred at 195 and the next at 355.
    for (int line = 0; line < 2; ++line) {
        engine::Text* separator = Label(tabBar->gameObject(), "textLine" + std::to_string(line), "|", 30,
                                        Rgb(0xcbd2d9), {0.f, 0.5f}, {40 + 155 + line * 160.f, 0}, {20, 60});
        separator->raycastTarget = false;
        control->textLine[line] = separator->gameObject();
    }
    // Starts in the off colour; SetDeleteButton recolours it once the groups have been asked for
    // stored videos.
    engine::Text* deleteCaption = Label(tabBar->gameObject(), "btnDelete", "  삭제  ", 28, Hex(VideoControl::kDeleteOffColour),
                                        {1.f, 0.5f}, {-90, 0}, {150, 70});
    deleteCaption->bold = true;
    deleteCaption->wrap = engine::TextWrap::Overflow;
    deleteCaption->raycastTarget = true;
    deleteCaption->gameObject()->AddComponent<engine::Button>()->AddAction(
        "Click_Delete", CallWhileAlive(control, &VideoControl::Click_Delete));
    // Both fields name the same text: btnDelete is used for its colour and button state,
    // textButtonDelete for its wording.
    control->btnDelete = deleteCaption;
    control->textButtonDelete = deleteCaption;
    engine::Text* cancel = Label(tabBar->gameObject(), "btnCancel", "취소", 28, kMuted, {1.f, 0.5f}, {-215, 0}, {100, 70});
    cancel->raycastTarget = true;
    cancel->gameObject()->AddComponent<engine::Button>()->AddAction(
        "Click_Delete_Cancel", CallWhileAlive(control, &VideoControl::Click_Delete_Cancel));
    control->btnCancel = cancel->gameObject();
    // Shown by Click_Delete and hidden again by Click_Delete_Cancel, so it is visible only in
    // delete mode.
    cancel->gameObject()->SetActive(false);

    // The title bar: back to the camera, the title, the search.
    engine::Image* topBar = ImageAt(panel, "topBar", Rgb(0xffffff), {0, 0}, {0, 0}, {0, 0});
    TopStrip(topBar->rect(), 0, kTopBarHeight);
    IconButton(topBar->gameObject(), "btnAR", "icon_camera", {0.f, 0.5f}, {70, 0}, "Click_AR",
               CallWhileAlive(control, &VideoControl::Click_AR));
    Label(topBar->gameObject(), "textTitle", "실험 영상 목록", 36, kInk, {0.5f, 0.5f}, {0, 0}, {420, 70})->bold = true;
    IconButton(topBar->gameObject(), "btnSearch", "icon_search", {1.f, 0.5f}, {-70, 0}, "Click_Search",
               [link = engine::Ref<VideoControl>(control)] {
                   if (VideoControl* live = link.Get()) live->Click_Search(VideoControl::kSearchSeconds);
               },
               "0.2");

    // The search bar: above the screen while closed, it comes down over the title bar.
    engine::Image* bar = ImageAt(panel, "rectSearch", Rgb(0xffffff), {0, 0}, {0, 0}, {0, 0});
    bar->rect().anchorMin = {0, 0};
    bar->rect().anchorMax = {1, 0};
    // The pivot is on the bar's bottom edge. At y 0 that edge lies on the panel's top, which
    // leaves all 100 units of the bar outside.
    bar->rect().pivot = {0.5f, 1.f};
    bar->rect().sizeDelta = {0, kTopBarHeight};
    bar->rect().anchoredPosition = {0, 0};
    engine::GameObject* searchBar = bar->gameObject();
    engine::Image* box = ImageAt(searchBar, "searchBox", Rgb(0xf0f4f8), {0.f, 0.5f}, {30 + 270, 0}, {540, 76});
    Icon(box->gameObject(), "iconSearch", "icon_search", kMuted, {0.f, 0.5f}, {34, 0}, {36, 36});
    auto* field = box->gameObject()->AddComponent<engine::InputField>();
    engine::Text* typed = Label(box->gameObject(), "inputText", "", 28, kInk, {0.f, 0.5f}, {64 + 190, 0}, {380, 60},
                                engine::TextAnchor::MiddleLeft);
    // Typed text is shown literally; with rich text on, an input such as <b> would be taken as
    // markup.
    typed->richText = false;
    typed->raycastTarget = false;
    typed->wrap = engine::TextWrap::Overflow;
    engine::Text* hint = Label(box->gameObject(), "inputPlaceholder", "영상 제목 검색", 28, Rgb(0xa0aec0), {0.f, 0.5f},
                               {64 + 190, 0}, {380, 60}, engine::TextAnchor::MiddleLeft);
    hint->raycastTarget = false;
    field->textComponent = typed;
    field->placeholder = hint;
    // The argument is ignored because InputValueChanged reads the field itself, which lets
    // Click_Input_Clear and SetList call it too.
    field->onValueChanged = [link = engine::Ref<VideoControl>(control)](const std::string&) {
        if (VideoControl* live = link.Get()) live->InputValueChanged();
    };
    control->inputField = field;
    IconButton(box->gameObject(), "btnInputClear", "icon_close", {1.f, 0.5f}, {-40, 0}, "Click_Input_Clear",
               CallWhileAlive(control, &VideoControl::Click_Input_Clear));
    engine::Text* close = Label(searchBar, "btnSearchCancel", "취소", 30, kInk, {1.f, 0.5f}, {-80, 0}, {120, 76});
    close->raycastTarget = true;
    close->gameObject()->AddComponent<engine::Button>()->AddAction(
        "Click_Search_Cancel",
        [link = engine::Ref<VideoControl>(control)] {
            if (VideoControl* live = link.Get()) live->Click_Search_Cancel(VideoControl::kSearchSeconds);
        },
        "0.2");
    control->rectSearch = searchBar;

    // Attached to the controller object and not to the list panel, so hiding the panel does not
    // hide the menu with it.
    control->m_VideoMenuList = BuildMenu(controllerObject);
    // Activated last, when the references, builders and menu are all in place for the controller's
    // first frame.
    controllerObject->SetActive(true);
    return control;
}

}  // namespace quillet
