// The recognition listener's naming scheme name by name (bad names included), the page sets
// the camera scene ships with their tracker data, and the pinch zoom, on a headless engine.
#include <cstdlib>
#include <filesystem>

#include "app/App.h"
#include "app/camera/ARListener.h"
#include "app/camera/CameraScene.h"
#include "app/camera/PinchZoom.h"
#include "app/camera/PopupVideoTwoSelect.h"
#include "app/core/Data.h"
#include "engine/ar/Tracking.h"
#include "platform/Files.h"
#include "platform/device/Device.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/TestNames.h"

namespace quillet::testing {
namespace {

// Content is read from the folder named by the environment variable, or from the working directory
// when it is unset.
std::filesystem::path SourceDir() {
    const char* dir = std::getenv("QUILLET_SOURCE_DIR");
    return dir ? dir : ".";
}

// --- the shipped page sets ------------------------------------------------------

VideoClassDatas ShippedCatalogue() {
    VideoClassDatas catalogue;
    auto text = platform::ReadFile(SourceDir() / "content" / "VideoData.json");
    std::string error;
    // The && keeps a missing file from being dereferenced; in that case the error text stays
    // empty. A failure is recorded with EXPECT because ASSERT needs a function returning void, so
    // callers carry on with whatever the catalogue holds.
    EXPECT_TRUE(text && ParseVideoClassDatas(*text, &catalogue, &error)) << error;
    return catalogue;
}

// Checks the page names built from the shipped catalogue against that same catalogue: the first
// piece is the grade, and both videos of a two-choice page must exist in that grade.
// "2_can2_silver2" needs can2 and silver2 among the second grade's videos.
TEST(CameraPagesTest, EveryTwoChoiceVideoIsInItsGradesCatalogue) {
    const VideoClassDatas catalogue = ShippedCatalogue();
    const CameraPageSets pages = CameraPages(catalogue);
    int twoChoice = 0;
    for (size_t grade = 0; grade < 3; ++grade) {
        for (const std::string& name : pages.grades[grade]) {
            const std::vector<std::string> parts = SplitName(name);
            // Stops before the pieces are indexed; a name without "_" would have no second one.
            ASSERT_GE(parts.size(), 2u) << name;
            EXPECT_EQ(parts[0], std::to_string(grade + 1)) << name;
            bool isTwoChoice = false;
            // A key counts wherever it stands in the name, so the grade prefix need not be removed
            // first.
            for (const TwoChoice& choice : kTwoChoices) isTwoChoice = isTwoChoice || name.find(choice.key) != std::string::npos;
            if (!isTwoChoice) continue;
            ++twoChoice;
            // Grade, first video, second video. A video identifier holding "_" would split further
            // and could not be looked up by these positions.
            ASSERT_EQ(parts.size(), 3u) << name;
            EXPECT_TRUE(catalogue.GetDataById(parts[1], parts[0])) << parts[1] << " of " << name;
            EXPECT_TRUE(catalogue.GetDataById(parts[2], parts[0])) << parts[2] << " of " << name;
        }
    }
    EXPECT_EQ(twoChoice, 5) << "every key of the two-choice table has its page";
    // One direct page per video of the grade.
    EXPECT_EQ(pages.grades[0].size(), catalogue.one.video_data_one.size() + catalogue.one.video_data_two.size() + 2);
    // Compared as a whole vector, so the order counts as well as the names.
    EXPECT_EQ(pages.always, (std::vector<std::string>{"ad_1", "ad_2", "ad_3", "icon_quillet", "qr_quillet"}));
}

// For each grade, takes the pages that can be looked for together and follows each name to its
// tracker file and back.
TEST(CameraPagesTest, NamesAreUniqueWithinAGradeAndEachHasTrackerDataThatNamesIt) {
    const CameraPageSets pages = CameraPages(ShippedCatalogue());
    for (size_t grade = 0; grade < 3; ++grade) {
        std::vector<std::string> names = pages.grades[grade];
        // The pages common to all grades are added first, so a grade page that repeats one of
        // their names is caught too.
        names.insert(names.end(), pages.always.begin(), pages.always.end());
        // Sorting puts equal names side by side, which is what adjacent_find needs. It works on a
        // copy, so the file checks below keep the original order.
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "grade " << grade;
        for (const std::string& name : names) {
            std::string reason;
            auto text = platform::ReadFile(SourceDir() / "content" / TrackerDataFile(name), &reason);
            ASSERT_TRUE(text) << name << ": " << reason;
            std::vector<std::string> inFile;
            ASSERT_TRUE(platform::Tracker::ParseTrackerData(*text, &inFile, &reason)) << name << ": " << reason;
            // Each file holds exactly one target, and under the page's own name. The listener
            // decides by name, so a file with another name inside would lead to the wrong place.
            EXPECT_EQ(inFile, std::vector<std::string>{name});
        }
    }
}

// There is one piece more than there are underscores, so "" gives one empty piece and "_" gives
// two. Keeping empty pieces holds the later ones in position: in "1__a" the second piece is empty
// and "a" remains the third.
TEST(SplitNameTest, KeepsEmptyPieces) {
    EXPECT_EQ(SplitName(""), std::vector<std::string>{""});
    EXPECT_EQ(SplitName("_"), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(SplitName("1__a"), (std::vector<std::string>{"1", "", "a"}));
    EXPECT_EQ(SplitName("2_can2_silver2"), (std::vector<std::string>{"2", "can2", "silver2"}));
}

// --- the naming scheme ----------------------------------------------------------

struct NameCase {
    const char* name;
    // Chooses the network override for the case. Advert pages depend on it: online they open the
    // video list, offline the network popup.
    bool network;
    bool popupOpen;           // another popup is open before the page is seen
    const char* popup;        // the resource that opens, or ""
    const char* event;        // the analytics event logged, or ""
    const char* directName;   // the direct play asked for, or "" for none
    const char* directGrade;
    bool twoChoice;           // the two-choice popup opens
    bool goesOn;              // the examination of the frame goes on to the next page
    std::vector<int> unlocked;  // grade indices whose two semesters are now set
};

// Lets the test framework print a case by its page name; without it a failure would show the
// struct as raw bytes. It is found by argument lookup, so it has to stay in the namespace of
// NameCase.
void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

// Builds a listener with its two-choice popup over a tiny catalogue, so a test can hand page names
// straight to Examine without a tracker recognising anything. It stands apart from the
// parameterised class so that plain tests can use it too.
class NamingSchemeTestBase : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        platform::Device::ResetForTests();
        RegisterApp();
        // The tiny catalogue, and a second-grade video whose identifier holds "_".
        engine::Resources::RegisterText("VideoData", R"({"one": {"video_data_one": [{"id": "a1"}]},
            "two": {"video_data_one": [{"id": "b1"}, {"id": "g2s1_flame"}]}, "three": {}})");
        manager = PlayManager::Instance();
        engine::GameObject* holder = engine::GameObject::Create("holder");
        twoSelect = BuildPopupVideoTwoSelect(holder);
        engine::GameObject* object = engine::GameObject::Create("ARListener", holder);
        // The object is inactive while the component is added and given its popup, so what the
        // listener does on activation finds the field already filled.
        object->SetActive(false);
        listener = object->AddComponent<ARListener>();
        listener->m_PopupVideoTwoSelect = twoSelect;
        object->SetActive(true);
        Frames(1);
    }
    std::vector<std::string> PopupPaths() {
        std::vector<std::string> paths;
        // rfind with position 0 is a test for a prefix: it leaves out instances whose path starts
        // with "Popup/Canvas", which are not what a page opens.
        for (const std::string& path : engine::Resources::LiveInstances())
            if (path.rfind("Popup/Canvas", 0) != 0) paths.push_back(path);
        return paths;
    }
    PlayManager* manager = nullptr;
    engine::Ref<PopupVideoTwoSelect> twoSelect;
    engine::Ref<ARListener> listener;
};

