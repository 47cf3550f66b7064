// Controllers whose linked pictures, labels, buttons or components were destroyed
// first: each reads the missing link as empty, leaves that piece out, and carries on
// with its next steps. Buttons whose controller is gone do nothing.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/core/AppHooks.h"
#include "app/core/Data.h"
#include "app/demo/DemoScene.h"
#include "app/popups/PopupTerm.h"
#include "app/popups/Popups.h"
#include "app/startup/Permissions.h"
#include "app/startup/SplashControl.h"
#include "app/startup/TitleControl.h"
#include "engine/ui/Build.h"
#include "platform/device/Device.h"
#include "tests/core/CoreFixture.h"
#include "tests/http/LoopbackServer.h"

namespace quillet::testing {
namespace {

// Tests here break links on purpose and then carry on. Gone does the breaking and returns after
// the frame that frees the objects, so every check that follows reads links that are already
// empty. `manager` is where the tests see whether a popup is open and what direct play was asked
// for.
class AppLinkTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        platform::Device::ResetForTests();
        // Set after the device reset and before RegisterApp. Changes to and from the background
        // that the device reports reach this test's engine through it.
        platform::Device::Instance().onBackground = [this](bool inBackground) { engine.SetBackground(inBackground); };
        RegisterApp();
        manager = PlayManager::Instance();
        Frames(1);
    }
    // Destroys each object and runs the frame whose end frees them.
    void Gone(const std::vector<engine::GameObject*>& objects) {
        // The references are taken before anything is destroyed, because the raw pointers in
        // `objects` cannot be tested once their objects are freed. A reference reads as false when
        // its object is gone.
        std::vector<engine::Ref<engine::GameObject>> watched(objects.begin(), objects.end());
        // All objects are marked first and one frame then frees them together, so no controller
        // sees a state with only some of its links missing.
        for (engine::GameObject* object : objects) engine::GameObject::Destroy(object);
        Frames(1);
        // A failed ASSERT leaves only this helper, not the calling test, which goes on to its own
        // checks.
        for (const auto& object : watched) ASSERT_FALSE(object) << "freed at the end of the frame";
    }
    // Removes just the component. Its object, the children and their buttons stay, which the tests
    // of buttons without a controller depend on.
    void Gone(engine::Component* component) {
        engine::Ref<engine::Component> watched = component;
        engine::GameObject::DestroyComponent(component);
        Frames(1);
        ASSERT_FALSE(watched) << "freed at the end of the frame";
    }
    // An inactive object to build a popup in: its creation step waits until the holder is activated.
    engine::GameObject* Holder() {
        engine::GameObject* holder = engine::ui::CanvasRoot("holder", 100);
        holder->SetActive(false);
        return holder;
    }
    template <class T>
    T* InScene() const {
        // Goes through the roots in scene order and takes the first match. The result is null when
        // no root holds a T, so callers assert on it before use.
        for (auto& root : engine::SceneManager::ActiveScene()->rootObjects())
            if (T* found = root->GetComponentInChildren<T>(true)) return found;
        return nullptr;
    }
    static engine::Button* ButtonNamed(engine::GameObject* root, const std::string& name) {
        engine::GameObject* object = root->FindDeep(name);
        // Null covers two cases: no object of that name, or an object that has no button.
        return object ? object->GetComponent<engine::Button>() : nullptr;
    }
    // Runs frames until `done` holds, at most `limit` of them.
    bool FramesUntil(const std::function<bool()>& done, int limit) {
        // The condition is tested before each frame, so one that already holds costs no frames. It
        // is called once more for the result, so `done` must be repeatable: with a limit of 60 it
        // can run 61 times.
        for (int i = 0; i < limit && !done(); ++i) Frames(1);
        return done();
    }
    PlayManager* manager = nullptr;
};

// --- start-up screens -----------------------------------------------------------

