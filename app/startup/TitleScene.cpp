/*
 * Registers a builder that fills the title scene with a stretched background, a logo and two text
 * labels, then obtains the play manager once the visuals exist.
 */
#include "app/startup/TitleScene.h"

#include "app/core/Data.h"
#include "app/core/PlayManager.h"
#include "engine/ui/Build.h"

namespace quillet {

void RegisterTitleScene() {
    engine::SceneManager::Register(Data::scene_title, [](engine::Scene&) {
        using namespace engine::ui;
        engine::GameObject* canvas = CanvasRoot("Canvas");
        ImageAt(canvas, "background", Rgb(0xfdfbf6), {0, 0}, {0, 0}, {0, 0})->rect().Stretch();
        Image* logo = ImageAt(canvas, "logo", Rgb(0x2f855a), {0.5f, 0.5f}, {0, -140}, {300, 300});
        // Parented to the logo with the same 300 by 300 box and no offset, so the text moves with
        // the picture.
        Label(logo->gameObject(), "textLogo", "<b>퀼렛</b>\n<size=34>중등 과학</size>", 64, Rgb(0xffffff),
              {0.5f, 0.5f}, {0, 0}, {300, 300});
        // Shares its anchor with imgTolvane, so their offsets of -160 and -100 keep them 60 units
        // apart.
        Label(canvas, "textVer", "Ver " + engine::Application::version(), 28, Rgb(0x718096), {0.5f, 1.f}, {0, -160},
              {400, 40});
        Label(canvas, "imgTolvane", "<b>TOLVANE</b>", 36, Rgb(0x1a365d), {0.5f, 1.f}, {0, -100}, {400, 50});
        // The title scene reads the catalogue through the manager, which it brings to life.
        PlayManager::Instance();
    });
}

}  // namespace quillet
