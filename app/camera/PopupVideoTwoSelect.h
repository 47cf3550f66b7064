#pragma once
// The two-choice popup of the camera scene: the two videos of a two-choice page. A scene
// object, hidden at rest and shown by the recognition listeners, which fill the titles
// and add one click action to each button before they open it. It is no PopupBase and
// leaves the app manager's popupOn alone; isPopupOn tells the listeners it is open.
#include "engine/Engine.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"

namespace quillet {

class PopupVideoTwoSelect : public engine::Component {
public:
    static constexpr float kOpenSeconds = 0.15f;

    engine::Ref<engine::Text> textListOne;        // the first video's title
    engine::Ref<engine::Text> textListTwo;        // the second video's title
    engine::Ref<engine::Button> btnOne;           // the first choice
    engine::Ref<engine::Button> btnTwo;           // the second choice
    engine::Ref<engine::CanvasGroup> canvasGroup; // faded in on opening
    engine::Ref<engine::GameObject> popup;        // the panel, scaled in on opening
    bool isPopupOn = false;                       // open; set by the listeners
    bool doNotUseBackKey = false;                 // the back key does not close it

    // Shows the object; fades the group to 1 and scales the panel to 1 on unscaled time.
    void Open();
    // Stops the animations, opacity and scale 0 at once, hides the object.
    void UIReset();
    // isPopupOn false, then UIReset.
    virtual void Close();

    std::string TypeName() const override { return "PopupVideoTwoSelect"; }

protected:
    void OnUpdate() override;
};

// Builds the popup into a scene under `parent` (a canvas of its own when null), hidden as
// UIReset leaves it.
PopupVideoTwoSelect* BuildPopupVideoTwoSelect(engine::GameObject* parent);

}  // namespace quillet
