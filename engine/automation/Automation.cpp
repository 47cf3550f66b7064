/*
 * Plays a parsed script against a running engine, command by command, and stops at the first
 * failure. Execute turns a command into pointer events, text, dumps or screenshots, and hands
 * other names to commands the app registered. Input is followed by AdvanceFrames, which steps the
 * manual clock and runs frames, so the engine takes it in before the next command. Buttons are
 * looked up in the visible tree in draw order, then tested by what a press at their centre would
 * hit.
 */
#include "engine/automation/Automation.h"

#include <cmath>
#include <iostream>

#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Text.h"

namespace engine {
namespace {

// Parents come before their children, so later entries are drawn over earlier ones. An inactive or
// dying object takes its whole subtree out of the list.
void CollectInDrawOrder(GameObject* object, std::vector<GameObject*>& out) {
    if (!object->activeInHierarchy() || object->pendingDestroy()) return;
    out.push_back(object);
    for (auto& child : object->children()) CollectInDrawOrder(child.get(), out);
}

// The pointers do not keep the objects alive: use the list before another frame runs.
std::vector<GameObject*> VisibleObjects(World& world) {
    std::vector<GameObject*> objects;
    for (GameObject* root : RootsInDrawOrder(world)) CollectInDrawOrder(root, objects);
    return objects;
}

Vec2 Centre(const Button* button) {
    const RectF bounds = button->gameObject()->rect().WorldBounds();
    return {bounds.x + bounds.w / 2, bounds.y + bounds.h / 2};
}

// The nearest button at or above the hit object decides. A hit on a button's label counts for that
// button, but a hit on a button nested in another does not count for the outer one.
bool ReachesButton(GameObject* hit, const Button* button) {
    for (GameObject* at = hit; at; at = at->parent()) {
        if (auto* found = at->GetComponent<Button>()) return found == button;
    }
    return false;
}

}  // namespace

Automation::Automation(Engine& engine, ManualClock& clock, std::ostream& out)
    : engine_(engine), clock_(clock), out_(out) {}

std::vector<CommandRule> Automation::Grammar(std::span<const AutomationCommand> appCommands) {
    std::vector<CommandRule> rules(ScriptCommandRules().begin(), ScriptCommandRules().end());
    for (const AutomationCommand& command : appCommands) rules.push_back(command.rule);
    return rules;
}

void Automation::AddCommands(std::span<const AutomationCommand> commands) {
    for (const AutomationCommand& command : commands) {
        // Execute tests the generic names first, so an app command with such a name could not be
        // reached. It is logged and left out while the others are still added.
        if (FindCommandRule(command.rule.name)) {
            Log::Error("automation: the app's command '" + std::string(command.rule.name) + "' is a generic one");
            continue;
        }
        // A later command of the same name replaces the earlier one.
        commands_[std::string(command.rule.name)] = command;
    }
}

void Automation::AddDumpMember(DumpExtension extension) { extensions_.push_back(std::move(extension)); }

Vec2 Automation::ToScreen(Vec2 reference) const {
    // Scripts give positions in the canvas's reference units. At a factor of 2, (100, 50) becomes
    // (200, 100) on the screen.
    CanvasScaler scaler;
    const float factor = scaler.ScaleFactor(engine_.screenSize());
    return {reference.x * factor, reference.y * factor};
}

void Automation::AdvanceFrames(long count) {
    // The quit request is looked at before each frame, so a long wait ends early. A count of zero
    // or less runs nothing.
    for (long i = 0; i < count && !Application::quitRequested(); ++i) {
        // The clock moves first, so the frame sees its own time step.
        clock_.Advance(kFrameSeconds);
        engine_.RunFrame();
    }
}

// The reason must not be null and is written only when null is returned.
Button* Automation::FindButton(const std::string& handler, const std::string* argument, std::string* reason) {
    World& world = engine_.world();
    std::vector<Button*> byHandler;
    std::vector<Button*> byName;
    for (GameObject* object : VisibleObjects(world)) {
        if (!IsVisible(object)) continue;
        for (auto& component : object->components()) {
            auto* button = dynamic_cast<Button*>(component.get());
            if (!button || !button->isActiveAndEnabled() || !button->IsInteractable()) continue;
            // An object's name is a fallback: it counts only without an argument, and only when no
            // button has the handler.
            if (button->HasHandler(handler, argument)) byHandler.push_back(button);
            else if (!argument && object->name() == handler) byName.push_back(button);
        }
    }
    std::vector<Button*>& candidates = byHandler.empty() ? byName : byHandler;
    if (candidates.empty()) {
        *reason = "no visible, interactable button bound to " + handler + (argument ? " " + *argument : "");
        return nullptr;
    }
    // Centres and raycasts depend on the layout, which may be out of date since the last change.
    LayoutWorld(world, engine_.screenSize());
    // Topmost first; a button hidden under something that takes the press cannot be pressed.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        GameObject* hit = EventSystem::Raycast(world, Centre(*it));
        // No hit at all is accepted, since Execute then clicks the button directly. If the loop
        // ends, each candidate's press hit something, so the message below can read the name of
        // that object.
        if (!hit || ReachesButton(hit, *it)) return *it;
    }
    *reason = "button " + handler + " is covered by " + EventSystem::Raycast(world, Centre(candidates.back()))->name();
    return nullptr;
}

