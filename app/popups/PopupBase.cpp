/*
 * Runs a popup's life: creation raises the shared popupOn flag, the first frame starts the opening
 * animation, and Close, also reached by the back key, destroys the object and lowers the flag.
 */
#include "app/popups/PopupBase.h"

#include "app/core/AppHooks.h"
#include "app/core/PlayManager.h"
#include "engine/Tweens.h"

namespace quillet {

void PopupBase::OnCreated() {
    if (PlayManager* manager = PlayManager::Instance()) manager->popupOn = true;
}

void PopupBase::OnFirstFrame() {
    // Close does not start the timer again.
    if (isCheckTimer) AppHooks::Get().StopTimer();
    Open();
}

void AnimatePopupOpening(const engine::Ref<engine::CanvasGroup>& group, const engine::Ref<engine::GameObject>& panel,
                         float seconds) {
    // Only the end value 1 is given, so the fade shows only if the group starts at another alpha;
    // unscaled time keeps it running while game time is stopped.
    if (engine::CanvasGroup* fading = group.Get())
        engine::FadeTo(fading, 1.f, seconds)->SetEase(engine::Ease::OutCubic).SetTimeMode(engine::TimeMode::Unscaled);
    if (engine::GameObject* scaling = panel.Get())
        engine::ScaleTo(&scaling->rect(), 1.f, seconds)
            ->SetEase(engine::Ease::OutCubic)
            .SetTimeMode(engine::TimeMode::Unscaled);
}

void PopupBase::Open() { AnimatePopupOpening(canvasGroup, popup, kOpenSeconds); }

void PopupBase::Close() {
    engine::GameObject::Destroy(gameObject());
    if (PlayManager* manager = PlayManager::Instance()) manager->popupOn = false;
}

void PopupBase::OnUpdate() {
    if (engine::Input::GetBackKeyDown() && !doNotUseBackKey) Close();
}

}  // namespace quillet
