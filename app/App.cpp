#include "app/App.h"

#include "app/camera/CameraScene.h"
#include "app/core/AppServices.h"
#include "app/core/Data.h"
#include "app/core/PlayManager.h"
#include "app/player/VideoScene.h"
#include "app/startup/SplashControl.h"
#include "app/startup/TitleControl.h"
#include "app/startup/PopupExit.h"
#include "app/popups/PopupTerm.h"
#include "app/popups/Popups.h"
#include "app/startup/Permissions.h"
#include "engine/automation/Automation.h"
#include "platform/device/Device.h"

namespace quillet {

void RegisterApp() {
    RegisterLoadingOverlay();
    RegisterSimplePopups();
    RegisterExitPopups();
    RegisterTermPopup();
    RegisterSplashScene();
    RegisterTitleScene();
    RegisterCameraScene();
    RegisterVideoScene();
}

const char* FirstScene() { return Data::scene_layerlab; }

namespace {

std::optional<platform::PermissionAnswer> AnswerFromWord(const std::string& word) {
    if (word == "grant") return platform::PermissionAnswer::Grant;
    if (word == "deny") return platform::PermissionAnswer::Deny;
    if (word == "never") return platform::PermissionAnswer::Never;
    return std::nullopt;
}

const char* StateWord(platform::PermissionState state) {
    switch (state) {
        case platform::PermissionState::Granted: return "granted";
        case platform::PermissionState::Denied: return "denied";
        case platform::PermissionState::DeniedDontAskAgain: return "never";
    }
    return "denied";
}

}  // namespace

void ConfigureDevice(const AppConfig& config, DeviceMode mode) {
    platform::Device& device = platform::Device::Instance();
    device.SetSdkInt(config.sdk_int);
    if (config.network == "none") device.SetNetworkOverride(platform::NetworkOverride::None);
    else if (config.network == "data") device.SetNetworkOverride(platform::NetworkOverride::CarrierData);
    else if (config.network == "wifi") device.SetNetworkOverride(platform::NetworkOverride::LocalNetwork);
    else device.SetNetworkOverride(platform::NetworkOverride::Auto);
    // In the window a person answers the permission dialogs and the browser really opens.
    device.SetDialogMode(mode == DeviceMode::Window ? platform::DialogMode::Interactive : platform::DialogMode::Scripted);
    device.SetUrlLaunching(mode == DeviceMode::Window ? platform::UrlLaunching::On : platform::UrlLaunching::Off);
    // A phone keeps its permission answers until the app's data is cleared, so a second start asks
    // only for what was not answered for good. Scripted runs keep them as well: a script that starts
    // from a fresh data folder (as every scenario does) finds none, and one that reuses a folder
    // sees what a second start on the phone would.
    device.KeepPermissionStates(config.data_dir + "/" + kDevicePermissionsFile);
    device.log = [](const std::string& line) { engine::Log::Info(line); };
}

void InstallAutomation(engine::Automation& automation) {
    using engine::ScriptCommand;
    platform::Device& device = platform::Device::Instance();
    automation.RegisterCommand("network", [&device](const ScriptCommand& command) -> std::optional<std::string> {
        const std::string& word = command.args.at(0);
        device.SetNetworkOverride(word == "none"   ? platform::NetworkOverride::None
                                  : word == "data" ? platform::NetworkOverride::CarrierData
                                                   : platform::NetworkOverride::LocalNetwork);
        return std::nullopt;
    });
    automation.RegisterCommand("sdk", [&device](const ScriptCommand& command) -> std::optional<std::string> {
        device.SetSdkInt(static_cast<int>(engine::ParseInteger(command.args.at(0)).value_or(34)));
        return std::nullopt;
    });
    automation.RegisterCommand("permission", [&device](const ScriptCommand& command) -> std::optional<std::string> {
        auto answer = AnswerFromWord(command.args.at(1));
        if (!answer) return "unknown answer " + command.args.at(1);
        device.SetAnswer(command.args.at(0), *answer);
        return std::nullopt;
    });
    automation.RegisterCommand("permissions", [&device](const ScriptCommand& command) -> std::optional<std::string> {
        auto answer = AnswerFromWord(command.args.at(0));
        if (!answer) return "unknown answer " + command.args.at(0);
        device.SetDefaultAnswer(*answer);
        for (const char* name : {kPermissionCamera, kPermissionReadStorage, kPermissionNotifications})
            device.SetAnswer(name, *answer);
        return std::nullopt;
    });
    automation.RegisterCommand("settings-return", [&device, &automation](const ScriptCommand& command)
                                                      -> std::optional<std::string> {
        if (!device.settingsPageOpen()) return std::string("the system settings page is not open");
        device.SetPermissionState(kPermissionCamera, command.args.at(0) == "grant"
                                                         ? platform::PermissionState::Granted
                                                         : platform::PermissionState::Denied);
        device.ReturnFromSettings();
        automation.AdvanceFrames(1);
        return std::nullopt;
    });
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

        platform::Device& device = platform::Device::Instance();
        nlohmann::json states = nlohmann::json::object();
        std::vector<std::string> names{kPermissionCamera, kPermissionReadStorage, kPermissionNotifications};
        for (const std::string& requested : device.requestLog())
            if (std::find(names.begin(), names.end(), requested) == names.end()) names.push_back(requested);
        for (const std::string& name : names) states[name] = StateWord(device.permissionState(name));
        dump["permissions"] = {{"states", states}, {"requests", device.requestLog()}};
        nlohmann::json intents = nlohmann::json::array();
        for (const platform::Intent& intent : device.intents())
            intents.push_back({{"action", intent.action}, {"data", intent.data}, {"category", intent.category},
                               {"flags", intent.flags}});
        dump["intents"] = intents;
        dump["opened_urls"] = device.openedUrls();
        dump["quit"] = engine::Application::quitRequested();
    });
}

}  // namespace quillet