TEST_F(AppLinkTest, SplashWithoutItsLogosStillGoesOnToTheTitle) {
    engine.world().LoadNow(Data::scene_layerlab, engine::LoadSceneMode::Single);
    auto* splash = InScene<SplashControl>();
    ASSERT_NE(splash, nullptr);
    // Held back, so that its first frame comes after the logos are gone.
    splash->setEnabled(false);
    Gone({splash->logo->gameObject(), splash->logoText->gameObject()});
    EXPECT_FALSE(splash->logo);
    EXPECT_FALSE(splash->logoText);

    splash->setEnabled(true);
    // The first frame of the enabled component, now with both links empty.
    Frames(1);
    // The count covers the whole world, so zero means that no fade was started for a missing logo.
    EXPECT_EQ(engine.world().tweens().ActiveCount(), 0u) << "nothing to fade";
    // Seconds become frames at 60 a second. The cast drops a fraction of a frame, and the two
    // extra frames leave room for that and for the change of scene.
    Frames(static_cast<int>((SplashControl::kFadeSeconds + SplashControl::kHoldSeconds) * 60) + 2);
    EXPECT_EQ(engine::SceneManager::ActiveSceneName(), Data::scene_title);
}

TEST_F(AppLinkTest, TitleWithoutItsPicturesAndPermissionsWaitsForTheAnswerAndGoesOnToTheCamera) {
    // No network: no version check and no consent popup stand between the title and the camera.
    platform::Device::Instance().SetNetworkOverride(platform::NetworkOverride::None);
    engine.world().LoadNow(Data::scene_title, engine::LoadSceneMode::Single);
    TitleControl* title = TitleControl::instance();
    ASSERT_NE(title, nullptr);
    // `loading` links to an object, so it is passed as it is; the other three link to components,
    // and the objects that carry them are destroyed.
    Gone({title->logo->gameObject(), title->textVer->gameObject(), title->imgTolvane->gameObject(), &*title->loading});
    // This link is a component, so the other overload runs and the object around it stays.
    Gone(&*title->_Permissions);
    EXPECT_FALSE(title->logo);
    EXPECT_FALSE(title->textVer);
    EXPECT_FALSE(title->imgTolvane);
    EXPECT_FALSE(title->loading);
    EXPECT_FALSE(title->_Permissions);

    Frames(60);  // the intro, then the permission step
    EXPECT_EQ(platform::Device::Instance().requestLog(), std::vector<std::string>{}) << "nobody left to ask";
    // The flag is still unset after the intro, so the title is now waiting. Without this check the
    // step to the camera could have come from an earlier answer.
    EXPECT_FALSE(Data::CheckPermissions());
    // What a granted answer does.
    Data::SetCheckPermissions(true);
    EXPECT_TRUE(FramesUntil([] { return engine::SceneManager::ActiveSceneName() == Data::scene_camera; }, 60 * 10));
}

// --- the frame every popup shares ------------------------------------------------

struct PopupCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    const char* path;   // a resource; null for the help popup, which is built into a scene
};

// GoogleTest finds this function through the namespace of PopupCase, so both must stay in the same
// one. Without it a failure would print the case as raw bytes.
void PrintTo(const PopupCase& popup, std::ostream* out) { *out << popup.name; }

// Both branches give the popup's root object, so the tests can treat a popup built in code and one
// built from a resource alike.
engine::GameObject* BuildPopup(const PopupCase& popup, engine::GameObject* parent) {
    if (!popup.path) return BuildPopupQuestion(parent)->gameObject();
    return engine::Resources::Instantiate(popup.path, parent);
}

class PopupFrameLinkTest : public AppLinkTest, public ::testing::WithParamInterface<PopupCase> {};

// The popup is built under an inactive holder, its links are cut while it still waits, and only
// then is it activated. Its creation step and opening frame therefore both meet the missing
// pieces.
TEST_P(PopupFrameLinkTest, OpensAndClosesWithoutItsFadeGroupAndPanel) {
    engine::GameObject* holder = Holder();
    engine::Ref<engine::GameObject> root = BuildPopup(GetParam(), holder);
    ASSERT_TRUE(root);
    auto* popup = root->GetComponent<PopupBase>();
    Gone(root->GetComponent<engine::CanvasGroup>());
    Gone({root->FindChild("popup")});
    EXPECT_FALSE(popup->canvasGroup);
    EXPECT_FALSE(popup->popup);

    holder->SetActive(true);  // the creation step, then the first frame opens it
    EXPECT_TRUE(manager->popupOn);
    Frames(12);
    EXPECT_EQ(engine.world().tweens().ActiveCount(), 0u) << "nothing to fade or scale";
    popup->Close();
    // The permission kind opens the system settings on the way out; come back from them.
    if (platform::Device::Instance().settingsPageOpen()) platform::Device::Instance().ReturnFromSettings();
    Frames(1);
    // `root` is a reference, so it turns false once the popup has destroyed itself.
    EXPECT_FALSE(root);
    EXPECT_FALSE(manager->popupOn);
}

