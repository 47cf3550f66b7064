#include "app/startup/SplashControl.h"

#include "app/core/Data.h"
#include "app/startup/Launch.h"
#include "engine/Tweens.h"
#include "engine/ui/Build.h"

namespace quillet {

void SplashControl::OnFirstFrame() { StartCoroutine(ShowCo(), "SplashControl.ShowCo"); }

engine::Task SplashControl::ShowCo() {
    engine::FadeTo(logo, 1.f, kFadeSeconds)->SetEase(engine::Ease::OutSine);
    engine::FadeTo(logoText, 1.f, kFadeSeconds)->SetEase(engine::Ease::OutSine);
    co_await engine::WaitSeconds(kFadeSeconds + kHoldSeconds);
    // The launch order continues with the title scene.
    engine::SceneManager::LoadScene(NextLaunchScene(Data::scene_layerlab));
}

void RegisterSplashScene() {
    engine::SceneManager::Register(Data::scene_layerlab, [](engine::Scene&) {
        using namespace engine::ui;
        engine::GameObject* canvas = CanvasRoot("Canvas");
        ImageAt(canvas, "background", Rgb(0xffffff), {0, 0}, {0, 0}, {0, 0})->rect().Stretch();
        // The maker's mark: a rounded-looking badge with its name under it.
        engine::Image* badge = ImageAt(canvas, "imgLayerlab", Rgb(0x2b6cb0), {0.5f, 0.5f}, {0, -60}, {220, 220});
        badge->rect().rotation = 45.f;
        engine::Text* name = Label(canvas, "textLayerlab", "<b>TOLVANE</b>", 52, Rgb(0x1a365d), {0.5f, 0.5f}, {0, 130},
                           {500, 80});
        badge->color.a = 0.f;
        name->color.a = 0.f;
        auto* control = canvas->AddComponent<SplashControl>();
        control->logo = badge;
        control->logoText = name;
    });
}

}  // namespace quillet
