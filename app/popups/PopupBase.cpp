#include "app/popups/PopupBase.h"

#include "app/core/AppHooks.h"
#include "app/core/PlayManager.h"
#include "engine/Tweens.h"

namespace quillet {

void PopupBase::OnCreated() {
    if (PlayManager* manager = PlayManager::Instance()) manager->popupOn = true;
}

void PopupBase::OnFirstFrame() {
    if (isCheckTimer) AppHooks::Get().StopTimer();
    Open();
}

void PopupBase::Open() {
    if (engine::CanvasGroup* group = canvasGroup.Get())
        engine::FadeTo(group, 1.f, kOpenSeconds)
            ->SetEase(engine::Ease::OutCubic)
            .SetTimeMode(engine::TimeMode::Unscaled);
    if (engine::GameObject* panel = popup.Get())
        engine::ScaleTo(&panel->rect(), 1.f, kOpenSeconds)
            ->SetEase(engine::Ease::OutCubic)
            .SetTimeMode(engine::TimeMode::Unscaled);
}

void PopupBase::Close() {
    engine::GameObject::Destroy(gameObject());
    if (PlayManager* manager = PlayManager::Instance()) manager->popupOn = false;
}

void PopupBase::OnUpdate() {
    if (engine::Input::GetBackKeyDown() && !doNotUseBackKey) Close();
}

}  // namespace quillet
