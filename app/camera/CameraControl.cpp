/*
 * Runs the camera screen's visible parts and its recognition timer, and publishes four of its
 * functions through AppHooks, so other code can reach the open scene without holding the
 * controller. OnCreated settles what shows at once: guide, list button, title or grade choice.
 * OnFirstFrame then loads the catalogue if needed, may start the timer and sets the scan line
 * moving. The timer is one coroutine, whose handle and end time CheckTimer, StopTimer and
 * TimerSecondsLeft share. An open popup, as the play manager reports it, holds back the timer's
 * end, the grade choice and the back key.
 */
#include "app/camera/CameraControl.h"

#include <algorithm>

#include "app/camera/PopupCamerGuide.h"
#include "app/camera/PopupVideoTwoSelect.h"
#include "app/core/AppHooks.h"
#include "app/core/Data.h"
#include "app/core/PlayManager.h"
#include "app/popups/PopupSelectGrade.h"
#include "engine/Tweens.h"

namespace quillet {

namespace {

// This code just reads the flag; as long as it stays unset, each new controller opens the guide
// first.
constexpr const char* kGuideSeenKey = "StartCameraGuidePopup";

// Kept per world. The lookup in instance() fills the first reference lazily, while the second
// names the controller that last installed the hooks, so the two can differ.
struct ControlSlot {
    engine::Ref<CameraControl> cached;
    engine::Ref<CameraControl> hookOwner;
};

ControlSlot* Slot() {
    engine::World* world = engine::World::Current();
    return world ? &world->Slot<ControlSlot>() : nullptr;
}

// Asks for an existing manager without creating one; having none counts as no popup open.
bool PopupOpen() {
    PlayManager* manager = PlayManager::Existing();
    return manager && manager->popupOn;
}

// Null means either that the path gave no object or that its root lacks a T; in the second case
// the object has still been created.
template <class T>
T* OpenPopup(const char* path) {
    engine::GameObject* root = engine::Resources::Instantiate(path);
    return root ? root->GetComponent<T>() : nullptr;
}

}  // namespace

// The index counts from 0, so 0 reads "1학년". An unset grade of -1 would read "0학년", which is why
// OnCreated writes the title only after checking for a stored grade.
std::string TitleGradeText(int grade) {
    return "<color=#feff92><size=36><b>" + std::to_string(grade + 1) + "학년</b></size></color> 교재 인식하기";
}

CameraControl* CameraControl::instance() {
    ControlSlot* slot = Slot();
    if (!slot) return nullptr;
    // An object already marked for destruction is passed over here and in the search, so a scene
    // on its way out does not answer for its successor.
    if (CameraControl* live = slot->cached.Get(); live && !live->gameObject()->pendingDestroy()) return live;
    CameraControl* found = nullptr;
    engine::World::Current()->ForEachObject([&](engine::GameObject* object) {
        if (found || object->pendingDestroy()) return;
        if (auto* control = object->GetComponent<CameraControl>()) found = control;
    });
    slot->cached = found;
    return found;
}

// --- creation and first frame ----------------------------------------------------

void CameraControl::OnCreated() {
    // The popups of this screen reach it through the app's hooks.
    if (ControlSlot* slot = Slot()) slot->hookOwner = this;
    AppHooks& hooks = AppHooks::Get();
    // The hooks can be called after this controller is gone, so they hold a reference that is
    // tested at each call instead of a bare pointer.
    const engine::Ref<CameraControl> self(this);
    hooks.stopTimer = [self] {
        if (CameraControl* live = self.Get()) live->StopTimer();
    };
    hooks.checkTimer = [self](float seconds) {
        if (CameraControl* live = self.Get()) live->CheckTimer(seconds);
    };
    hooks.showCameraUI = [self](bool shown) {
        if (CameraControl* live = self.Get())
            if (engine::GameObject* controls = live->cameraUIObject.Get()) controls->SetActive(shown);
    };
    hooks.setTitleGrade = [self] {
        if (CameraControl* live = self.Get()) live->SetTitleGrade();
    };

    if (!Data::GetFlag(kGuideSeenKey)) {
        if (engine::GameObject* controls = cameraUIObject.Get()) controls->SetActive(false);
        if (auto* guide = OpenPopup<PopupCamerGuide>("Popup/Popup_CamerGuide_D")) guide->SetFirstPopup();
    }
    // The line starts invisible and OnFirstFrame fades it in; tweens left on it are ended first so
    // that none overwrites the alpha.
    if (engine::Image* line = imgScanline.Get()) {
        engine::KillTweens(line);
        line->setAlpha(0.f);
    }
    // One stored semester out of the six is enough to show the list button.
    bool anyGrade = false;
    for (int grade = 0; grade < 3; ++grade)
        for (int semester = 0; semester < 2; ++semester) anyGrade = anyGrade || Data::GetGradeSemester(grade, semester);
    if (engine::GameObject* button = btnList.Get()) button->SetActive(anyGrade);
    // A negative grade means none is chosen yet. Returning here leaves the title alone until the
    // grade popup has done its work.
    if (Data::SelectGrade() < 0) {
        StartCoroutine(WaitForIt(), "CameraControl.WaitForIt");
        return;
    }
    if (engine::GameObject* controls = cameraUIObject.Get()) controls->SetActive(true);
    SetTitleGrade();
}

void CameraControl::OnFirstFrame() {
    if (PlayManager* manager = PlayManager::Instance(); manager && !manager->isDataLoad) {
        std::string error;
        if (!manager->GetData(&error)) engine::Log::Error("camera: the catalogue cannot be read: " + error);
    }
    // Despite its name, the flag is true from the second visit on: the first visit only sets it
    // and starts no timer.
    if (Data::FirstCamera()) CheckTimer(kTimerSeconds);
    else Data::SetFirstCamera(true);
    engine::Image* line = imgScanline.Get();
    engine::GameObject* top = posYTop.Get();
    if (line && top) {
        // The far end lies in the same parent as the line: its vertical position is the sweep's end.
        const engine::Vec2 start = line->rect().anchoredPosition;
        // Only y moves, 3 s in each direction at even speed, without end.
        engine::AnchorPosTo(&line->rect(), {start.x, top->rect().anchoredPosition.y}, kScanSeconds)
            ->SetEase(engine::Ease::Linear)
            .SetLoops(-1, engine::LoopType::Yoyo);
        engine::FadeTo(line, 1.f, 1.f)->SetDelay(0.2f);
    }
}

void CameraControl::SetTitleGrade() {
    if (engine::Text* title = textTopBar.Get()) title->setText(TitleGradeText(Data::SelectGrade()));
}

// Asks for the grade after the first-run guide, not on top of it: it waits until no popup is open,
// then half a second more.
engine::Task CameraControl::WaitForIt() {
    co_await engine::WaitWhile(PopupOpen);
    co_await engine::WaitSeconds(0.5f);
    if (engine::GameObject* controls = cameraUIObject.Get()) controls->SetActive(false);
    if (auto* grade = OpenPopup<PopupSelectGrade>("Popup/Popup_SelectGrade")) grade->SetFirstPopup();
}

// --- recognition timer -----------------------------------------------------------

void CameraControl::CheckTimer(float time) {
    // Stopping the old coroutine first keeps a single timer running; otherwise an earlier one
    // could still open the failure guide.
    StopTimer();
    // Serves TimerSecondsLeft only; the coroutine's own wait decides when time is up.
    timerEnd_ = engine::Time::timeAsDouble() + time;
    timer_ = StartCoroutine(CheckTimerCo(time), "CameraControl.CheckTimerCo");
}

void CameraControl::StopTimer() {
    if (timer_ && IsRunning(timer_)) StopCoroutine(timer_);
    timer_ = {};
}

std::optional<float> CameraControl::TimerSecondsLeft() const {
    if (!timer_ || !IsRunning(timer_)) return std::nullopt;
    // The end time can pass slightly before the coroutine resumes, hence the floor at 0.
    return static_cast<float>(std::max(0.0, timerEnd_ - engine::Time::timeAsDouble()));
}

// Started with 30 s and a popup open from second 28 to 37, it checks at 30 and 35, waits on, and
// opens the guide at 40.
engine::Task CameraControl::CheckTimerCo(float time) {
    // Running out while a popup is open starts the timer again with 5 s, as often as it
    // takes; the sequence goes on itself rather than stopping and restarting from inside.
    for (float wait = time;; wait = kRetrySeconds) {
        co_await engine::WaitSeconds(wait);
        if (!PopupOpen()) break;
        timerEnd_ = engine::Time::timeAsDouble() + kRetrySeconds;
    }
    // The handle is dropped before the guide opens, so a StopTimer call made during the opening
    // finds nothing to stop instead of stopping this very coroutine.
    timer_ = {};
    // The help button opens the same popup; this mark is what tells a failure from a request for
    // help.
    if (auto* guide = OpenPopup<PopupCamerGuide>("Popup/Popup_CamerGuide_D")) guide->isFailPopup = true;
}

// --- buttons and back key --------------------------------------------------------

void CameraControl::Click_Reload() {
    // Loading the camera scene again rebuilds its pages, controls and listener from scratch.
    if (PlayManager* manager = PlayManager::Instance()) manager->LoadScene(Data::scene_camera, false);
}

void CameraControl::Click_Settings() {
    if (PlayManager* manager = PlayManager::Instance()) manager->GAEvent("Cam_set");
    if (auto* grade = OpenPopup<PopupSelectGrade>("Popup/Popup_SelectGrade")) grade->SetSecondPopup();
}

void CameraControl::Click_VideoList() {
    PlayManager* manager = PlayManager::Instance();
    if (!manager) return;
    manager->GAEvent("Cam_videolist");
    manager->LoadScene(Data::scene_video, false);
}

void CameraControl::Click_Question() {
    if (PlayManager* manager = PlayManager::Instance()) manager->GAEvent("Cam_help");
    OpenPopup<PopupCamerGuide>("Popup/Popup_CamerGuide_D");
}

void CameraControl::Click_Quit() { engine::Application::Quit(); }

void CameraControl::Click_Stay() {
    if (engine::GameObject* question = backKeyPopup.Get()) question->SetActive(false);
}

void CameraControl::OnUpdate() {
    if (!PopupOpen() && engine::Input::GetBackKeyDown())
        if (engine::GameObject* question = backKeyPopup.Get()) question->SetActive(true);
}

void CameraControl::OnDestroyed() {
    ControlSlot* slot = Slot();
    // A new scene's controller may have installed its hooks before this one is destroyed; clearing
    // them then would cut off the new screen.
    if (slot && (!slot->hookOwner || slot->hookOwner == this)) {
        AppHooks& hooks = AppHooks::Get();
        hooks.stopTimer = nullptr;
        hooks.checkTimer = nullptr;
        hooks.showCameraUI = nullptr;
        hooks.setTitleGrade = nullptr;
        slot->hookOwner = nullptr;
    }
}

}  // namespace quillet