TEST_P(PopupFrameLinkTest, ButtonsDoNothingOnceTheirControllerIsGone) {
    // No holder this time: the popup is created and opened in the usual way, with its buttons
    // connected, before its controller is taken away.
    engine::Ref<engine::GameObject> root = BuildPopup(GetParam(), nullptr);
    ASSERT_TRUE(root);
    Frames(1);
    Gone(root->GetComponent<PopupBase>());
    std::vector<engine::Button*> buttons;
    root->GetComponentsInChildren(buttons);
    ASSERT_FALSE(buttons.empty());
    // Each button is clicked directly, with no pointer position involved, so buttons that cover
    // each other are reached as well.
    for (engine::Button* button : buttons) button->Click();
    Frames(2);
    EXPECT_TRUE(root) << "nothing closed it";
    EXPECT_EQ(engine::SceneManager::ActiveSceneName(), Data::scene_title);
    // From here on there is one check for each kind of trace a popup button could leave: an opened
    // address, an intent, a quit request, the stored consent and a logged event.
    EXPECT_EQ(platform::Device::Instance().openedUrls(), std::vector<std::string>{});
    EXPECT_TRUE(platform::Device::Instance().intents().empty());
    EXPECT_FALSE(engine::Application::quitRequested());
    EXPECT_FALSE(Data::Terms());
    EXPECT_EQ(AppServices::analytics().Events(), std::vector<std::string>{});
}

// Each row runs through both tests above, so a popup added here is checked for missing links and
// for a missing controller at once.
const PopupCase kPopupCases[] = {
    {"Network", "Popup/Popup_Network"},
    {"MobileData", "Popup/Popup_WiFi"},
    {"PlaybackFailure", "Popup/Popup_WiFi_Video"},
    {"Update", "Popup/Popup_Update"},
    {"ExitTerm", "Popup/Popup_Exit_Term"},
    {"ExitPermission", "Popup/Popup_Exit_Permission"},
    {"Term", "Popup/Popup_Term"},
    {"Question", nullptr},
};
INSTANTIATE_TEST_SUITE_P(Popups, PopupFrameLinkTest, ::testing::ValuesIn(kPopupCases),
                         [](const ::testing::TestParamInfo<PopupCase>& info) { return std::string(info.param.name); });

// --- popups with links of their own ------------------------------------------------

TEST_F(AppLinkTest, PlaybackFailureWithoutItsTextsAndButtonStillRetriesTheVideo) {
    // No player is open in this scene, so the hook supplies the id that the retry asks for. The
    // same id must come out as `directName` below.
    AppHooks::Get().playingVideoId = [] { return std::optional<std::string>("snack1"); };
    engine::GameObject* holder = Holder();
    auto* failure = engine::Resources::Instantiate("Popup/Popup_WiFi_Video", holder)->GetComponent<PopupWiFi>();
    Gone({failure->textInfo->gameObject(), failure->btnOK->gameObject()});  // the button takes textDone with it
    EXPECT_FALSE(failure->textInfo);
    EXPECT_FALSE(failure->btnOK);
    EXPECT_FALSE(failure->textDone);

    holder->SetActive(true);  // the creation step writes the retry texts
    Frames(1);
    // Called directly, because the button that would lead here is gone.
    failure->Click_Done();
    EXPECT_TRUE(manager->isDirectPlay);
    EXPECT_EQ(manager->directName, "snack1");
    EXPECT_TRUE(FramesUntil([] { return engine::SceneManager::ActiveSceneName() == Data::scene_video; }, 60));
}

