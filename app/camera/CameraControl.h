#pragma once
// The camera screen around the recognition listener: the title bar naming the studied
// grade, the sweeping scan line, the four buttons, the back key's exit question, the
// first-run guide and grade choice, and the recognition timer that opens the camera guide
// as a failure guide when no page was recognised in time.
//
// Who drives the timer: the scene's first frame on a later visit starts it with 30 s; a
// popup opening over the screen (a guide, the grade popup, a popup with its timer mark)
// stops it; closing a guide with its timer mark, the help popup's done button, choosing a
// grade and closing the advert list start it with 30 s; running out while a popup is open
// starts it with 5 s; running out with no popup open opens the failure guide.
#include <optional>
#include <string>

#include "engine/Engine.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace quillet {

class PopupVideoTwoSelect;

class CameraControl : public engine::Component {
public:
    static constexpr const char* kClassName = "CameraControl";
    static constexpr float kTimerSeconds = 30.f;
    static constexpr float kRetrySeconds = 5.f;
    static constexpr float kScanSeconds = 3.f;

    // The controller of the open scene (found again when the cached one is gone).
    static CameraControl* instance();

    engine::Ref<engine::Image> imgScanline;
    engine::Ref<engine::GameObject> posYTop;      // the far end of the scan line's sweep
    engine::Ref<engine::GameObject> btnList;
    engine::Ref<PopupVideoTwoSelect> m_PopupVideoTwoSelect;
    engine::Ref<engine::GameObject> cameraUIObject;
    engine::Ref<engine::Text> textTopBar;
    engine::Ref<engine::GameObject> backKeyPopup;

    // (Re)starts the recognition timer with `time` seconds.
    void CheckTimer(float time);
    // Stops the recognition timer if it runs.
    void StopTimer();
    // Seconds left on the recognition timer, or none when it does not run.
    std::optional<float> TimerSecondsLeft() const;
    // Writes the stored grade into the title bar.
    void SetTitleGrade();

    void Click_Reload();
    void Click_Settings();
    void Click_VideoList();
    void Click_Question();
    // The exit question over the camera picture.
    void Click_Quit();
    void Click_Stay();

    std::string TypeName() const override { return kClassName; }

protected:
    void OnCreated() override;
    void OnFirstFrame() override;
    void OnUpdate() override;
    void OnDestroyed() override;

private:
    engine::Task WaitForIt();
    engine::Task CheckTimerCo(float time);

    engine::CoroutineHandle timer_;
    double timerEnd_ = 0.0;
};

// The title bar's rich text for grade index `grade` (0 to 2).
std::string TitleGradeText(int grade);

}  // namespace quillet
