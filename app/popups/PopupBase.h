#pragma once
// The behaviour every popup shares: while one exists the app manager's popupOn is set;
// it fades and scales in on its first frame; the back key closes it unless told not to.
#include <functional>
#include <string>

#include "engine/Engine.h"

namespace quillet {

// The camera screen's recognition-failure timer, as far as popups need it. The camera
// screen sets these while it exists; outside it they are empty and nothing happens.
struct RecognitionTimerLink {
    static inline std::function<void()> stopTimer;
    static inline std::function<void(float seconds)> checkTimer;
    static void Stop() {
        if (stopTimer) stopTimer();
    }
    static void Check(float seconds) {
        if (checkTimer) checkTimer(seconds);
    }
};

// The title sequence, as far as its popups need it, so that the popups need not know the
// start-up screens. The title scene sets these when it is registered; empty, the popups do
// only their own part.
struct TitleLink {
    static inline std::function<void()> updateAnswered;  // the update popup was answered: start-up goes on
    static inline std::function<void()> termsAccepted;   // consent was given: on to the camera scene
    static void UpdateAnswered() {
        if (updateAnswered) updateAnswered();
    }
    static void TermsAccepted() {
        if (termsAccepted) termsAccepted();
    }
};

class PopupBase : public engine::Component {
public:
    static constexpr float kOpenSeconds = 0.15f;

    engine::CanvasGroup* canvasGroup = nullptr;   // may be empty
    engine::RectTransform* popup = nullptr;        // the panel; may be empty
    bool isCheckTimer = false;
    bool isFailPopup = false;
    bool doNotUseBackKey = false;

    // Fades the group in and scales the panel to 1, on unscaled time.
    void Open();
    // Destroys the popup and clears popupOn. Bound to the close buttons.
    virtual void Close();
    std::string TypeName() const override { return "PopupBase"; }

protected:
    void OnCreated() override;
    void OnFirstFrame() override;
    void OnUpdate() override;
};

}  // namespace quillet
