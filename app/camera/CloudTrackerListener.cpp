/*
 * Turns the names the recognition service reports into app actions: guide popups, the video list,
 * the two-choice popup or a direct play. Each frame OnUpdate first fails all known trackables,
 * then passes the name of the first recognised one to Examine. A video request travels through
 * DirectPlay, which stores it in the PlayManager, to CheckWiFi, which loads the video scene or
 * puts a popup in its way. Examine can run again on every frame in which a page stays in view, so
 * its branches have to bear repetition. The tracker is started only after the camera and is
 * stopped before it.
 */
#include "app/camera/CloudTrackerListener.h"

#include "app/camera/CameraControl.h"
#include "app/camera/PopupVideoTwoSelect.h"
#include "app/core/Data.h"
#include "app/core/PlayManager.h"
#include "app/popups/Popups.h"

namespace quillet {

// The first title of "snack_dolls" is not the image page's: the service's page was named so.
const std::array<TwoChoice, 5> kCloudTwoChoices{{
    {"snack_dolls", "감압 감압 용기 속 과자 봉지의 변화", "오줌싸개 인형"},
    {"light_video", "빛의 합성", "영상 장치에서 색이 표현되는 원리"},
    {"can_silver", "알루미늄 캔 굴리기", "손대지 않고 은박 구 끌어당기기"},
    {"earth_sun", "지구에서 본 별의 일주 운동", "태양과 별자리의 위치 변화"},
    {"temp_gas", "온도에 따른 고체의 용해도", "기체의 용해도"},
}};

// All six grade-and-semester prefixes: with fewer, second-semester pages of some grades would
// keep their prefix and never name a video.
const std::array<std::string_view, 6> kCloudPrefixes{"1a_", "1b_", "2a_", "2b_", "3a_", "3b_"};

// The search starts again at the front after each removal, so a prefix that forms when its
// neighbours close up goes too: "1a1a__x" becomes "1a_x" and then "x". The usual case is
// "2b_light_video", which becomes "light_video".
std::string RemoveCloudPrefixes(std::string name) {
    for (std::string_view prefix : kCloudPrefixes)
        for (size_t at = name.find(prefix); at != std::string::npos; at = name.find(prefix)) name.erase(at, prefix.size());
    return name;
}

// Only the start of the name counts. A name shorter than a prefix is simply unequal to it, since
// substr from 0 shortens its result rather than failing. The 0 returned for no match is the null
// character, not the digit '0', so callers can test it as false.
char CloudPrefixDigit(std::string_view name) {
    for (std::string_view prefix : kCloudPrefixes)
        if (name.substr(0, prefix.size()) == prefix) return prefix[0];
    return 0;
}

namespace {

// Kept per world, so a listener cached for one world is not handed out in another.
struct CloudListenerSlot {
    engine::Ref<CloudTrackerListener> cached;
};

// Without a manager this counts as no popup.
bool PopupOpen() {
    PlayManager* manager = PlayManager::Existing();
    return manager && manager->popupOn;
}

}  // namespace

// A listener whose object is waiting to be destroyed is passed over, although its reference still
// resolves. A failed search is stored as null, so the next call searches again.
CloudTrackerListener* CloudTrackerListener::instance() {
    engine::World* world = engine::World::Current();
    if (!world) return nullptr;
    CloudListenerSlot& slot = world->Slot<CloudListenerSlot>();
    if (CloudTrackerListener* live = slot.cached.Get(); live && !live->gameObject()->pendingDestroy()) return live;
    CloudTrackerListener* found = world->FindFirstComponent<CloudTrackerListener>();
    slot.cached = found;
    return found;
}

// --- creation and first frame --------------------------------------------------

void CloudTrackerListener::OnCreated() {
    // A background assigned beforehand is kept. When none is found this is only logged: OnUpdate
    // then skips the picture, and recognition goes on.
    Init();
    if (!cameraBackground) cameraBackground = engine::World::Current()->FindFirstComponent<engine::CameraBackgroundBehaviour>();
    if (!cameraBackground) engine::Log::Error("CloudTrackerListener: the camera background component cannot be found");
}

void CloudTrackerListener::OnFirstFrame() {
    engine::Time::setVSyncCount(0);
    engine::Time::setTargetFrameRate(60);
    cloudTrackablesMap.clear();
    engine::World::Current()->ForEachObject([&](engine::GameObject* object) {
        if (object->pendingDestroy()) return;
        auto* trackable = object->GetComponent<engine::CloudTrackableBehaviour>();
        if (!trackable) return;
        const std::string& name = trackable->GetCloudName();
        if (name.empty()) {
            engine::Log::Error("Defined Name is must be named.");
            return;
        }
        // Several trackables may share one cloud name, hence a list per name.
        cloudTrackablesMap[name].emplace_back(trackable);
    });
    StartCamera();
    // The credentials have to be set before the cloud tracker starts.
    engine::TrackerManager::SetCloudRecognitionSecretIdAndSecretKey(secretId, secretKey);
    engine::TrackerManager::StartTracker(engine::TrackerKind::Cloud);
    // (No optical see-through display on a phone: the camera picture stays.)
}

// --- every frame ---------------------------------------------------------------

void CloudTrackerListener::DisableAllTrackables() {
    for (auto& [name, group] : cloudTrackablesMap)
        for (auto& trackable : group)
            if (engine::CloudTrackableBehaviour* live = trackable.Get()) live->OnTrackFail();
}

void CloudTrackerListener::OnUpdate() {
    // Done before the state is asked for, so that a frame without a state also leaves the
    // trackables failed.
    DisableAllTrackables();
    std::optional<engine::TrackingState> state = engine::TrackerManager::UpdateTrackingState();
    if (!state) return;
    // The picture is updated before the count is looked at, so it keeps moving while no page is
    // recognised.
    if (engine::CameraBackgroundBehaviour* background = cameraBackground.Get()) background->UpdateCameraImage(*state);
    if (state->count() == 0) return;
    trackingName = state->trackable(0).name;
    Examine(trackingName);
}

void CloudTrackerListener::Examine(const std::string& cloudName) {
    PlayManager* manager = PlayManager::Instance();
    if (!manager) return;
    // These names and the advert names contain an underscore themselves, so they must be handled
    // before the textbook branch, which would take them for video names.
    if (cloudName == "icon_quillet" || cloudName == "qr_quillet") {
        if (!PopupOpen())
            engine::Resources::Instantiate(cloudName == "icon_quillet" ? "Popup/Popup_CamerGuide_A" : "Popup/Popup_CamerGuide_B");
        engine::Log::Info(cloudName);
        return;
    }
    if (cloudName.find("ad_") != std::string::npos) {
        if (!PopupOpen()) engine::Resources::Instantiate("Popup/Popup_VideoList");
        return;
    }
    if (cloudName.find('_') == std::string::npos) return;

    // A textbook page: its prefix names the grade (a digit elsewhere in the name may be part of a
    // video identifier and says nothing about the grade).
    const char digit = CloudPrefixDigit(cloudName);
    if (digit) {
        // The digit becomes an index from 0: "3b_" gives '3' - '1' = 2. Both semesters are
        // unlocked whichever letter the prefix has, and nothing is written when both are unlocked
        // already.
        const int grade = digit - '1';
        if (!(Data::GetGradeSemester(grade, 0) && Data::GetGradeSemester(grade, 1))) {
            Data::SetGradeSemester(grade, 0, true);
            Data::SetGradeSemester(grade, 1, true);
        }
    }
    // The grade is taken before the prefix goes: OnUpdate passes trackingName itself as cloudName,
    // so the next assignment changes both. A name without a prefix gives an empty grade.
    const std::string gradeText = digit ? std::string(1, digit) : std::string();
    trackingName = RemoveCloudPrefixes(trackingName);
    for (const TwoChoice& choice : kCloudTwoChoices) {
        if (trackingName != choice.key) continue;
        // For "2a_earth_sun" the key is "earth_sun", the two identifiers are "earth" and "sun",
        // and the grade text is "2". Each key must split into two identifiers.
        const std::vector<std::string> parts = SplitName(trackingName);
        id1 = parts[0];
        id2 = parts[1];
        info1 = std::string(choice.titleOne);
        info2 = std::string(choice.titleTwo);
        ShowPoupTwo(id1, id2, info1, info2, gradeText);
        return;
    }
    // A page with no video identifier would send the video scene looking for nothing.
    if (trackingName.empty()) {
        engine::Log::Warning("CloudTrackerListener: textbook page " + cloudName + " names no video");
        return;
    }
    DirectPlay(trackingName, gradeText);
}

void CloudTrackerListener::DirectPlay(const std::string& videoId, const std::string& grade) {
    PlayManager* manager = PlayManager::Instance();
    if (!manager) return;
    // The request is complete before CheckWiFi, which may load the video scene at once.
    manager->isDirectPlay = true;
    manager->directName = videoId;
    manager->directGrade = grade;
    CheckWiFi();
}

void CloudTrackerListener::ShowPoupTwo(const std::string& textid1, const std::string& textid2,
                                       const std::string& textinfo1, const std::string& textinfo2,
                                       const std::string& grade) {
    // The choice is made later, so the callback holds a reference that can turn empty, not a bare
    // pointer, and its own copy of the grade.
    OpenTwoChoicePopup(m_PopupVideoTwoSelect, kClassName, textid1, textid2, textinfo1, textinfo2,
                       [self = engine::Ref<CloudTrackerListener>(this), grade](const std::string& videoId) {
                           if (CloudTrackerListener* listener = self.Get()) listener->DirectPlay(videoId, grade);
                       });
}

void CloudTrackerListener::CheckWiFi() {
    PlayManager* manager = PlayManager::Instance();
    if (!manager) return;
    switch (engine::Application::internetReachability()) {
        case engine::NetworkReachability::NotReachable:
            engine::Log::Info("NoInternet");
            manager->ShowPopup_Network();
            break;
        case engine::NetworkReachability::ReachableViaLocalAreaNetwork:
            engine::Log::Info("WiFi");
            manager->LoadScene(Data::scene_video, false);
            break;
        case engine::NetworkReachability::ReachableViaCarrierDataNetwork:
            engine::Log::Info("Data");
            // The warning is not stacked on an open popup. The request already stored by
            // DirectPlay stays in the manager until the user confirms.
            if (PopupOpen()) break;
            if (engine::GameObject* object = engine::Resources::Instantiate("Popup/Popup_WiFi")) {
                // The popup component may sit on the root or on a child of the resource.
                PopupWiFi* popup = object->GetComponent<PopupWiFi>();
                if (!popup) popup = object->GetComponentInChildren<PopupWiFi>();
                if (engine::Button* ok = popup ? popup->btnOK.Get() : nullptr) {
                    // Captures nothing and looks the manager up when pressed, so it does not
                    // depend on this listener still existing.
                    ok->AddListener([] {
                        if (PlayManager* live = PlayManager::Instance()) live->LoadScene(Data::scene_video, false);
                    });
                }
            }
            break;
    }
}

// --- background and end --------------------------------------------------------

void CloudTrackerListener::OnPause(bool paused) {
    // The tracker stops before the camera it works with and starts after it. The credentials are
    // not passed again on resuming.
    if (paused) {
        engine::TrackerManager::StopTracker();
        StopCamera();
    } else {
        StartCamera();
        engine::TrackerManager::StartTracker(engine::TrackerKind::Cloud);
    }
}

void CloudTrackerListener::OnDestroyed() {
    engine::TrackerManager::StopTracker();
    engine::TrackerManager::DestroyTracker();
    StopCamera();
}

}  // namespace quillet
