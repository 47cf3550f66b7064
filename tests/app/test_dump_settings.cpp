// The settings member of an automation dump over whatever bytes the store hands back.
#include <nlohmann/json.hpp>

#include <optional>
#include <sstream>
#include <string>

#include "app/App.h"
#include "engine/automation/Automation.h"
#include "platform/settings/SettingsStore.h"
#include "tests/core/CoreFixture.h"

namespace quillet::testing {
namespace {

using DumpSettingsTest = CoreTest;

constexpr const char* kReplacement = "\xef\xbf\xbd";  // U+FFFD

TEST_F(DumpSettingsTest, InvalidUtf8InTheStoreStillMakesValidJson) {
    platform::SettingsStore& store = AppServices::store();
    // Text that another build, a hand edit or a damaged page could have left: a stray byte, a
    // cut-off sequence, an encoded surrogate, and a key that is not UTF-8 either.
    const std::string badText = std::string("before \xff middle \xc3") + " after \xed\xa0\x80.";
    const std::string badKey = "folder\xfe";
    ASSERT_TRUE(store.SetString("lastFolder", badText));
    ASSERT_TRUE(store.SetString(badKey, "fine"));
    ASSERT_TRUE(store.SetString("grade", "중1"));
    ASSERT_TRUE(store.SetInt("count", 3));

    std::ostringstream out;
    engine::Automation automation(engine, clock, out);
    InstallAutomation(automation);
    const auto commands = std::get<std::vector<engine::ScriptCommand>>(engine::ParseScript("dump\n"));
    std::optional<std::string> failure;
    ASSERT_NO_THROW(failure = automation.Execute(commands.at(0)));
    ASSERT_EQ(failure, std::nullopt);

    const std::string printed = out.str();
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed.find('\n'), printed.size() - 1) << "one dump, one line";
    // The parser refuses ill-formed UTF-8, so parsing proves the line is valid JSON.
    const nlohmann::json dump = nlohmann::json::parse(printed, nullptr, false);
    ASSERT_FALSE(dump.is_discarded()) << printed;
    const nlohmann::json& settings = dump.at("settings");

    // Each bad byte shows as U+FFFD; every good character around it stays.
    const std::string shown = settings.at("lastFolder").get<std::string>();
    EXPECT_EQ(shown.find("\xff"), std::string::npos);
    EXPECT_EQ(shown.rfind("before ", 0), 0u) << shown;
    EXPECT_NE(shown.find(std::string(" ") + kReplacement + " middle "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" after "), std::string::npos) << shown;
    EXPECT_TRUE(settings.contains(std::string("folder") + kReplacement)) << settings.dump();
    EXPECT_EQ(settings.at("grade"), "중1");
    EXPECT_EQ(settings.at("count"), 3);

    // The store keeps what it was given; only the printed form is mended.
    EXPECT_EQ(store.GetString("lastFolder", ""), badText);
    EXPECT_EQ(store.GetString(badKey, ""), "fine");
}

}  // namespace
}  // namespace quillet::testing
