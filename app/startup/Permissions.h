#pragma once
// Runtime permissions: the bridge to the device's permission service, and the title
// scene's component that asks for what the app needs.
#include <functional>
#include <string>
#include <vector>

#include "engine/Engine.h"

namespace quillet {

inline constexpr const char* kPermissionCamera = "android.permission.CAMERA";
inline constexpr const char* kPermissionReadStorage = "android.permission.READ_EXTERNAL_STORAGE";
inline constexpr const char* kPermissionNotifications = "android.permission.POST_NOTIFICATIONS";

// The three answers a request can get, each with the permission's name.
struct AndroidPermissionCallback {
    std::function<void(const std::string&)> OnPermissionGranted;
    std::function<void(const std::string&)> OnPermissionDenied;
    std::function<void(const std::string&)> OnPermissionDeniedAndDontAskAgain;
};

class AndroidPermissionsManager {
public:
    AndroidPermissionsManager() = delete;
    static bool IsPermissionGranted(const std::string& permissionName);
    static void RequestPermission(const std::string& permissionName, const AndroidPermissionCallback& callback);
    // Returns at once; each permission is answered later through the callback.
    static void RequestPermission(const std::vector<std::string>& permissionNames,
                                  const AndroidPermissionCallback& callback);
    static int getSDKInt();
};

class Permissions : public engine::Component {
public:
    std::vector<std::string> WantedPermissions{kPermissionReadStorage, kPermissionCamera};
    std::vector<std::string> RequiredPermissions{kPermissionReadStorage, kPermissionCamera};

    // Asks for the permissions this Android version needs.
    void OnGrantButtonPress();
    // The full check of the required permissions.
    void CheckPermission();
    // Leaves for the system settings page.
    void PressDeniedCanvasButton();
    // Opens the app's page in the system settings.
    static void OpenSettings();
    std::string TypeName() const override { return "Permissions"; }

private:
    engine::Task OnGrantButtonPressCo();
    void StartRequestRun();
};

}  // namespace quillet
