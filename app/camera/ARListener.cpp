/*
 * Registers the pages of the chosen grade with the image tracker and turns a recognised page into
 * a popup or a jump to the video scene. A coroutine started on the first frame fills the registry
 * and starts tracker and camera; a second one sets isListener once the page data is loaded. Each
 * update then marks all pages as lost, shows those the tracker reports and passes their names to
 * Examine while isListener is set. The name map and registered_, which keeps the order, are filled
 * and cleared together.
 */
#include "app/camera/ARListener.h"

#include "app/camera/CameraControl.h"
#include "app/camera/PopupVideoTwoSelect.h"
#include "app/core/AppHooks.h"
#include "app/core/Data.h"
#include "app/core/PlayManager.h"

namespace quillet {

// A key is looked for anywhere in a page's name, and the first match wins. The titles follow the
// order of the key: for a page ending in "_light1_video1", titleOne labels the button for light1
// and titleTwo the one for video1.
const std::array<TwoChoice, 5> kTwoChoices{{
    {"snack1_dolls1", "감압 용기 속 과자 봉지의 변화", "오줌싸개 인형"},
    {"light1_video1", "빛의 합성", "영상 장치에서 색이 표현되는 원리"},
    {"can2_silver2", "알루미늄 캔 굴리기", "손대지 않고 은박 구 끌어당기기"},
    {"earth2_sun2", "지구에서 본 별의 일주 운동", "태양과 별자리의 위치 변화"},
    {"temp2_gas2", "온도에 따른 고체의 용해도", "기체의 용해도"},
}};

// Gives at least one part, and keeps empty ones: "a_b" gives "a" and "b", "a_" gives "a" and "",
// and an empty name gives one empty part. Examine depends on this when it reads parts 0 and 1 of a
// name that holds "_".
std::vector<std::string> SplitName(std::string_view name) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t at = name.find('_', start);
        if (at == std::string_view::npos) {
            parts.emplace_back(name.substr(start));
            return parts;
        }
        parts.emplace_back(name.substr(start, at - start));
        start = at + 1;
    }
}

namespace {

// The listener that set the app's hooks, so that a listener going away clears only its own.
struct ListenerSlot {
    // The listener found last by instance(); as a reference it can be tested after the listener is
    // gone.
    engine::Ref<ARListener> cached;
    engine::Ref<ARListener> hookOwner;
};

// The slot belongs to the current world, so nothing is carried from one world to the next. Null
// when there is no world, which each caller tests.
ListenerSlot* Slot() {
    engine::World* world = engine::World::Current();
    return world ? &world->Slot<ListenerSlot>() : nullptr;
}

// No manager counts as no popup.
bool PopupOpen() {
    PlayManager* manager = PlayManager::Existing();
    return manager && manager->popupOn;
}

}  // namespace

ARListener* ARListener::instance() {
    ListenerSlot* slot = Slot();
    if (!slot) return nullptr;
    // A cached listener that is about to be destroyed is not handed out; the search below then
    // replaces it, also with null when nothing is found.
    if (ARListener* live = slot->cached.Get(); live && !live->gameObject()->pendingDestroy()) return live;
    ARListener* found = engine::World::Current()->FindFirstComponent<ARListener>();
    slot->cached = found;
    return found;
}

// --- creation and set-up -------------------------------------------------------

void ARListener::OnCreated() {
    // The loading overlay goes up here and comes down in SetUpCo when there is no grade, or
    // otherwise in CheckCo.
    if (PlayManager* manager = PlayManager::Instance()) manager->Loading(true);
    Init();
    if (!cameraBackground) cameraBackground = engine::World::Current()->FindFirstComponent<engine::CameraBackgroundBehaviour>();
    if (!cameraBackground) engine::Log::Error("ARListener: the camera background component cannot be found");
    if (ListenerSlot* slot = Slot()) slot->hookOwner = this;
    // The hook holds a reference instead of a bare pointer, so a call that comes after this
    // listener is gone does nothing.
    AppHooks::Get().setListener = [self = engine::Ref<ARListener>(this)](bool listening) {
        if (ARListener* live = self.Get()) live->isListener = listening;
    };
}

void ARListener::OnFirstFrame() { StartCoroutine(SetUpCo(), "ARListener.SetUpCo"); }

