// The app's automation commands on top of the engine's generic ones, and the generic pinch.
#include <cmath>
#include <sstream>

#include "app/App.h"
#include "engine/automation/Automation.h"
#include "engine/ui/Image.h"
#include "tests/core/CoreFixture.h"

namespace quillet::testing {
namespace {

// Grammar joins the app's rows to the engine's rules. Equal counts show that no row was lost or
// added on the way, and a lookup by name alone must not find an app command among the generic
// ones.
TEST(AppGrammarTest, AppRowsAreConsistentAndShadowNoGenericCommand) {
    const std::vector<engine::CommandRule> grammar = engine::Automation::Grammar(AutomationCommands());
    ASSERT_EQ(grammar.size(), engine::ScriptCommandRules().size() + AutomationCommands().size());
    for (const engine::AutomationCommand& command : AutomationCommands()) {
        SCOPED_TRACE(std::string(command.rule.name));
        EXPECT_EQ(engine::FindCommandRule(command.rule.name), nullptr) << "a generic command of that name exists";
        EXPECT_TRUE(command.run);
        for (const engine::ArgumentRule& argument : command.rule.arguments) {
            // Words and choices have no numeric range to check; an argument of another kind must
            // have a finite maximum.
            if (argument.kind == engine::ArgumentKind::Word || argument.kind == engine::ArgumentKind::Choice) continue;
            EXPECT_TRUE(std::isfinite(argument.range.maximum)) << argument.label << ": every number has a range";
        }
    }
}

// One script of valid lines must parse as a whole, then each bad line is parsed by itself and must
// give an error that mentions the given text.
TEST(AppGrammarTest, ScriptsUseTheAppCommandsWithTheirArgumentRules) {
    const auto grammar = engine::Automation::Grammar(AutomationCommands());
    const auto good = engine::ParseScript(
        "wait 1\nnetwork none\nsdk 1\nsdk 100\npermission android.permission.CAMERA never\npermissions grant\n"
        "settings-return deny\nrecognize none\ncamera page.png\npinch 100 300\n",
        grammar);
    // The message after << is evaluated only when the assertion fails; on a parsed script this
    // std::get would throw.
    ASSERT_TRUE(std::holds_alternative<std::vector<engine::ScriptCommand>>(good))
        << std::get<engine::ScriptError>(good).message;
    struct Bad {
        const char* line;
        const char* mentions;
    };
    // 0 and 101 lie one step outside the limits 1 and 100 that the valid script uses. 4294967328
    // is 2^32 + 32, so it is caught only if the range is checked before narrowing.
    for (const Bad& bad : {Bad{"network lte", "none|data|wifi"}, Bad{"sdk 0", "'0'"},
                           Bad{"sdk 101", "'sdk': N must be a whole number from 1 to 100, got '101'"},
                           // Would be 32 once narrowed to an int.
                           Bad{"sdk 4294967328", "from 1 to 100, got '4294967328'"},
                           Bad{"permissions maybe", "grant|deny|never"}, Bad{"recognize a none", "only argument"}}) {
        SCOPED_TRACE(bad.line);
        const auto result = engine::ParseScript(std::string(bad.line) + "\n", grammar);
        ASSERT_TRUE(std::holds_alternative<engine::ScriptError>(result));
        EXPECT_NE(std::get<engine::ScriptError>(result).message.find(bad.mentions), std::string::npos)
            << std::get<engine::ScriptError>(result).message;
    }
    // The engine alone does not know the app's words.
    EXPECT_TRUE(std::holds_alternative<engine::ScriptError>(engine::ParseScript("network none\n")));
}

// Records the greatest distance between two fingers it has seen.
class Spread : public engine::Component {
public:
    float widest = 0.f;
    // Starts far above real finger distances, so the first frame with two fingers replaces it.
    float narrowest = 1e9f;
    int mostFingers = 0;
protected:
    void OnUpdate() override {
        // Counted before the early return, so a third finger would still show here although
        // distances are taken with exactly two.
        mostFingers = std::max(mostFingers, engine::Input::touchCount());
        if (engine::Input::touchCount() != 2) return;
        // Only the horizontal distance is measured, so the pinch is expected to move its fingers
        // along x.
        const float distance = std::abs(engine::Input::GetTouch(1).position.x - engine::Input::GetTouch(0).position.x);
        widest = std::max(widest, distance);
        narrowest = std::min(narrowest, distance);
    }
};

using AutomationTest = CoreTest;

// The test runs no frame of its own after Execute, so what Spread has recorded must come from
// frames the command itself ran.
TEST_F(AutomationTest, PinchMovesTwoFingersFromOneDistanceToTheOther) {
    std::ostringstream out;
    engine::Automation automation(engine, clock, out);
    auto* spread = engine::GameObject::Create("spread")->AddComponent<Spread>();
    engine::CanvasScaler scaler;
    // The script's distances are scaled to the screen before they are compared: with a unit of 2,
    // "pinch 100 400" has to range from 200 to 800.
    const float unit = scaler.ScaleFactor(engine.screenSize());
    const auto commands = std::get<std::vector<engine::ScriptCommand>>(engine::ParseScript("pinch 100 400\n"));
    EXPECT_EQ(automation.Execute(commands.at(0)), std::nullopt);
    EXPECT_EQ(spread->mostFingers, 2);
    EXPECT_NEAR(spread->narrowest, 100.f * unit, 1.f);
    EXPECT_NEAR(spread->widest, 400.f * unit, 1.f);
    // The loop covers the touches still listed after the command; one in another phase would mean
    // a finger left on the screen.
    for (const engine::Touch& touch : engine::Input::touches())
        EXPECT_EQ(touch.phase, engine::TouchPhase::Ended) << "both fingers lifted at the end";
}

}  // namespace
}  // namespace quillet::testing
