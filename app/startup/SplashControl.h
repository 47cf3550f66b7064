#pragma once
// The splash scene: the maker's logo, briefly, then the title scene.
#include "engine/Engine.h"

namespace quillet {

class SplashControl : public engine::Component {
public:
    static constexpr float kFadeSeconds = 0.4f;
    static constexpr float kHoldSeconds = 0.8f;
    // Faded in; one destroyed before the splash shows is left out.
    engine::Ref<engine::Graphic> logo;
    engine::Ref<engine::Graphic> logoText;
    std::string TypeName() const override { return "SplashControl"; }
protected:
    void OnFirstFrame() override;
private:
    engine::Task ShowCo();
};

// Registers "0_Splash".
void RegisterSplashScene();

}  // namespace quillet