class NamingSchemeTest : public NamingSchemeTestBase, public ::testing::WithParamInterface<NameCase> {};

// Sends one name through Examine and checks everything it may touch: popups, events, the direct
// play, the two-choice popup, unlocked semesters and the scene. Fields a case leaves empty are
// checked as well, so a side effect it does not list fails.
TEST_P(NamingSchemeTest, APageLeadsWhereItsNameSays) {
    const NameCase& c = GetParam();
    platform::Device::Instance().SetNetworkOverride(c.network ? platform::NetworkOverride::LocalNetwork
                                                              : platform::NetworkOverride::None);
    // Stays empty unless the case opens a popup first, so otherwise every popup found later counts
    // as opened by the page.
    std::vector<std::string> before;
    if (c.popupOpen) {
        engine::Resources::Instantiate("Popup/Popup_Network");
        before = PopupPaths();
    }
    ASSERT_EQ(manager->popupOn, c.popupOpen);
    // Taken after the other popup is open, so anything logged by opening it is not charged to the
    // page.
    const size_t eventsBefore = AppServices::analytics().Events().size();

    EXPECT_EQ(listener->Examine(c.name), c.goesOn);

    std::vector<std::string> opened = PopupPaths();
    // Removes the popups that were there before by count, which relies on new instances being
    // listed after older ones.
    opened.erase(opened.begin(), opened.begin() + static_cast<long>(before.size()));
    // A leading '\0' means that nothing is expected. In the other branch front() is read only if
    // the check fails, so an empty list is never asked for its first element.
    if (*c.popup) EXPECT_EQ(opened, std::vector<std::string>{c.popup});
    else EXPECT_TRUE(opened.empty()) << opened.front();
    std::vector<std::string> events = AppServices::analytics().Events();
    events.erase(events.begin(), events.begin() + static_cast<long>(eventsBefore));
    if (*c.event) EXPECT_EQ(events, std::vector<std::string>{c.event});
    else EXPECT_TRUE(events.empty()) << events.front();
    // Flag, name and grade move together: with no direct play expected, both strings must still be
    // empty.
    EXPECT_EQ(manager->isDirectPlay, *c.directName != '\0');
    EXPECT_EQ(manager->directName, c.directName);
    EXPECT_EQ(manager->directGrade, c.directGrade);
    EXPECT_EQ(twoSelect->isPopupOn, c.twoChoice);
    // All three grades are checked, so unlocking too many fails as surely as unlocking too few. In
    // "12_x" the grade part holds a 1 and a 2, which opens grade indices 0 and 1.
    for (int grade = 0; grade < 3; ++grade) {
        const bool expected = std::find(c.unlocked.begin(), c.unlocked.end(), grade) != c.unlocked.end();
        EXPECT_EQ(Data::GetGradeSemester(grade, 0), expected) << "grade " << grade;
        EXPECT_EQ(Data::GetGradeSemester(grade, 1), expected) << "grade " << grade;
    }
    // A direct play changes the scene, which takes some frames; every other name must leave the
    // title scene active after the same wait.
    Frames(6);
    if (*c.directName) EXPECT_EQ(engine::SceneManager::ActiveSceneName(), "3_Video");
    else EXPECT_EQ(engine::SceneManager::ActiveSceneName(), "1_Title");
}

