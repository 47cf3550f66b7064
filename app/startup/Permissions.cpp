/*
 * Forwards permission requests to the device service and turns the answers into the shared Data
 * flag that the title scene polls. Below SDK 33 the grant step goes straight to the request run;
 * from 33 up it asks for notifications first and starts the run from whichever answer comes. A
 * grant sets the flag, while a refusal opens the exit popup, whose way to the system settings ends
 * in OpenSettings here.
 */
#include "app/startup/Permissions.h"

#include "app/core/AppHooks.h"
#include "app/core/Data.h"
#include "platform/device/Device.h"

namespace quillet {

bool AndroidPermissionsManager::IsPermissionGranted(const std::string& permissionName) {
    return platform::Device::Instance().IsPermissionGranted(permissionName);
}

void AndroidPermissionsManager::RequestPermission(const std::string& permissionName,
                                                  const AndroidPermissionCallback& callback) {
    RequestPermission(std::vector<std::string>{permissionName}, callback);
}

void AndroidPermissionsManager::RequestPermission(const std::vector<std::string>& permissionNames,
                                                  const AndroidPermissionCallback& callback) {
    platform::PermissionCallbacks callbacks;
    callbacks.granted = callback.OnPermissionGranted;
    callbacks.denied = callback.OnPermissionDenied;
    callbacks.deniedAndDontAskAgain = callback.OnPermissionDeniedAndDontAskAgain;
    // A std::exception from the device call stops here and is logged, so callers need no handler
    // for it.
    try {
        platform::Device::Instance().RequestPermissionsAsync(permissionNames, std::move(callbacks));
    } catch (const std::exception& error) {
        engine::Log::Error(std::string("permission request failed: ") + error.what());
    }
}

int AndroidPermissionsManager::getSDKInt() { return platform::Device::Instance().sdkInt(); }

namespace {

// One request per permission, all at once: the answers may come in any order, and
// each acts alone.
void SendRequests(const std::vector<std::string>& wanted) {
    for (const std::string& name : wanted) {
        AndroidPermissionCallback callback;
        callback.OnPermissionGranted = [](const std::string&) { Data::SetCheckPermissions(true); };
        callback.OnPermissionDenied = [](const std::string&) {
            engine::Resources::Instantiate("Popup/Popup_Exit_Permission");
        };
        // This copy must come after OnPermissionDenied is assigned, or it would copy an empty
        // function.
        callback.OnPermissionDeniedAndDontAskAgain = callback.OnPermissionDenied;
        AndroidPermissionsManager::RequestPermission(name, callback);
    }
}

}  // namespace

void Permissions::OnGrantButtonPress() {
    // Notifications need a runtime grant only from SDK 33 on. Older systems keep the default
    // lists, storage and camera.
    if (AndroidPermissionsManager::getSDKInt() < 33) {
        StartRequestRun();
        return;
    }
    WantedPermissions = {kPermissionCamera};
    RequiredPermissions = {kPermissionCamera};
    // The camera is asked for after the notification answer, whatever it was.
    auto requestRun = [this, self = engine::Ref<Permissions>(this)](const std::string&) {
        // The answer may come after the component is destroyed, so the weak handle is tested
        // before the member call.
        if (self) StartRequestRun();
    };
    AndroidPermissionCallback notification{requestRun, requestRun, requestRun};
    AndroidPermissionsManager::RequestPermission(kPermissionNotifications, notification);
}

void Permissions::StartRequestRun() { StartCoroutine(OnGrantButtonPressCo(), "Permissions.OnGrantButtonPressCo"); }

engine::Task Permissions::OnGrantButtonPressCo() {
    SendRequests(WantedPermissions);
    co_return;
}

void Permissions::CheckPermission() {
    Data::SetCheckNotificationPermissions(true);
    bool allGranted = true;
    for (const std::string& name : RequiredPermissions)
        if (!AndroidPermissionsManager::IsPermissionGranted(name)) allGranted = false;
    // One missing permission is enough for the popup, and CheckPermissions keeps its earlier value
    // on this path.
    if (!allGranted) {
        engine::Log::Warning("권한이 없습니다, 권한 승인을 해주세요");
        engine::Resources::Instantiate("Popup/Popup_Exit_Permission");
        return;
    }
    Data::SetCheckPermissions(true);
    engine::Log::Info("퍼미션 확인 완료..");
}

void Permissions::PressDeniedCanvasButton() {
    engine::GameObject::Destroy(gameObject());
    // TitleControl::OnFocus reacts to a return only while this flag is set, so it is raised before
    // the app is left.
    AppHooks::Get().returnedFromSettings = true;
    OpenSettings();
}

void Permissions::OpenSettings() {
    platform::Intent intent;
    intent.action = "android.settings.APPLICATION_DETAILS_SETTINGS";
    // The settings page finds the app by this URI: a package named com.example.app gives
    // "package:com.example.app".
    intent.data = "package:" + platform::Device::Instance().packageName();
    intent.category = "android.intent.category.DEFAULT";
    intent.flags = 0x10000000;  // a new task
    platform::Device::Instance().StartActivity(intent);
}

}  // namespace quillet
