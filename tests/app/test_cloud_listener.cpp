// The cloud recognition listener on a headless engine: its first frame (groups by cloud name,
// a nameless page reported), the prefixes, pages whose content is never shown, background and
// foreground, its end; and the shipped list of cloud names against the catalogue.
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/App.h"
#include "app/camera/CameraScene.h"
#include "app/camera/CloudTrackerListener.h"
#include "app/camera/PopupVideoTwoSelect.h"
#include "app/core/Data.h"
#include "engine/ar/Tracking.h"
#include "platform/Files.h"
#include "platform/device/Device.h"
#include "tests/core/CoreFixture.h"

namespace quillet::testing {
namespace {

const std::string kId = "0123456789abcdef0123456789abcdef";
const std::string kKey = "fedcba9876543210fedcba9876543210";

// Same lookup as for other content: the environment variable first, the working directory when it
// is unset.
std::filesystem::path SourceDir() {
    const char* dir = std::getenv("QUILLET_SOURCE_DIR");
    return dir ? dir : ".";
}

// --- prefixes ----------------------------------------------------------------------

TEST(CloudPrefixTest, EveryPrefixIsRemovedAndOnlyALeadingOneNamesTheGrade) {
    // Checks the two prefix functions side by side, because they treat the same text differently:
    // one removes prefixes wherever they stand, the other looks at the start only.
    struct Case {
        const char* name;
        const char* shortened;
        // The grade as a character, or 0 when the name does not begin with a prefix.
        char digit;
    };
    // Only digits 1 to 3 followed by a or b form a prefix, so "4a_x" and "1c_x" pass through
    // unchanged with digit 0. "3b_1a_3b_" loses all three parts and leaves nothing, yet its grade
    // is still '3'.
    for (const Case& c : {Case{"1a_snack_dolls", "snack_dolls", '1'}, Case{"1b_light", "light", '1'},
                          Case{"2a_g2s1_flame", "g2s1_flame", '2'}, Case{"2b_temp", "temp", '2'},
                          Case{"3a_g3s1_cloud", "g3s1_cloud", '3'}, Case{"3b_g3s2_mendel", "g3s2_mendel", '3'},
                          // Occurrences anywhere go, but only a leading one is the grade.
                          Case{"x_1a_y", "x_y", 0}, Case{"1a_2b_z", "z", '1'}, Case{"3b_1a_3b_", "", '3'},
                          Case{"4a_x", "4a_x", 0}, Case{"1c_x", "1c_x", 0}, Case{"", "", 0}}) {
        EXPECT_EQ(RemoveCloudPrefixes(c.name), c.shortened) << c.name;
        EXPECT_EQ(CloudPrefixDigit(c.name), c.digit) << c.name;
    }
}

// --- the shipped cloud names ------------------------------------------------------

TEST(CloudPagesTest, TheShippedListIsTheCataloguesAndEveryPageNamesAVideoOfItsGrade) {
    // Compares the shipped name list with the one derived from the catalogue, then follows each
    // name to its videos the way the listener would read it.
    VideoClassDatas catalogue;
    auto text = platform::ReadFile(SourceDir() / "content" / "VideoData.json");
    std::string error;
    ASSERT_TRUE(text && ParseVideoClassDatas(*text, &catalogue, &error)) << error;
    const std::vector<std::string> shipped = ShippedCloudNames((SourceDir() / "content").string(), &error);
    ASSERT_TRUE(error.empty()) << error;
    // Order counts as well, so a catalogue change that moves a page needs the list written anew.
    EXPECT_EQ(shipped, CloudPages(catalogue)) << "content/CloudNames.txt follows the catalogue";

    std::vector<std::string> sorted = shipped;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "each name once";
    int twoChoice = 0;
    for (const std::string& name : shipped) {
        // Guide and advert pages carry no grade prefix and name no video, so the checks below do
        // not apply to them.
        if (name == "icon_quillet" || name == "qr_quillet" || name.rfind("ad_", 0) == 0) continue;
        const char digit = CloudPrefixDigit(name);
        // Must hold before the grade string is built, or that string would contain a null
        // character.
        ASSERT_NE(digit, 0) << name;
        const std::string grade(1, digit);
        const std::string rest = RemoveCloudPrefixes(name);
        // The key must equal the whole name without its prefix; containing it is not enough.
        const auto choice = std::find_if(kCloudTwoChoices.begin(), kCloudTwoChoices.end(),
                                         [&](const TwoChoice& c) { return rest == c.key; });
        // An ordinary page's remainder is looked up whole and never split, because an identifier
        // such as g2s1_flame holds "_" itself.
        if (choice == kCloudTwoChoices.end()) {
            EXPECT_TRUE(catalogue.GetDataById(rest, grade)) << name;
            EXPECT_EQ(rest.find("ad_"), std::string::npos) << name << " would read as an advert page";
            continue;
        }
        ++twoChoice;
        const std::vector<std::string> parts = SplitName(rest);
        EXPECT_TRUE(catalogue.GetDataById(parts[0], grade)) << parts[0] << " of " << name;
        EXPECT_TRUE(catalogue.GetDataById(parts[1], grade)) << parts[1] << " of " << name;
    }
    EXPECT_EQ(twoChoice, 5);
}

// An unreadable list gives an empty result and an error that names the file, so a caller can tell
// it from a list with no names.
TEST(CloudPagesTest, AMissingListIsAnError) {
    std::string error;
    EXPECT_TRUE(ShippedCloudNames("/nonexistent-quillet-folder", &error).empty());
    EXPECT_NE(error.find("CloudNames.txt"), std::string::npos) << error;
}

// --- the listener ----------------------------------------------------------------------

class CloudListenerTest : public CoreTest {
protected:
    // Creates the pages before the listener, which collects them in its first frame. The four
    // cover a shared cloud name, a missing name and a guide page.
    void SetUp() override {
        CoreTest::SetUp();
        platform::Device::ResetForTests();
        RegisterApp();
        manager = PlayManager::Instance();
        engine::GameObject* holder = engine::GameObject::Create("holder");
        twoSelect = BuildPopupVideoTwoSelect(holder);
        magnet = AddPage(holder, "first", "2a_magnet");
        AddPage(holder, "second", "2a_magnet");
        AddPage(holder, "nameless", "");
        AddPage(holder, "icon", "icon_quillet");
        engine::GameObject* object = engine::GameObject::Create("CloudTrackerListener", holder);
        // Kept inactive until the popup and both credentials are set, so that the listener does
        // not start up without them.
        object->SetActive(false);
        listener = object->AddComponent<CloudTrackerListener>();
        listener->m_PopupVideoTwoSelect = twoSelect;
        listener->secretId = kId;
        listener->secretKey = kKey;
        object->SetActive(true);
        Frames(1);
    }
    engine::CloudTrackableBehaviour* AddPage(engine::GameObject* holder, const char* object, const char* cloudName) {
        engine::GameObject* page = engine::GameObject::Create(object, holder);
        // Gives the page something that could be shown, so a test can see whether it is hidden.
        engine::GameObject::Create("content", page);
        auto* trackable = page->AddComponent<engine::CloudTrackableBehaviour>();
        trackable->cloudName = cloudName;
        return trackable;
    }
    platform::Tracker& tracker() { return engine::TrackerManager::tracker(); }
    PlayManager* manager = nullptr;
    engine::Ref<PopupVideoTwoSelect> twoSelect;
    engine::Ref<CloudTrackerListener> listener;
    engine::Ref<engine::CloudTrackableBehaviour> magnet;
};

// Four pages make two groups: the two 2a_magnet pages share one, icon_quillet has its own, and the
// nameless page is logged and left out. The same frame starts the tracker and the camera.
TEST_F(CloudListenerTest, FirstFrameGroupsPagesByCloudNameReportsANamelessOneAndStartsTheCloudRecogniser) {
    ASSERT_EQ(listener->cloudTrackablesMap.size(), 2u);
    EXPECT_EQ(listener->cloudTrackablesMap.at("2a_magnet").size(), 2u) << "same cloud name, one group";
    EXPECT_EQ(listener->cloudTrackablesMap.at("icon_quillet").size(), 1u);
    EXPECT_TRUE(LogHas("Defined Name is must be named."));
    EXPECT_EQ(tracker().trackerKind(), platform::TrackerKind::Cloud);
    EXPECT_TRUE(tracker().trackerRunning());
    EXPECT_TRUE(engine::CameraDevice::running());
    EXPECT_EQ(engine::Time::targetFrameRate(), 60);
}

TEST_F(CloudListenerTest, APageInViewNeverShowsItsContentAndItsNameIsShortened) {
    // Switched on by hand first; content that was off already could not show that the listener
    // hides it.
    magnet->gameObject()->FindChild("content")->SetActive(true);
    // Offline, the name and grade are still recorded, with "2a_magnet" split into magnet and 2,
    // and the log reports the missing network.
    platform::Device::Instance().SetNetworkOverride(platform::NetworkOverride::None);
    tracker().scripted()->SetNames({"2a_magnet"});
    Frames(2);
    EXPECT_FALSE(magnet->gameObject()->FindChild("content")->activeSelf()) << "track fail every frame, no track success";
    EXPECT_EQ(listener->trackingName, "magnet");
    EXPECT_EQ(manager->directName, "magnet");
    EXPECT_EQ(manager->directGrade, "2");
    EXPECT_TRUE(manager->taggingName.empty());
    EXPECT_TRUE(LogHas("NoInternet"));
    EXPECT_TRUE(AppServices::analytics().Events().empty()) << "no analytics event";
}

TEST_F(CloudListenerTest, APageThatIsOnlyAPrefixPlaysNothing) {
    // Online, so that the network cannot be the reason why nothing plays.
    platform::Device::Instance().SetNetworkOverride(platform::NetworkOverride::LocalNetwork);
    // Without its prefix the name is empty, so there is no video to ask for; the digit 1 still
    // unlocks the first grade.
    listener->Examine("1a_");
    EXPECT_FALSE(manager->isDirectPlay);
    EXPECT_TRUE(LogHas("names no video"));
    EXPECT_TRUE(Data::GetGradeSemester(0, 0)) << "the grade was still unlocked";
}

// Stopping takes effect in the call itself, so it is checked before any frame; after the return to
// the foreground one frame is run first.
TEST_F(CloudListenerTest, BackgroundStopsTrackerAndCameraAndForegroundStartsThemAgain) {
    engine.SetBackground(true);
    EXPECT_FALSE(tracker().trackerRunning());
    EXPECT_FALSE(engine::CameraDevice::running());
    engine.SetBackground(false);
    Frames(1);
    EXPECT_TRUE(engine::CameraDevice::running());
    EXPECT_TRUE(tracker().trackerRunning());
    // The restart has to bring back the cloud recogniser, not just any running tracker.
    EXPECT_EQ(tracker().trackerKind(), platform::TrackerKind::Cloud);
}

// The tracker is shared through the manager and outlives the listener, so what the listener leaves
// behind in it matters to the next user.
TEST_F(CloudListenerTest, DestroyedItStopsAndDestroysTheTrackerButLeavesTheTrackingOption) {
    tracker().SetTrackingOption(platform::TrackingOption::Extended);
    engine::GameObject::Destroy(listener->gameObject());
    Frames(1);
    EXPECT_FALSE(tracker().trackerRunning());
    // No kind at all means the recogniser was destroyed; one that was merely stopped would still
    // report its kind.
    EXPECT_FALSE(tracker().trackerKind().has_value());
    EXPECT_FALSE(engine::CameraDevice::running());
    EXPECT_EQ(tracker().trackingOption(), platform::TrackingOption::Extended);
}

}  // namespace
}  // namespace quillet::testing
