#pragma once
// Wiring of the app: its scenes and resources, and what automation may ask of it.
namespace engine {
class Automation;
}

namespace quillet {

struct AppConfig;
enum class DeviceMode { Window, Headless };

// The file in the data folder where the simulated phone keeps its permission states.
inline constexpr const char* kDevicePermissionsFile = "device-permissions.txt";
// Sets the simulated device up from the configuration; it keeps its permission states in the data folder.
void ConfigureDevice(const AppConfig& config, DeviceMode mode);

// Registers every scene and resource of the app.
void RegisterApp();
// Adds the app's members to automation dumps and its commands.
void InstallAutomation(engine::Automation& automation);
// The first scene of the launch order.
const char* FirstScene();

}  // namespace quillet
