/*
 * Runs the rows, semester headers, semester groups and row menu of the video list, which find each
 * other through VideoControl::instance() and share its row lists, delete set and selected row. A
 * row filled by SetList looks up whether its video is stored and shows either the running time or
 * the download size. A tap then plays a stored video, opens the row menu for one that is not
 * stored, or toggles the delete mark while check boxes are on. Headers apply checking and
 * downloading to a whole semester, and downloads are handed to AppHooks after a look at the
 * network type.
 */
#include "app/catalogue/list/VideoList.h"

#include <algorithm>
#include <utility>

#include "app/catalogue/list/VideoControl.h"
#include "app/core/AppHooks.h"
#include "app/core/Data.h"
#include "app/core/PlayManager.h"
#include "app/popups/Popups.h"
#include "engine/Tweens.h"

namespace quillet {

namespace {

// Without a PlayManager the event is dropped, so callers need no check of their own.
void Event(const std::string& name) {
    if (PlayManager* manager = PlayManager::Instance()) manager->GAEvent(name);
}

void Show(const engine::Ref<engine::GameObject>& object, bool shown) {
    if (engine::GameObject* live = object.Get()) live->SetActive(shown);
}

void ShowNoNetwork() {
    if (PlayManager* manager = PlayManager::Instance()) manager->ShowPopup_Network();
}

bool PopupIsOpen() {
    PlayManager* manager = PlayManager::Existing();
    return manager && manager->popupOn;
}

// The mobile-data question; its OK button then runs `start`. Nothing while another popup is open.
void AskBeforeMobileData(std::function<void()> start) {
    if (PopupIsOpen()) return;
    engine::GameObject* root = engine::Resources::Instantiate("Popup/Popup_WiFi");
    auto* popup = root ? root->GetComponent<PopupWiFi>() : nullptr;
    // If the popup or its OK button cannot be found, start never runs, so no download begins on
    // mobile data without a confirmation.
    if (!popup || !popup->btnOK) return;
    popup->btnOK->AddListener(std::move(start));
}

}  // namespace

// Only tests whether the size parses: a readable size is shown exactly as it was given, anything
// else as "0mb".
std::string RowSizeText(const std::string& size) {
    bool ok = false;
    SizeInMegabytes(size, &ok);
    return ok ? size : "0mb";
}

// Finds the label anywhere in the type, so a type containing "2-1" gives "2a". With no label the
// result is empty, and Click_Download then sends no second event.
std::string GradeSemesterSuffix(const std::string& type) {
    static constexpr std::pair<const char*, const char*> kLabels[] = {
        {"1-1", "1a"}, {"1-2", "1b"}, {"2-1", "2a"}, {"2-2", "2b"}, {"3-1", "3a"}, {"3-2", "3b"}};
    for (const auto& [label, suffix] : kLabels)
        if (type.find(label) != std::string::npos) return suffix;
    return {};
}

std::string SemesterTitle(const std::string& label, int count) { return label + "(" + std::to_string(count) + ")"; }

// An empty search matches every title; otherwise the text must occur in the title exactly, upper
// and lower case included.
bool TitleMatches(const std::string& title, const std::string& search) {
    return search.empty() || title.find(search) != std::string::npos;
}

// --- row ------------------------------------------------------------------------

void VideoList::SetList(int grade, const VideoData& data) {
    VideoControl* control = VideoControl::instance();
    if (engine::Image* thumbnail = imgThumbnail.Get()) {
        thumbnail->sprite = control ? control->GetSprite(grade, data.id) : nullptr;
        // A video without a picture keeps the plain tile of its grade.
        thumbnail->color = thumbnail->sprite ? engine::Color::White() : engine::Color{0.85f, 0.88f, 0.92f, 1.f};
    }
    // Must be set before SetDownloadList, which reads the id, type and size from vData.
    vData = data;
    if (engine::Text* label = textTitle.Get()) label->setText(data.title);
    if (engine::Text* label = textInfo.Get()) label->setText(data.page + " " + data.title_sub);
    if (engine::Text* label = textTime.Get()) label->setText(data.video_time);
    SetDownloadList();
}

// Looks the stored state up afresh, so it can be called again whenever a copy may have been added
// or removed. The running time and the download group take turns: exactly one of them is meant to
// show.
void VideoList::SetDownloadList() {
    isDownLoad = Data::GetDownload(vData.id);
    if (isDownLoad) {
        Show(groupDownload, false);
        if (textTime) textTime->gameObject()->SetActive(true);
        if (VideoControl* control = VideoControl::instance()) {
            // A type with "-1" in it, such as "2-1", belongs to the first group (0); "2-2" has no
            // "-1" and goes to the second (1).
            const int semester = vData.type.find("-1") != std::string::npos ? 0 : 1;
            // Passing true only asks for a new check: the group's button still hides once this was
            // the last row without a stored copy.
            if (VideoSemester* group = control->semesters[semester].Get()) group->SetDownladButton(true);
        }
    } else {
        Show(groupDownload, true);
        if (textTime) textTime->gameObject()->SetActive(false);
        if (engine::Text* label = textMb.Get()) label->setText(RowSizeText(vData.size));
    }
}

void VideoList::Click_List() {
    VideoControl* control = VideoControl::instance();
    if (!control) return;
    if (!isCheckOn) {
        Event("Videolist_play");
        // Set before either path, because the menu's download later takes its record from the
        // selected row.
        control->selectVideoList = this;
        if (isDownLoad) {
            control->Click_List();  // a stored copy plays without asking the network
        } else if (VideoMenuList* menu = control->m_VideoMenuList.Get()) {
            menu->MenuOn();
        }
        return;
    }
    if (!isDownLoad) return;  // nothing to delete
    if (isDelete) ListCheckOff();
    else ListCheckOn();
}

void VideoList::ListCheckOn() {
    if (!isDownLoad) return;
    isDelete = true;
    Show(iconCheckOn, true);
    VideoControl* control = VideoControl::instance();
    if (!control) return;
    auto& checked = control->deleteLists;
    // The row may already be in the set, for example when it was ticked by hand before the
    // header's check-all, and must not be listed twice.
    if (std::find(checked.begin(), checked.end(), engine::Ref<VideoList>(this)) == checked.end()) checked.emplace_back(this);
}

void VideoList::ListCheckOff() {
    if (!isDownLoad) return;
    isDelete = false;
    Show(iconCheckOn, false);
    VideoControl* control = VideoControl::instance();
    if (!control) return;
    std::erase_if(control->deleteLists, [this](const engine::Ref<VideoList>& row) { return row.Get() == this; });
}

// Switches the box itself and hides the tick when turned off. It leaves isDelete and the
// controller's delete set alone; those are cleared through ListCheckOff.
void VideoList::SetCheckBox(bool value) {
    isCheckOn = value;
    engine::Image* box = iconCheck.Get();
    if (!box) return;
    // A row without a stored copy shows a dimmed box that cannot be checked.
    box->setAlpha(isDownLoad ? 1.f : 0.2f);
    box->gameObject()->SetActive(value);
    if (!value) Show(iconCheckOn, false);
}

void VideoList::Delete() { engine::GameObject::Destroy(gameObject()); }

// --- header ---------------------------------------------------------------------

void VideoSubList::Click_Check() {
    engine::Log::Info("Click_Check");
    isCheckAll = !isCheckAll;
    SetCheck();
}

// Brings all rows of the semester in line with isCheckAll. Rows without a stored copy ignore the
// call, so check-all marks only what can be deleted.
void VideoSubList::SetCheck() {
    Show(checkBlue, isCheckAll);
    VideoControl* control = VideoControl::instance();
    if (!control) return;
    // A copy: checking changes the controller's set, never the rows of the semester.
    const std::vector<engine::Ref<VideoList>> rows = control->RowsOf(semester);
    for (const auto& row : rows) {
        if (VideoList* live = row.Get()) {
            if (isCheckAll) live->ListCheckOn();
            else live->ListCheckOff();
        }
    }
}

void VideoSubList::SetButtonCheck(bool value) {
    // Resetting first unticks the semester's stored rows and takes them out of the delete set,
    // whether the check box is being shown or hidden.
    isCheckAll = false;
    SetCheck();
    Show(objCheck, value);
}

void VideoSubList::Click_AllSave() {
    VideoControl* control = VideoControl::instance();
    const int grade = control ? control->selectTapNum + 1 : 0;
    // With tab index 1 and the first semester this sends "Videolist_alldown_2a". It is sent before
    // the network check, so presses made offline count too.
    Event("Videolist_alldown_" + std::to_string(grade) + (semester == 0 ? "a" : "b"));
    // Copied so that the popup's callback holds a plain number and does not depend on this header
    // still existing when OK is pressed.
    const int which = semester;
    switch (engine::Application::internetReachability()) {
        case engine::NetworkReachability::NotReachable: ShowNoNetwork(); break;
        case engine::NetworkReachability::ReachableViaLocalAreaNetwork: AppHooks::Get().DownloadSemester(which); break;
        case engine::NetworkReachability::ReachableViaCarrierDataNetwork:
            AskBeforeMobileData([which] { AppHooks::Get().DownloadSemester(which); });
            break;
    }
}

void VideoSubList::Delete() { engine::GameObject::Destroy(gameObject()); }

// --- semester group ---------------------------------------------------------------

void VideoSemester::SetCount() {
    VideoSubList* header = videoSubList.Get();
    if (!header) return;
    int shown = 0;
    for (auto& child : gameObject()->children())
        if (child->activeSelf() && !child->pendingDestroy()) ++shown;
    count = shown - 1;  // the header
    if (count <= 0) {
        gameObject()->SetActive(false);
        return;
    }
    gameObject()->SetActive(true);
    if (engine::Text* title = header->textTitle.Get()) title->setText(SemesterTitle(header->stirngTtile, count));
}

// True as soon as one row has no stored copy, meaning there is still something to download. An
// empty semester gives false.
bool VideoSemester::CheckDownload() {
    VideoControl* control = VideoControl::instance();
    if (!control) return false;
    for (const auto& row : control->RowsOf(semesterCount)) {
        if (row && !row->isDownLoad) {
            engine::Log::Info("True!!!!");
            return true;
        }
    }
    return false;
}

// The counterpart of CheckDownload: true as soon as one row does have a stored copy.
bool VideoSemester::CheckDownloadFile() {
    VideoControl* control = VideoControl::instance();
    if (!control) return false;
    for (const auto& row : control->RowsOf(semesterCount)) {
        if (row && row->isDownLoad) {
            engine::Log::Info("True!!!!");
            return true;
        }
    }
    return false;
}

// False always hides the button. True shows it only if some row still lacks a stored copy and no
// search is active.
void VideoSemester::SetDownladButton(bool value) {
    VideoSubList* header = videoSubList.Get();
    if (!header || !header->btnDownload) return;
    VideoControl* control = VideoControl::instance();
    const bool searching = control && control->isSearch;
    header->btnDownload->SetActive(value && CheckDownload() && !searching);
}

// --- row menu -----------------------------------------------------------------------

void VideoMenuList::OnCreated() {
    // Starts transparent so that the first MenuOn has something to fade in from.
    if (engine::Image* backdrop = dim.Get()) backdrop->setAlpha(0.f);
}

void VideoMenuList::MenuOn() {
    isOn = true;
    gameObject()->SetActive(true);
    if (engine::Image* backdrop = dim.Get()) {
        engine::KillTweens(backdrop);
        engine::FadeTo(backdrop, 1.f, kOpenSeconds)->SetEase(engine::Ease::OutCubic);
    }
    if (engine::GameObject* panel = menuPanel.Get()) {
        // A closing slide still under way would hide the menu just opened when it ends.
        engine::KillTweens(&panel->rect());
        engine::AnchorPosTo(&panel->rect(), {panel->rect().anchoredPosition.x, DesignY(kShownY)}, kOpenSeconds)
            ->SetEase(engine::Ease::OutCubic);
    }
}

// Clears isOn at once, but the object stays active until the slide ends, since hiding it earlier
// would cut the animation short.
void VideoMenuList::MenuOff(float time) {
    isOn = false;
    if (engine::Image* backdrop = dim.Get()) {
        engine::KillTweens(backdrop);
        engine::FadeTo(backdrop, 0.f, time)->SetEase(engine::Ease::OutCubic);
    }
    engine::GameObject* panel = menuPanel.Get();
    if (!panel) {
        gameObject()->SetActive(false);
        return;
    }
    engine::KillTweens(&panel->rect());
    engine::AnchorPosTo(&panel->rect(), {panel->rect().anchoredPosition.x, DesignY(kHiddenY)}, time)
        ->SetEase(engine::Ease::OutCubic)
        .OnComplete([menu = engine::Ref<VideoMenuList>(this)] {
            // The menu may have been destroyed or opened again by the time the slide completes; it
            // is hidden only if it still exists and is still off.
            if (VideoMenuList* live = menu.Get(); live && !live->isOn) live->gameObject()->SetActive(false);
        });
}

// The row menu opens only for videos without a stored copy, so playing from here needs a network,
// unlike a tap on a stored row.
void VideoMenuList::Click_Play() {
    if (engine::Application::internetReachability() == engine::NetworkReachability::NotReachable) {
        ShowNoNetwork();
        return;
    }
    MenuOff(0.f);
    if (VideoControl* control = VideoControl::instance()) control->Click_List();
}

void VideoMenuList::Click_Download() {
    VideoControl* control = VideoControl::instance();
    VideoList* row = control ? control->selectVideoList.Get() : nullptr;
    if (!row) return;
    // A copy, because the mobile-data popup may be answered after the row has been destroyed or
    // the selection has changed.
    const VideoData record = row->vData;
    Event("Videolist_down");
    if (const std::string suffix = GradeSemesterSuffix(record.type); !suffix.empty()) Event("Videolist_down_" + suffix);
    switch (engine::Application::internetReachability()) {
        case engine::NetworkReachability::NotReachable:
            engine::Log::Info("NoInternet");
            ShowNoNetwork();
            break;
        case engine::NetworkReachability::ReachableViaLocalAreaNetwork:
            engine::Log::Info("WiFi");
            AppHooks::Get().DownloadVideo(record);
            break;
        case engine::NetworkReachability::ReachableViaCarrierDataNetwork:
            engine::Log::Info("Data");
            AskBeforeMobileData([record] { AppHooks::Get().DownloadVideo(record); });
            break;
    }
}

}  // namespace quillet
