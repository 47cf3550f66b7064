#pragma once
// Wiring of the app: its scenes and resources, and what automation may ask of it.
#include <span>

namespace engine {
class Automation;
struct AutomationCommand;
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
// The app's own automation commands, grammar and handler (scripts are parsed with these
// on top of the engine's generic ones).
std::span<const engine::AutomationCommand> AutomationCommands();
// Adds the app's commands and its members of automation dumps.
void InstallAutomation(engine::Automation& automation);
// The first scene of the launch order.
const char* FirstScene();

}  // namespace quillet
