/*
 * Builds a splash scene with two transparent pictures, fades them in together, holds them and then
 * loads the scene that NextLaunchScene names. The builder hands the pictures to the component,
 * which starts its coroutine on the first frame.
 */
#include "app/startup/SplashControl.h"

#include "app/core/Data.h"
#include "app/startup/Launch.h"
#include "engine/Tweens.h"
#include "engine/ui/Build.h"

namespace quillet {

void SplashControl::OnFirstFrame() { StartCoroutine(ShowCo(), "SplashControl.ShowCo"); }

engine::Task SplashControl::ShowCo() {
    for (const engine::Ref<engine::Graphic>& picture : {logo, logoText})
        if (picture) engine::FadeTo(picture.Get(), 1.f, kFadeSeconds)->SetEase(engine::Ease::OutSine);
    // The fades are started and not awaited, so this one wait of 0.4 + 0.8 = 1.2 seconds covers
    // both the fade and the hold.
    co_await engine::WaitSeconds(kFadeSeconds + kHoldSeconds);
    // The launch order continues with the title scene.
    engine::SceneManager::LoadScene(NextLaunchScene(Data::scene_layerlab));
}

void RegisterSplashScene() {
    engine::SceneManager::Register(Data::scene_layerlab, [](engine::Scene&) {
        using namespace engine::ui;
        engine::GameObject* canvas = CanvasRoot("Canvas");
        ImageAt(canvas, "background", Rgb(0xffffff), {0, 0}, {0, 0}, {0, 0})->rect().Stretch();
        // The maker's mark with its wordmark under it.
        engine::Image* badge = ImageAt(canvas, "imgLayerlab", Rgb(0xffffff), {0.5f, 0.5f}, {0, -70}, {240, 240});
        badge->sprite = engine::Resources::LoadTexture("images/splash_mark");
        engine::Image* name = ImageAt(canvas, "imgTolvaneName", Rgb(0xffffff), {0.5f, 0.5f}, {0, 120}, {300, 90});
        name->sprite = engine::Resources::LoadTexture("images/tolvane_logo");
        name->preserveAspect = true;
        // The fade runs to alpha 1, so it would show nothing if the pictures did not start at 0.
        badge->color.a = 0.f;
        name->color.a = 0.f;
        auto* control = canvas->AddComponent<SplashControl>();
        control->logo = badge;
        control->logoText = name;
    });
}

}  // namespace quillet