// The video is chosen in steps. In "2_b1_other" the second piece b1 is in the catalogue and plays.
// In "2_g2s1_flame" g2s1 is not, but the rest, g2s1_flame, is. In "2_zz_top" neither is, and zz is
// asked for. An empty second piece, as in "1_" or "1__light1_video1", plays nothing, although the
// grade is unlocked.
INSTANTIATE_TEST_SUITE_P(
    Names, NamingSchemeTest,
    ::testing::Values(
        NameCase{"icon_quillet", true, false, "Popup/Popup_CamerGuide_A", "Mk_icon_quillet", "", "", false, true, {}},
        NameCase{"icon_quillet", true, true, "", "", "", "", false, true, {}},
        NameCase{"qr_quillet", false, false, "Popup/Popup_CamerGuide_B", "Mk_qr_quillet", "", "", false, true, {}},
        NameCase{"ad_1", true, false, "Popup/Popup_VideoList", "Mk_ad_1", "", "", false, true, {}},
        NameCase{"ad_1", false, false, "Popup/Popup_Network", "", "", "", false, true, {}},
        NameCase{"ad_1", true, true, "", "", "", "", false, true, {}},
        // "ad_" anywhere counts, before the textbook rule.
        NameCase{"2_road_x", true, false, "Popup/Popup_VideoList", "Mk_2_road_x", "", "", false, true, {}},
        // An identifier that holds "_" itself: the rest of the name is the video when part 2 is none.
        NameCase{"2_g2s1_flame", true, false, "", "", "g2s1_flame", "2", false, true, {1}},
        NameCase{"2_b1_other", true, false, "", "", "b1", "2", false, true, {1}},
        NameCase{"2_zz_top", true, false, "", "", "zz", "2", false, true, {1}},
        // A textbook page plays even over a popup: only the guide and advert pages wait for none.
        NameCase{"1_dolls", false, true, "", "", "dolls", "1", false, true, {0}},
        NameCase{"12_x", true, false, "", "", "x", "12", false, true, {0, 1}},
        NameCase{"2_can2_silver2", true, false, "", "", "", "", true, false, {1}},
        NameCase{"3_snack1_dolls1_more", true, false, "", "", "", "", true, false, {2}},
        // Bad names: nothing opens that the scheme does not say, nothing crashes.
        // The grade part "snack1" holds a 1: it unlocks the first grade before the name is refused.
        NameCase{"snack1_dolls1", true, false, "", "", "", "", false, true, {0}},
        NameCase{"1_light1_video1_", true, false, "", "", "", "", true, false, {0}},
        NameCase{"1__light1_video1", true, false, "", "", "", "", false, true, {0}},
        NameCase{"", true, false, "", "", "", "", false, true, {}},
        NameCase{"plain", true, false, "", "", "", "", false, true, {}},
        NameCase{"_", true, false, "", "", "", "", false, true, {}},
        NameCase{"1_", true, false, "", "", "", "", false, true, {0}},
        NameCase{"a_b_c_d_e_f_g", true, false, "", "", "b", "a", false, true, {}},
        NameCase{"3_실험_영상", true, false, "", "", "실험", "3", false, true, {2}}),
    [](const ::testing::TestParamInfo<NameCase>& info) {
        // The same page name occurs in several cases and test names must be unique, so network and
        // popup state are added: ad_1 gives an online, an offline and an online-over-popup test.
        std::string name = quillet::test::NameFromText(info.param.name);
        name += info.param.network ? "_online" : "_offline";
        if (info.param.popupOpen) name += "_over_popup";
        return name;
    });

