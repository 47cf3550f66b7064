#include "app/player/VideoScene.h"

#include "app/catalogue/list/VideoControl.h"
#include "app/core/Data.h"
#include "app/player/Video.h"
#include "engine/Engine.h"
#include "engine/ui/Build.h"

namespace quillet {

// The video scene: the list screen; the player shows over it.
void RegisterVideoScene() {
    engine::SceneManager::Register(Data::scene_video, [](engine::Scene&) {
        using namespace engine::ui;
        engine::GameObject* canvas = CanvasRoot("Canvas");
        ImageAt(canvas, "background", Rgb(0xffffff), {0, 0}, {0, 0}, {0, 0})->rect().Stretch();
        BuildVideoListScreen(canvas);
        BuildVideoPlayer(canvas);
    });
}

}  // namespace quillet