TEST_F(AppLinkTest, UpdatePopupWithoutItsLaterButtonAndCaptionStillAnswers) {
    engine::GameObject* root = engine::Resources::Instantiate("Popup/Popup_Update");
    auto* update = root->GetComponent<PopupUpdate>();
    engine::Button* yes = ButtonNamed(root, "btnYes");
    ASSERT_NE(yes, nullptr);
    // `btnNo` links to an object and `textYes` to a component, hence the two ways of naming what
    // to destroy.
    Gone({&*update->btnNo, update->textYes->gameObject()});
    EXPECT_FALSE(update->btnNo);
    EXPECT_FALSE(update->textYes);

    // Both modes are set, one after the other, so each path runs with the button and the caption
    // missing.
    update->SetForceUpdate(true);
    EXPECT_TRUE(update->isOneButton);
    update->SetForceUpdate(false);
    EXPECT_FALSE(update->isOneButton);
    yes->Click();
    // The later button no longer exists, so its handler is called directly. It comes after the
    // click on yes, and the events below must appear in that order.
    update->Click_No();
    Frames(1);
    EXPECT_EQ(AppServices::analytics().Events(), (std::vector<std::string>{"Update0", "Update0_late"}));
    // Just one address: answering yes opens the page of the app, answering later opens nothing.
    EXPECT_EQ(platform::Device::Instance().openedUrls(), std::vector<std::string>{Data::url_app()});
    EXPECT_FALSE(manager->popupOn);
}

// The consent popup with its documents served from a loopback server.
class TermLinkTest : public AppLinkTest {
protected:
    // The server member exists whenever this override runs, since a virtual call made while the
    // base class is being constructed would not reach it.
    void Configure(AppConfig& config) override { config.content_https = server.Url(""); }
    http_test::LoopbackServer server;
    const std::string termsPath = "/appData/quillet_tolvane/policy/quillet_app_terms-conditions.json";
    const std::string privacyPath = "/appData/quillet_tolvane/policy/quillet_app_privacy-policy.json";
    const std::string document = R"({"policy_list": [{"title": "제1조", "title_content": "", "content_list": []}]})";
};

TEST_F(TermLinkTest, LabelsGoneBeforeTheFirstFrameOrWhileTheirDocumentIsOnItsWayAreLeftOut) {
    const std::string reply = http_test::Response("200 OK", document);
    server.Serve(termsPath, {{reply}});
    // The privacy document waits after its first bytes until the test lets it go on.
    server.Serve(privacyPath, {{reply.substr(0, 12), reply.substr(12)}});
    engine::GameObject* holder = Holder();
    engine::GameObject* root = engine::Resources::Instantiate("Popup/Popup_Term", holder);
    auto* term = root->GetComponent<PopupTerm>();
    // Kept as a raw pointer while the label is alive; it must not be used after the second Gone
    // below.
    engine::Text* privacy = &*term->textTermWord_1;
    Gone({term->textTermWord_0->gameObject()});
    EXPECT_FALSE(term->textTermWord_0);

    holder->SetActive(true);
    // The label may only go once the request has reached the server. Removed earlier, it would
    // repeat the case of the first label and not that of a document on its way.
    ASSERT_TRUE(FramesUntil([&] { return server.RequestCount(privacyPath) == 1; }, 600));
    Gone({privacy->gameObject()});
    // Released after the label is gone, so the rest of the document arrives with nowhere to be
    // written.
    server.ReleasePart();
    ASSERT_TRUE(FramesUntil([&] { return engine.world().coroutines().Count() == 0; }, 600)) << "both fetches end";
    // The terms were fetched once even though their label was gone before the first frame.
    EXPECT_EQ(server.RequestCount(termsPath), 1);

    ButtonNamed(root, "btnYes")->Click();
    Frames(1);
    EXPECT_TRUE(Data::Terms());
    EXPECT_FALSE(manager->popupOn);
}

// --- the engine demo --------------------------------------------------------------

TEST_F(AppLinkTest, DemoCounterWithoutItsLabelStillCountsPresses) {
    // The scene has to be registered before it can be loaded by its name.
    demo::RegisterDemoScene();
    engine.world().LoadNow(demo::kDemoSceneName, engine::LoadSceneMode::Single);
    engine::GameObject* canvas = engine::SceneManager::ActiveScene()->rootObjects().front().get();
    Gone({canvas->FindDeep("textCount")});
    // Emptied so that only lines from the two clicks below can satisfy the checks.
    engine::Log::ClearCapture();
    engine::Button* button = ButtonNamed(canvas, "btnOK");
    button->Click();
    button->Click();
    EXPECT_TRUE(LogHas("Click_OK 1"));
    // The second line shows 2, so the count is kept by the controller and not read back from the
    // label.
    EXPECT_TRUE(LogHas("Click_OK 2"));
}

}  // namespace
}  // namespace quillet::testing