// Uses the plain fixture because the grade has to be stored before the listener exists. A grade
// with no page set leaves the listener idle with a log line, not a crash.
TEST_F(CoreTest, AStoredGradeOutsideTheThreeRegistersNothing) {
    RegisterApp();
    Data::SetSelectGrade(7);
    engine::GameObject* object = engine::GameObject::Create("ARListener");
    auto* listener = object->AddComponent<ARListener>();
    // A second and a half, so a registration that came late would still be noticed.
    Frames(90);
    EXPECT_TRUE(listener->registrationOrder().empty());
    EXPECT_FALSE(listener->isListener);
    EXPECT_TRUE(LogHas("no pages for the stored grade 7"));
}

// --- pinch zoom ------------------------------------------------------------------

class PinchZoomTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        // The zoom belongs to the device and not to the component, so a value left by an earlier
        // test has to be cleared before the pinch component starts.
        engine::CameraDevice::SetZoom(0.f);
        pinch = engine::GameObject::Create("pinch")->AddComponent<PinchZoom>();
        Frames(1);
    }
    // Fingers about the middle, apart by `from` and then by `to`, moved in `steps` frames.
    void Pinch(std::vector<int> fingers, float from, float to, int steps = 10) {
        auto place = [&](int finger, float apart) {
            // Even fingers stand left of x = 375 and odd ones right of it, and each further pair
            // is 40 lower. At 200 apart, fingers 0 and 1 are at x 275 and 475, and finger 2 is
            // below finger 0.
            return engine::Vec2{375.f + (finger % 2 ? 1.f : -1.f) * apart / 2.f, 600.f + 40.f * static_cast<float>(finger / 2)};
        };
        // All fingers go down before a frame runs, and below they all lift before one runs. With
        // three fingers there is therefore no frame in which just two are touching, which would
        // count as a pinch.
        for (int finger : fingers) engine.PointerDown(finger, place(finger, from));
        Frames(1);
        for (int step = 1; step <= steps; ++step) {
            // The float difference is multiplied before dividing, so the integer step count causes
            // no truncation: from 200 to 258 in ten steps is 5.8 a frame.
            for (int finger : fingers) engine.PointerMove(finger, place(finger, from + (to - from) * step / steps));
            Frames(1);
        }
        for (int finger : fingers) engine.PointerUp(finger, place(finger, to));
        Frames(1);
    }
    PinchZoom* pinch = nullptr;
};

