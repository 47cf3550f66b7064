#include "app/App.h"

#include "app/camera/CameraScene.h"
#include "app/catalogue/offline/PopupDownload.h"
#include "app/catalogue/offline/VideoDownloader.h"
#include "app/camera/PopupCamerGuide.h"
#include "app/core/AppServices.h"
#include "app/core/Data.h"
#include "app/core/PlayManager.h"
#include "app/player/VideoScene.h"
#include "app/startup/SplashControl.h"
#include "app/startup/TitleControl.h"
#include "app/startup/PopupExit.h"
#include "app/popups/PopupSelectGrade.h"
#include "app/popups/PopupTerm.h"
#include "app/popups/PopupVideoList.h"
#include "app/popups/Popups.h"
#include "app/startup/Permissions.h"
#include "platform/device/Device.h"

namespace quillet {

void RegisterApp() {
    RegisterLoadingOverlay();
    RegisterSimplePopups();
    RegisterExitPopups();
    RegisterTermPopup();
    RegisterCameraGuidePopups();
    RegisterSelectGradePopup();
    RegisterVideoListPopup();
    RegisterPopupDownload();
    RegisterVideoDownloader();
    RegisterSplashScene();
    RegisterTitleScene();
    RegisterCameraScene();
    RegisterVideoScene();
}

const char* FirstScene() { return Data::scene_layerlab; }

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

}  // namespace quillet