// Null is ignored, and the first trackable of a name stays. A name is added to map and list
// together, so the list holds no duplicates and AddTrackerData loads each name once.
void ARListener::Register(engine::ImageTrackableBehaviour* trackable) {
    if (!trackable) return;
    const std::string& name = trackable->trackableName;
    if (imageTrackablesMap.count(name)) {
        engine::Log::Warning("ARListener: trackable " + name + " is registered twice; the first one stays");
        return;
    }
    imageTrackablesMap[name] = trackable;
    registered_.push_back(name);
}

engine::Task ARListener::SetUpCo() {
    co_await engine::WaitSeconds(kSetUpDelaySeconds);
    // Starts from an empty registry, so that pages registered earlier are not reported as
    // duplicates.
    imageTrackablesMap.clear();
    registered_.clear();
    const int grade = Data::SelectGrade();
    // A stored grade outside 0..2 (a damaged store) has no pages: it is treated as none.
    const bool hasGrade = grade >= 0 && grade < static_cast<int>(trackDatas.size());
    if (grade != -1 && !hasGrade) engine::Log::Warning("ARListener: no pages for the stored grade " + std::to_string(grade));
    if (hasGrade) {
        // The adDatas pages come after the grade's own, so on an equal name the grade's page
        // stays. Without a grade neither list is registered.
        for (auto& trackable : trackDatas[static_cast<size_t>(grade)].trackList) Register(trackable.Get());
        for (auto& trackable : adDatas.trackList) Register(trackable.Get());
    }
    // With a grade the overlay stays up until CheckCo ends; without one it is taken down now.
    if (PlayManager* manager = PlayManager::Instance()) manager->Loading(hasGrade);
    isListener = false;
    engine::Time::setVSyncCount(0);
    engine::Time::setTargetFrameRate(60);
    // The order counts: the image tracker is started before page data is added to it, and the
    // camera follows last.
    engine::TrackerManager::StartTracker(engine::TrackerKind::Image);
    AddTrackerData();
    StartCamera();
    // (No optical see-through display on a phone: the camera picture stays.)
    auto completed = [] { return engine::TrackerManager::IsTrackerDataLoadCompleted(); };
    // This wait lasts while loading still reads as completed, and CheckCo then waits for the
    // completion itself. Without it, a completed state from before this load would set isListener
    // at once.
    co_await engine::WaitWhile(completed);
    StartCoroutine(CheckCo(), "ARListener.CheckCo");
}

engine::Task ARListener::CheckCo() {
    auto completed = [] { return engine::TrackerManager::IsTrackerDataLoadCompleted(); };
    co_await engine::WaitUntil(completed);
    isListener = true;
    if (PlayManager* manager = PlayManager::Instance()) manager->Loading(false);
}

// Loads in registration order and asks for a load after each file. A packaged "a.dat" is taken
// from PackagedDataDirectory() + "/a.dat", an Absolute name is used as it stands, and Other loads
// nothing.
void ARListener::AddTrackerData() {
    for (const std::string& name : registered_) {
        engine::ImageTrackableBehaviour* trackable = imageTrackablesMap[name].Get();
        if (!trackable || trackable->trackerDataFileName.empty()) continue;
        switch (trackable->storageType) {
            case engine::StorageType::StreamingAssets:
                engine::TrackerManager::AddTrackerData(
                    engine::TrackerManager::PackagedDataDirectory() + "/" + trackable->trackerDataFileName, false);
                engine::TrackerManager::LoadTrackerData();
                break;
            case engine::StorageType::Absolute:
                engine::TrackerManager::AddTrackerData(trackable->trackerDataFileName, false);
                engine::TrackerManager::LoadTrackerData();
                break;
            case engine::StorageType::Other: break;
        }
    }
}

void ARListener::SetNormalMode() { engine::TrackerManager::SetTrackingOption(engine::TrackingOption::Normal); }
void ARListener::SetExtendedMode() { engine::TrackerManager::SetTrackingOption(engine::TrackingOption::Extended); }
void ARListener::SetMultiMode() { engine::TrackerManager::SetTrackingOption(engine::TrackingOption::Multi); }

// --- every frame ---------------------------------------------------------------

void ARListener::DisableAllTrackables() {
    for (auto& [name, trackable] : imageTrackablesMap)
        if (engine::ImageTrackableBehaviour* live = trackable.Get()) live->OnTrackFail();
}

