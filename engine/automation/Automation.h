#pragma once
// Drives the headless app from a script, as a tester would: time moves only through
// `wait` and `frames` (60 frames a second), input is injected, and `dump` prints
// one JSON object per line on stdout. Nothing else goes to stdout.
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/script/Script.h"

namespace engine {

class Automation;
class Button;

// A command an app adds: its grammar (checked before the script starts) and its handler,
// which returns an error message, or nothing when the command was carried out.
struct AutomationCommand {
    CommandRule rule;
    std::function<std::optional<std::string>(Automation&, const ScriptCommand&)> run;
};

class Automation {
public:
    static constexpr double kFrameSeconds = 1.0 / 60.0;
    // Frames a pinch takes from its first distance to its second.
    static constexpr long kPinchFrames = 20;

    // Adds members to every dump.
    using DumpExtension = std::function<void(nlohmann::json&)>;

    Automation(Engine& engine, ManualClock& clock, std::ostream& out);

    // The generic commands' grammar followed by the app's (what a script is parsed with).
    static std::vector<CommandRule> Grammar(std::span<const AutomationCommand> appCommands);
    // The app's commands; their names must not be generic ones.
    void AddCommands(std::span<const AutomationCommand> commands);
    void AddDumpMember(DumpExtension extension);

    // Runs every command; on the first failure writes "FILE:LINE: message" to stderr
    // and returns 1. Returns 0 when the script ran to its end.
    int Run(const std::vector<ScriptCommand>& commands, const std::string& scriptPath);
    std::optional<std::string> Execute(const ScriptCommand& command);

    void AdvanceFrames(long count);
    nlohmann::json Dump();

    // The topmost visible, interactable button bound to the handler (with the argument), else the
    // one whose object carries that name. Null with a reason when there is none.
    Button* FindButton(const std::string& handler, const std::string* argument, std::string* reason);
    // Reference-resolution pixels to screen pixels.
    Vec2 ToScreen(Vec2 reference) const;

private:
    Engine& engine_;
    ManualClock& clock_;
    std::ostream& out_;
    std::map<std::string, AutomationCommand> commands_;
    std::vector<DumpExtension> extensions_;
};

}  // namespace engine