nlohmann::json Automation::Dump() {
    World& world = engine_.world();
    nlohmann::json dump;
    dump["scene"] = SceneManager::ActiveSceneName();
    // Rounded to milliseconds: 1.23456 is written as 1.235.
    dump["time"] = std::round(Time::realtimeSinceStartup() * 1000.0) / 1000.0;
    dump["texts"] = nlohmann::json::array();
    for (GameObject* object : VisibleObjects(world)) {
        auto* label = object->GetComponent<Text>();
        if (!label || !label->isActiveAndEnabled()) continue;
        // A label that is opaque itself is still left out when its group has faded to nothing.
        if (label->color.a * GroupAlpha(object) <= 0.f) continue;
        dump["texts"].push_back(nlohmann::json::array({object->name(), label->text()}));
    }
    dump["log"] = Log::TakeNewLines();
    // Extensions run last, in the order they were added, and get the whole dump, so they can add
    // members or replace those above.
    for (auto& extension : extensions_) extension(dump);
    return dump;
}

// Returns nothing on success, else the message for the user. A missing argument makes at() throw,
// which Run reports as an error of that line.
std::optional<std::string> Automation::Execute(const ScriptCommand& command) {
    const std::string& name = command.name;
    const auto& args = command.args;
    // Text that is not a number counts as 0.
    auto number = [&](size_t index) { return ParseNumber(args.at(index)).value_or(0.0); };
    if (name == "wait") {
        // Seconds become frames at 60 a second, rounded: 0.5 gives 30 frames and 0.01 gives one.
        AdvanceFrames(std::lround(number(0) * 60.0));
        return std::nullopt;
    }
    if (name == "frames") {
        AdvanceFrames(ParseInteger(args.at(0)).value_or(0));
        return std::nullopt;
    }
    if (name == "tap") {
        std::string reason;
        const std::string* argument = args.size() > 1 ? &args[1] : nullptr;
        Button* button = FindButton(args.at(0), argument, &reason);
        if (!button) return reason;
        // Pressed as a user would: the click lands in the frame loop's input step.
        const Vec2 centre = Centre(button);
        // FindButton has accepted this button, so any hit here belongs to it. The centre is taken
        // beforehand because a frame may move or destroy the button.
        if (EventSystem::Raycast(engine_.world(), centre) != nullptr) {
            // This pointer id is distinct from 0 and 1, which touch, drag and pinch use. Press and
            // release get a frame each.
            engine_.PointerDown(99, centre);
            AdvanceFrames(1);
            engine_.PointerUp(99, centre);
            AdvanceFrames(1);
        } else {
            button->Click();  // a button with no picture of its own
            AdvanceFrames(1);
        }
        return std::nullopt;
    }
    if (name == "back") {
        engine_.BackKey();
        AdvanceFrames(1);
        return std::nullopt;
    }
    if (name == "touch") {
        const Vec2 point = ToScreen({static_cast<float>(number(0)), static_cast<float>(number(1))});
        engine_.PointerDown(0, point);
        AdvanceFrames(1);
        engine_.PointerUp(0, point);
        AdvanceFrames(1);
        return std::nullopt;
    }
    if (name == "drag") {
        const Vec2 from = ToScreen({static_cast<float>(number(0)), static_cast<float>(number(1))});
        const Vec2 to = ToScreen({static_cast<float>(number(2)), static_cast<float>(number(3))});
        // A duration of 0.5 gives 30 moves. At least one is made, which also keeps the division
        // below from being by zero.
        const long steps = std::max(1L, std::lround(number(4) * 60.0));
        engine_.PointerDown(0, from);
        AdvanceFrames(1);
        for (long step = 1; step <= steps; ++step) {
            // Runs from 1/steps to exactly 1, so the pointer has reached the end point a frame
            // before it is released.
            const float t = static_cast<float>(step) / static_cast<float>(steps);
            engine_.PointerMove(0, from + (to - from) * t);
            AdvanceFrames(1);
        }
        engine_.PointerUp(0, to);
        AdvanceFrames(1);
        return std::nullopt;
    }
    if (name == "type") {
        // An earlier command must have given a field the focus; otherwise the script ends here.
        InputField* field = InputField::focused();
        if (!field) return std::string("no input field has the focus");
        field->setText(command.rest);
        AdvanceFrames(1);
        return std::nullopt;
    }
    if (name == "dump") {
        // Texts, settings and log lines may hold bytes that are not UTF-8 (the store keeps what it was
        // given); each bad byte is printed as U+FFFD so that the line stays valid JSON.
        out_ << Dump().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
        return std::nullopt;
    }
    if (name == "screenshot") {
        std::string error;
        if (!engine_.Screenshot(args.at(0), &error)) return "cannot write screenshot " + args.at(0) + ": " + error;
        return std::nullopt;
    }
    if (name == "pinch") {
        // Two fingers about the middle of the screen, apart by D0 and then by D1.
        const Vec2 middle = engine_.screenSize() * 0.5f;
        // Half the distance between the fingers, in screen pixels. At a factor of 2, a distance of
        // 100 puts each finger 100 pixels from the middle, 200 apart.
        const float from = static_cast<float>(number(0)) * ToScreen({1.f, 0.f}).x / 2.f;
        const float to = static_cast<float>(number(1)) * ToScreen({1.f, 0.f}).x / 2.f;
        const auto finger = [&](float half, int side) { return middle + Vec2{half * static_cast<float>(side), 0.f}; };
        engine_.PointerDown(0, finger(from, -1));
        engine_.PointerDown(1, finger(from, 1));
        AdvanceFrames(1);
        // Both fingers move before each frame, so no frame sees them unevenly placed about the
        // middle.
        for (long step = 1; step <= kPinchFrames; ++step) {
            const float half = from + (to - from) * static_cast<float>(step) / static_cast<float>(kPinchFrames);
            engine_.PointerMove(0, finger(half, -1));
            engine_.PointerMove(1, finger(half, 1));
            AdvanceFrames(1);
        }
        engine_.PointerUp(0, finger(to, -1));
        engine_.PointerUp(1, finger(to, 1));
        AdvanceFrames(1);
        return std::nullopt;
    }
    // App commands get this object, so they can advance frames and press buttons as the generic
    // ones do.
    if (auto found = commands_.find(name); found != commands_.end()) return found->second.run(*this, command);
    return "command '" + name + "' is not available in this build";
}

int Automation::Run(const std::vector<ScriptCommand>& commands, const std::string& scriptPath) {
    // After the app asked to end no more frames run, but dumps still report what it left.
    for (const ScriptCommand& command : commands) {
        std::optional<std::string> error;
        // An exception from any command, the app's included, becomes an ordinary script error with
        // its line. The first error ends the run with 1.
        try {
            error = Execute(command);
        } catch (const std::exception& exception) {
            error = std::string("failed: ") + exception.what();
        }
        if (error) {
            std::cerr << FormatError(scriptPath, ScriptError{command.line, *error}) << std::endl;
            return 1;
        }
    }
    return 0;
}

}  // namespace engine