void ARListener::OnUpdate() {
    // Every page is first marked as lost and the visible ones are marked as found again below, so
    // a page that drops out of the results needs no handling of its own.
    DisableAllTrackables();
    std::optional<engine::TrackingState> state = engine::TrackerManager::UpdateTrackingState();
    if (!state) return;
    if (engine::CameraBackgroundBehaviour* background = cameraBackground.Get()) background->UpdateCameraImage(*state);
    for (int index = 0; index < state->count(); ++index) {
        const engine::TrackableResult& trackable = state->trackable(index);
        const auto found = imageTrackablesMap.find(trackable.name);
        // The tracker knows only the pages loaded for this scene; anything else is not ours.
        if (found == imageTrackablesMap.end() || !found->second) continue;
        // Pages are shown even while isListener is false; only the opening of popups and videos
        // waits for it.
        found->second->OnTrackSuccess(trackable.id, trackable.name, trackable.pose);
        if (!isListener) continue;
        trackingName = trackable.name;
        // False ends the pass: if the second of three pages opens the two-choice popup, the third
        // is neither shown nor examined in this update.
        if (!Examine(trackable.name)) break;
    }
}

// Runs in each update for each page in view, so the branches that open a popup must first test
// that none is open. True lets OnUpdate go on to the next page, and false stops it.
bool ARListener::Examine(const std::string& name) {
    PlayManager* manager = PlayManager::Instance();
    if (!manager) return true;
    if (name == "icon_quillet" || name == "qr_quillet") {
        if (!PopupOpen()) {
            manager->GAEvent("Mk_" + name);
            engine::Resources::Instantiate(name == "icon_quillet" ? "Popup/Popup_CamerGuide_A" : "Popup/Popup_CamerGuide_B");
        }
        return true;
    }
    if (name.find("ad_") != std::string::npos) {
        if (engine::Application::internetReachability() != engine::NetworkReachability::NotReachable) {
            if (!PopupOpen()) {
                manager->GAEvent("Mk_" + name);
                engine::Resources::Instantiate("Popup/Popup_VideoList");
            }
        } else if (!PopupOpen()) {
            manager->ShowPopup_Network();
        }
        return true;
    }
    // From here on the name holds "_", so SplitName gives at least two parts and parts[1] exists,
    // though it may be empty.
    if (name.find('_') == std::string::npos) return true;

    // A textbook page.
    manager->taggingName = name;
    const std::vector<std::string> parts = SplitName(name);
    const char digits[] = {'1', '2', '3'};
    for (int grade = 0; grade < 3; ++grade) {
        // A grade with both semesters already set is skipped, which avoids writing them again in
        // each update. The digit is one above the index: a '2' in the first part marks both
        // semesters of grade index 1.
        if (Data::GetGradeSemester(grade, 0) && Data::GetGradeSemester(grade, 1)) continue;
        if (parts[0].find(digits[grade]) == std::string::npos) continue;
        Data::SetGradeSemester(grade, 0, true);
        Data::SetGradeSemester(grade, 1, true);
    }
    for (const TwoChoice& choice : kTwoChoices) {
        if (name.find(choice.key) == std::string::npos) continue;
        // A two-choice page names its two videos in parts 2 and 3. A name without them is no
        // page of ours (it would offer videos that do not exist): nothing opens.
        if (parts.size() < 3 || parts[1].empty() || parts[2].empty()) {
            engine::Log::Warning("ARListener: two-choice page " + name + " does not name two videos");
            return true;
        }
        ShowPoupTwo(parts[1], parts[2], std::string(choice.titleOne), std::string(choice.titleTwo), parts[0]);
        return false;
    }
    // A page with no video identifier would send the video scene looking for nothing.
    if (parts[1].empty()) {
        engine::Log::Warning("ARListener: textbook page " + name + " names no video");
        return true;
    }
    DirectPlay(VideoOfPage(name, parts), parts[0]);
    return true;
}

