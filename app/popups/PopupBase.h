#pragma once
// The behaviour every popup shares: while one exists the app manager's popupOn is set;
// it fades and scales in on its first frame; the back key closes it unless told not to.
#include <string>

#include "engine/Engine.h"

namespace quillet {

// A popup's opening: the group fades in and the panel scales to 1 over `seconds` of unscaled
// time. Either may be empty or already destroyed; that part is skipped.
void AnimatePopupOpening(const engine::Ref<engine::CanvasGroup>& group, const engine::Ref<engine::GameObject>& panel,
                         float seconds);

class PopupBase : public engine::Component {
public:
    static constexpr float kOpenSeconds = 0.15f;

    // Both may be empty, or destroyed before the popup: opening then skips that part.
    engine::Ref<engine::CanvasGroup> canvasGroup;   // faded in
    engine::Ref<engine::GameObject> popup;          // the panel, whose rectangle is scaled in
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
