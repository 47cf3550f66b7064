// The app manager: creation, catalogue loading, scene loads, colours, events.
#include <cmath>
#include <fstream>

#include "CoreFixture.h"

namespace quillet::testing {
namespace {

using PlayManagerTest = CoreTest;

// Covers the manager's whole start: the first Instance() call builds the object and reads the
// catalogue, and the later calls hand back the same pointer.
TEST_F(PlayManagerTest, FirstAccessCreatesOneSurvivingInstanceAndLaterAccessIsQuiet) {
    PlayManager* manager = PlayManager::Instance();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->gameObject()->name(), "(Singleton) PlayManager");
    EXPECT_TRUE(LogHas("[Singleton] An instance of PlayManager is needed in the scene, so '(Singleton) PlayManager"));
    EXPECT_TRUE(manager->isDataLoad) << "creation reads the catalogue";
    EXPECT_EQ(manager->dataDirectory, engine::Application::persistentDataPath() + "/Json");

    // The count is taken after the creation messages, so an equal count below shows that the
    // second Instance() call logged nothing.
    const size_t linesBefore = engine::Log::AllLines().size();
    EXPECT_EQ(PlayManager::Instance(), manager);
    EXPECT_EQ(engine::Log::AllLines().size(), linesBefore);

    // The scene changes in a later frame, not inside LoadScene, so the frames must run before the
    // active scene is checked.
    manager->LoadScene("2_Camera", false);
    Frames(10);
    EXPECT_EQ(engine::SceneManager::ActiveSceneName(), "2_Camera");
    EXPECT_EQ(PlayManager::Instance(), manager) << "survives the scene change";
}

TEST_F(PlayManagerTest, TwoLoadsInOneFrameLoadOnlyTheFirstAndDropTheSecond) {
    PlayManager* manager = PlayManager::Instance();
    manager->LoadScene("3_Video", false);
    manager->LoadScene("2_Camera", false);
    // The flag goes up with the accepted request and stays up until that load is over. A request
    // made in between is discarded, not queued.
    EXPECT_TRUE(manager->isLoadScene);
    std::vector<std::string> scenes;
    // The active scene is sampled after each frame, because a check at the end alone would miss
    // 2_Camera appearing for a moment.
    for (int i = 0; i < 20; ++i) {
        Frames(1);
        scenes.push_back(engine::SceneManager::ActiveSceneName());
    }
    EXPECT_EQ(scenes.back(), "3_Video");
    EXPECT_EQ(std::count(scenes.begin(), scenes.end(), "2_Camera"), 0) << "the dropped request is not retried";
    EXPECT_FALSE(manager->isLoadScene);
    // Once the load is over a new request is taken.
    manager->LoadScene("2_Camera", false);
    Frames(10);
    EXPECT_EQ(engine::SceneManager::ActiveSceneName(), "2_Camera");
}

TEST_F(PlayManagerTest, LoadSetsTimeScaleBackToNormal) {
    engine::Time::setTimeScale(0.f);
    PlayManager::Instance()->LoadScene("2_Camera", false);
    // Checked before a frame has run, so it is the LoadScene call itself that restores the scale,
    // not the scene it loads.
    EXPECT_FLOAT_EQ(engine::Time::timeScale(), 1.f);
    Frames(10);
    EXPECT_EQ(engine::SceneManager::ActiveSceneName(), "2_Camera");
}

TEST_F(PlayManagerTest, CatalogueIsReadOncePerRun) {
    PlayManager* manager = PlayManager::Instance();
    ASSERT_TRUE(manager->isDataLoad);
    // A changed resource is not read again: the second and third calls do nothing.
    engine::Resources::RegisterText("VideoData", "{ not json");
    // The text registered above would make a second read fail. GetData returning true, with the
    // single old entry a1 still in place, shows that the loaded data was kept.
    EXPECT_TRUE(manager->GetData());
    EXPECT_TRUE(manager->GetData());
    ASSERT_EQ(manager->videoDatas.one.video_data_one.size(), 1u);
    EXPECT_EQ(manager->videoDatas.one.video_data_one[0].id, "a1");
}

TEST_F(PlayManagerTest, UnreadableCatalogueReachesTheCallerAndLeavesTheFlagDown) {
    // The broken text has to be registered before the first Instance() call, because creation
    // already reads the catalogue.
    engine::Resources::RegisterText("VideoData", R"({"one": {"video_data_one": [)");
    PlayManager* manager = PlayManager::Instance();
    EXPECT_FALSE(manager->isDataLoad);
    std::string error;
    // The flag is still down, so this call reads the text again and fails again, this time handing
    // the reason to the caller.
    EXPECT_FALSE(manager->GetData(&error));
    EXPECT_NE(error.find("VideoData"), std::string::npos);
    EXPECT_FALSE(manager->isDataLoad);
    EXPECT_TRUE(LogHas("the built-in catalogue VideoData cannot be read"));
    // Fixed, it loads on the next call.
    engine::Resources::RegisterText("VideoData", kTinyCatalogue);
    EXPECT_TRUE(manager->GetData());
    EXPECT_TRUE(manager->isDataLoad);
}

TEST_F(PlayManagerTest, HexToColorTable) {
    struct Case {
        const char* text;
        bool ok;
        int red, green, blue, alpha;
    };
    // A text may start with #, with 0x or with both, in either letter case. In 03b1e180 the pairs
    // 03, b1, e1 and 80 give 3, 177, 225 and alpha 128; with six digits alpha is 255. Too few
    // digits or a character that is not a hex digit gives no colour.
    const Case cases[] = {
        {"03b1e1", true, 3, 177, 225, 255},    {"#03b1e1", true, 3, 177, 225, 255},
        {"03B1E1", true, 3, 177, 225, 255},    {"0x03b1e1", true, 3, 177, 225, 255},
        {"#0x03B1e1", true, 3, 177, 225, 255}, {"03b1e180", true, 3, 177, 225, 128},
        {"#03b1e180", true, 3, 177, 225, 128}, {"03b1e18", true, 3, 177, 225, 255},  // 7 digits: opaque
        {"03b1e", false, 0, 0, 0, 0},          {"#", false, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0},               {"03g1e1", false, 0, 0, 0, 0},
        {"03b1e1zz", false, 0, 0, 0, 0},       {"0x0x0x", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        auto color = PlayManager::HexToColor(c.text, &error);
        // This must be an ASSERT, because the lines further down dereference color and may do so
        // only when it holds a value.
        ASSERT_EQ(color.has_value(), c.ok) << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        // Channels are floats from 0 to 1, so 177 is held as about 0.694. Scaling by 255 brings
        // them back to the table's units, and the tolerance absorbs the rounding.
        EXPECT_NEAR(color->r * 255.f, c.red, 1e-3);
        EXPECT_NEAR(color->g * 255.f, c.green, 1e-3);
        EXPECT_NEAR(color->b * 255.f, c.blue, 1e-3);
        EXPECT_NEAR(color->a * 255.f, c.alpha, 1e-3);
    }
}

TEST_F(PlayManagerTest, EventsAreRecordedInOrderAndAppendedToTheFile) {
    PlayManager* manager = PlayManager::Instance();
    manager->GAEvent("Cam_help");
    manager->GAEvent("Update0");
    EXPECT_EQ(AppServices::analytics().Events(), (std::vector<std::string>{"Cam_help", "Update0"}));
    // The file holds one event per line. If it could not be opened, both strings would stay empty
    // and the searches below would fail.
    std::ifstream file(AppServices::analytics().filePath());
    std::string first, second;
    std::getline(file, first);
    std::getline(file, second);
    EXPECT_NE(first.find("\"name\":\"Cam_help\""), std::string::npos);
    EXPECT_NE(first.find("\"time\":"), std::string::npos);
    EXPECT_NE(second.find("\"name\":\"Update0\""), std::string::npos);
    manager->InItializedAnalytics();
    EXPECT_FALSE(LogHas("Could not resolve"));
}

TEST_F(PlayManagerTest, NetworkPopupOnlyWhenNoPopupIsOpen) {
    int built = 0;
    // The factory counts its calls, so built tells whether the popup was made at all, not just
    // whether it is visible.
    engine::Resources::Register("Popup/Popup_Network", [&](engine::GameObject* parent) {
        ++built;
        return engine::GameObject::Create("Popup_Network", parent);
    });
    PlayManager* manager = PlayManager::Instance();
    manager->popupOn = true;
    manager->ShowPopup_Network();
    EXPECT_EQ(built, 0);
    manager->popupOn = false;
    manager->ShowPopup_Network();
    EXPECT_EQ(built, 1);
}

TEST_F(PlayManagerTest, LoadingOverlayIsMadeOnceAndKeptAcrossScenes) {
    // The overlay has to be registered before Loading(true), which builds it on first use.
    RegisterLoadingOverlay();
    PlayManager* manager = PlayManager::Instance();
    manager->Loading(true);
    ASSERT_TRUE(manager->canvsLoading);
    engine::GameObject* overlay = manager->canvsLoading.Get();
    // As a child of the manager's object, which outlives scene changes, the overlay is not lost
    // with the old scene.
    EXPECT_EQ(overlay->parent(), manager->gameObject());
    EXPECT_TRUE(overlay->activeSelf());
    manager->LoadScene("2_Camera", false);
    Frames(10);
    manager->Loading(false);
    // Loading(false) hides the overlay without destroying it, so the pointer taken before the
    // scene change must still match.
    EXPECT_EQ(manager->canvsLoading.Get(), overlay);
    EXPECT_FALSE(overlay->activeSelf());
}

}  // namespace
}  // namespace quillet::testing
