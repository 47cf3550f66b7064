#include "app/camera/CameraScene.h"

#include "app/core/Data.h"
#include "engine/Engine.h"
#include "engine/ui/Build.h"

namespace quillet {

// The camera screen's own controller arrives with page recognition; until then the
// scene shows where the camera picture will be.
void RegisterCameraScene() {
    engine::SceneManager::Register(Data::scene_camera, [](engine::Scene&) {
        using namespace engine::ui;
        engine::GameObject* canvas = CanvasRoot("Canvas");
        ImageAt(canvas, "cameraView", Rgb(0x1a202c), {0, 0}, {0, 0}, {0, 0})->rect().Stretch();
        Label(canvas, "textTitleGrade", "카메라", 40, Rgb(0xffffff), {0.5f, 0.f}, {0, 80}, {600, 60});
    });
}

}  // namespace quillet
