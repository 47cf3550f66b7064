#include "app/player/VideoScene.h"

#include "app/core/Data.h"
#include "app/player/Video.h"
#include "engine/Engine.h"
#include "engine/ui/Build.h"

namespace quillet {

// The video scene: the list screen, with the player over it.
void RegisterVideoScene() {
    engine::SceneManager::Register(Data::scene_video, [](engine::Scene&) {
        using namespace engine::ui;
        engine::GameObject* canvas = CanvasRoot("Canvas");
        ImageAt(canvas, "background", Rgb(0xffffff), {0, 0}, {0, 0}, {0, 0})->rect().Stretch();
        Label(canvas, "textTitle", "영상 목록", 40, Rgb(0x222222), {0.5f, 0.f}, {0, 80}, {600, 60});
        BuildVideoPlayer(canvas);
    });
}

}  // namespace quillet
