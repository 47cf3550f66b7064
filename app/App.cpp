#include "app/App.h"

#include "app/camera/CameraScene.h"
#include "app/core/AppServices.h"
#include "app/core/Data.h"
#include "app/core/PlayManager.h"
#include "app/player/VideoScene.h"
#include "app/startup/SplashControl.h"
#include "app/startup/TitleScene.h"
#include "engine/automation/Automation.h"

namespace quillet {

void RegisterApp() {
    RegisterLoadingOverlay();
    RegisterSplashScene();
    RegisterTitleScene();
    RegisterCameraScene();
    RegisterVideoScene();
}

const char* FirstScene() { return Data::scene_layerlab; }

void InstallAutomation(engine::Automation& automation) {
    automation.AddDumpMember([](nlohmann::json& dump) {
        PlayManager* manager = PlayManager::Existing();
        dump["popupOn"] = manager && manager->popupOn;
        dump["direct"] = {{"isDirectPlay", manager && manager->isDirectPlay},
                          {"directName", manager ? manager->directName : ""},
                          {"directGrade", manager ? manager->directGrade : ""},
                          {"taggingName", manager ? manager->taggingName : ""}};
        dump["version"] = engine::Application::version();
        nlohmann::json settings = nlohmann::json::object();
        nlohmann::json events = nlohmann::json::array();
        if (AppServices::Started()) {
            for (const auto& [key, value] : AppServices::store().All()) {
                switch (value.type) {
                    case platform::SettingType::Integer: settings[key] = value.integer; break;
                    case platform::SettingType::Float: settings[key] = value.real; break;
                    case platform::SettingType::Text: settings[key] = value.text; break;
                }
            }
            for (const std::string& event : AppServices::analytics().Events()) events.push_back(event);
        }
        dump["settings"] = settings;
        dump["events"] = events;
    });
}

}  // namespace quillet