std::string ARListener::VideoOfPage(const std::string& name, const std::vector<std::string>& parts) {
    // The catalogue's identifiers may hold "_" themselves ("g2s1_flame"): when part 2 alone is
    // no video of the grade but the rest of the name is, the rest is the video meant.
    PlayManager* manager = PlayManager::Instance();
    // With two parts the rest of the name is parts[1] itself, so there is nothing to choose
    // between.
    if (!manager || parts.size() < 3) return parts[1];
    // The catalogue is loaded on first need, since the lookups below would otherwise have nothing
    // to search.
    if (!manager->isDataLoad) manager->GetData();
    // For "2_g2s1_flame" the first part has one character, so the rest starts at index 2 and is
    // "g2s1_flame". It is returned only if "g2s1" is no video of grade "2" and "g2s1_flame" is
    // one.
    const std::string rest = name.substr(parts[0].size() + 1);
    if (!manager->videoDatas.GetDataById(parts[1], parts[0]) && manager->videoDatas.GetDataById(rest, parts[0])) return rest;
    return parts[1];
}

void ARListener::DirectPlay(const std::string& videoId, const std::string& grade) {
    PlayManager* manager = PlayManager::Instance();
    if (!manager) return;
    // The choice is stored in the manager before the scene is loaded, so the video scene can read
    // it from there.
    manager->isDirectPlay = true;
    manager->directName = videoId;
    manager->directGrade = grade;
    manager->LoadScene(Data::scene_video, false);
}

void OpenTwoChoicePopup(engine::Ref<PopupVideoTwoSelect>& popup, std::string_view owner, const std::string& textid1,
                        const std::string& textid2, const std::string& textinfo1, const std::string& textinfo2,
                        std::function<void(const std::string& videoId)> chosen) {
    // The popup is passed by reference, so one taken from the camera control stays in the caller's
    // field for later calls.
    if (!popup)
        if (CameraControl* control = CameraControl::instance()) popup = control->m_PopupVideoTwoSelect;
    PopupVideoTwoSelect* shown = popup.Get();
    if (!shown) {
        engine::Log::Error(std::string(owner) + ": the scene has no two-choice popup");
        return;
    }
    // A page that stays in view asks again in each update; without this test every one would add
    // another pair of button actions.
    if (shown->isPopupOn) return;
    shown->isPopupOn = true;
    if (engine::Text* label = shown->textListOne.Get()) label->setText(textinfo1);
    if (engine::Text* label = shown->textListTwo.Get()) label->setText(textinfo2);
    // The actions stay with the buttons for the rest of the scene: a later press runs the
    // earlier openings' actions first and this one last, so the newest choice is what plays.
    if (engine::Button* button = shown->btnOne.Get()) button->AddListener([chosen, textid1] { chosen(textid1); });
    if (engine::Button* button = shown->btnTwo.Get()) button->AddListener([chosen, textid2] { chosen(textid2); });
    shown->Open();
}

void ARListener::ShowPoupTwo(const std::string& textid1, const std::string& textid2, const std::string& textinfo1,
                             const std::string& textinfo2, const std::string& grade) {
    // The grade is captured by value because a button is pressed long after this call has
    // returned.
    OpenTwoChoicePopup(m_PopupVideoTwoSelect, kClassName, textid1, textid2, textinfo1, textinfo2,
                       [grade](const std::string& videoId) { DirectPlay(videoId, grade); });
}

// --- background and end --------------------------------------------------------

void ARListener::OnPause(bool paused) {
    // The tracker stops before the camera that feeds it and starts after it. Registry and
    // isListener are left alone, so the set-up is not repeated on return.
    if (paused) {
        engine::TrackerManager::StopTracker();
        StopCamera();
    } else {
        StartCamera();
        engine::TrackerManager::StartTracker(engine::TrackerKind::Image);
    }
}

void ARListener::OnDestroyed() {
    imageTrackablesMap.clear();
    registered_.clear();
    engine::TrackerManager::SetTrackingOption(engine::TrackingOption::Normal);
    engine::TrackerManager::StopTracker();
    engine::TrackerManager::DestroyTracker();
    StopCamera();
    // If a newer listener has set the hook before this one is destroyed, hookOwner names the newer
    // one and its hook stays. An empty owner is treated as this listener's own.
    if (ListenerSlot* slot = Slot(); slot && (!slot->hookOwner || slot->hookOwner == this)) {
        AppHooks::Get().setListener = nullptr;
        slot->hookOwner = nullptr;
    }
}

}  // namespace quillet