// Spreading by 58 gives 2.9, so each unit is worth 0.05. The component keeps the fraction while
// the device gets 2; without the kept fraction, slow pinches would lose their progress.
TEST_F(PinchZoomTest, SpreadingRaisesTheZoomAndTheDeviceGetsItTruncated) {
    Pinch({0, 1}, 200.f, 258.f);
    EXPECT_NEAR(pinch->CurrentCameraZoom, 2.9f, 1e-3f);
    EXPECT_FLOAT_EQ(engine::CameraDevice::zoom(), 2.f);
    // Another 200 units are worth 10, well past the top of the range, so the value stops at the
    // maximum.
    Pinch({0, 1}, 200.f, 400.f);
    EXPECT_FLOAT_EQ(pinch->CurrentCameraZoom, engine::CameraDevice::GetMaxZoomValue()) << "clamped";
    EXPECT_FLOAT_EQ(engine::CameraDevice::zoom(), 4.f);
}

// Closing by 200 would take 10 off a zoom of 0; the lower clamp keeps it from going negative.
TEST_F(PinchZoomTest, FingersTogetherAtZeroStayAtZero) {
    Pinch({0, 1}, 300.f, 100.f);
    EXPECT_FLOAT_EQ(pinch->CurrentCameraZoom, 0.f);
    EXPECT_FLOAT_EQ(engine::CameraDevice::zoom(), 0.f);
}

TEST_F(PinchZoomTest, OneOrThreeTouchesLeaveTheZoomAlone) {
    Pinch({0}, 100.f, 500.f);
    EXPECT_FLOAT_EQ(pinch->CurrentCameraZoom, 0.f);
    // Fingers 0 and 1 spread just as a pinch would; only the third touch makes the difference.
    Pinch({0, 1, 2}, 100.f, 500.f);
    EXPECT_FLOAT_EQ(pinch->CurrentCameraZoom, 0.f);
    EXPECT_FLOAT_EQ(engine::CameraDevice::zoom(), 0.f);
}

}  // namespace
}  // namespace quillet::testing

namespace quillet::testing {
namespace {

// The popup keeps the actions of earlier openings on its buttons, and a click runs them all in the
// order they were added. The result is still right because the newest action runs last and
// overwrites what the older ones set.
TEST_F(NamingSchemeTestBase, TwoChoiceActionsStayOnTheButtonsAndTheNewestRunsLast) {
    ASSERT_FALSE(listener->Examine("2_can2_silver2"));
    // Closing lets the next page open the popup again, but does not take off the action added for
    // silver2.
    twoSelect->Close();
    EXPECT_FALSE(twoSelect->isPopupOn);
    ASSERT_FALSE(listener->Examine("2_earth2_sun2"));
    EXPECT_TRUE(twoSelect->isPopupOn);
    EXPECT_EQ(twoSelect->textListOne->text(), "지구에서 본 별의 일주 운동");
    // The popup is still open from the page before, so this one changes neither titles nor
    // actions; only the return value is the same as for an opening.
    ASSERT_FALSE(listener->Examine("2_temp2_gas2")) << "open: the examination still ends";
    EXPECT_EQ(twoSelect->textListOne->text(), "지구에서 본 별의 일주 운동") << "an open popup keeps its titles";
    size_t added = 0;
    // Counts just the actions without a handler name, so any named one on the button does not
    // disturb the number.
    for (const engine::ClickAction& action : twoSelect->btnTwo->actions()) added += action.handlerName.empty();
    EXPECT_EQ(added, 2u) << "one a opening, none for the page seen while it was open";
    // Runs the silver2 action and then the sun2 one, which leaves sun2 as the direct play. Had the
    // third page added an action, gas2 would have won.
    twoSelect->btnTwo->Click();
    EXPECT_TRUE(manager->isDirectPlay);
    EXPECT_EQ(manager->directName, "sun2");
    EXPECT_EQ(manager->directGrade, "2");
}

}  // namespace
}  // namespace quillet::testing
