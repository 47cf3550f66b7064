// Shared popup behaviour and the simple popups, on a headless engine.
#include "app/App.h"
#include "app/core/AppHooks.h"
#include "app/core/Data.h"
#include "app/startup/PopupExit.h"
#include "app/popups/PopupTerm.h"
#include "app/popups/Popups.h"
#include "engine/ui/Button.h"
#include "platform/device/Device.h"
#include "tests/core/CoreFixture.h"

namespace quillet::testing {
namespace {

// Opens popups by resource path on a headless engine and checks what their buttons, the back key
// and closing do to the state around them. That state is the play manager's popup flag, the app
// hooks, the stored consent and the requests the fake device recorded. SetUp must run first
// because it registers the app before any test asks for a popup. Much of the behaviour needs
// frames to pass, so the tests step them by hand between an action and its check.
class PopupTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        platform::Device::ResetForTests();
        // Set after the reset, so that it stays on the device the test uses. It carries the
        // device's background changes to the engine, which is how opening the settings page shows
        // up as a paused application.
        platform::Device::Instance().onBackground = [this](bool inBackground) { engine.SetBackground(inBackground); };
        RegisterApp();
        manager = PlayManager::Instance();
        Frames(1);
    }
    // Returns null both when the path gives no object and when the object lacks a T, so a wrong
    // path and a wrong type look alike to the caller.
    template <class T>
    T* Open(const std::string& path) {
        engine::GameObject* object = engine::Resources::Instantiate(path);
        return object ? object->GetComponent<T>() : nullptr;
    }
    // Finds the button by object name anywhere below the popup, and gives null when the name is
    // absent or carries no Button.
    engine::Button* ButtonNamed(engine::Component* popup, const std::string& name) {
        engine::GameObject* object = popup->gameObject()->FindDeep(name);
        return object ? object->GetComponent<engine::Button>() : nullptr;
    }
    PlayManager* manager = nullptr;
};

// Two popups are opened and only the first is closed. The flag drops although the second is still
// alive a frame later, so code that reads popupOn cannot take false to mean that no popup is left.
TEST_F(PopupTest, PopupOnIsOneFlagThatAnyCloseClears) {
    auto* first = Open<PopupNetwork>("Popup/Popup_Network");
    EXPECT_TRUE(manager->popupOn) << "set during creation, before the opener goes on";
    auto* second = Open<PopupWiFi>("Popup/Popup_WiFi");
    ASSERT_TRUE(first && second);
    Frames(1);
    first->Close();
    EXPECT_FALSE(manager->popupOn) << "a flag, not a count";
    Frames(1);
    EXPECT_TRUE(second->IsAlive());
}

TEST_F(PopupTest, OneBackPressClosesEveryPopupThatAllowsItAndOpensWithUnscaledAnimations) {
    engine::Time::setTimeScale(0.f);
    // Held as Refs because two of the popups are destroyed during the test. A Ref then tests
    // false, where a raw pointer would dangle.
    engine::Ref<PopupNetwork> network = Open<PopupNetwork>("Popup/Popup_Network");
    engine::Ref<PopupWiFi> wifi = Open<PopupWiFi>("Popup/Popup_WiFi");
    engine::Ref<PopupUpdate> update = Open<PopupUpdate>("Popup/Popup_Update");  // ignores the back key
    Frames(12);  // 0.2 s: the open animations run even with time stopped
    EXPECT_FLOAT_EQ(network->canvasGroup->alpha, 1.f);
    EXPECT_FLOAT_EQ(network->popup->rect().scale.x, 1.f);
    engine.BackKey();
    Frames(2);
    EXPECT_FALSE(network);
    EXPECT_FALSE(wifi);
    ASSERT_TRUE(update);
    EXPECT_TRUE(update->doNotUseBackKey);
    engine::Time::setTimeScale(1.f);
}

TEST_F(PopupTest, CameraPopupsStopTheRecognitionTimerOnTheirFirstFrameOnly) {
    int stops = 0;
    std::vector<float> checks;
    // The hooks capture locals by reference, so they may only fire while this test body runs.
    AppHooks::Get().stopTimer = [&] { ++stops; };
    AppHooks::Get().checkTimer = [&](float seconds) { checks.push_back(seconds); };
    auto* plain = Open<PopupNetwork>("Popup/Popup_Network");
    Frames(2);
    EXPECT_EQ(stops, 0);
    plain->Close();
    PopupQuestion* help = BuildPopupQuestion(nullptr);
    EXPECT_EQ(stops, 0) << "not before its first frame";
    Frames(1);
    EXPECT_EQ(stops, 1);
    // The link opens one page and leaves the popup usable, since Click_Done on the same object
    // follows. Done is what restarts the check, once and with 30 seconds.
    help->Click_Link();
    EXPECT_EQ(platform::Device::Instance().openedUrls().size(), 1u);
    help->Click_Done();
    EXPECT_EQ(checks, std::vector<float>{30.f});
    EXPECT_FALSE(manager->popupOn);
}

TEST_F(PopupTest, MobileDataWarningRunsItsContinuationOnlyFromTheConfirmButton) {
    int continued = 0;
    auto* warning = Open<PopupWiFi>("Popup/Popup_WiFi");
    // This listener is added after the popup's own handling of the button, which has already
    // marked the object for destruction when the listener runs. The object is still readable there
    // because removal waits for a later frame.
    warning->btnOK->AddListener([&] {
        EXPECT_TRUE(warning->gameObject()->pendingDestroy()) << "closed first, then the continuation";
        ++continued;
    });
    Frames(1);
    warning->btnOK->Click();
    EXPECT_EQ(continued, 1);
    Frames(1);

    auto* dropped = Open<PopupWiFi>("Popup/Popup_WiFi");
    dropped->btnOK->AddListener([&] { ++continued; });
    Frames(1);
    engine.BackKey();
    Frames(2);
    EXPECT_EQ(continued, 1) << "the back key drops the continuation";
}

TEST_F(PopupTest, PlaybackFailureShowsTheRetryTextsAndReloadsTheVideoScene) {
    // Names the video that was playing. The retry button reads it through this hook and leaves it
    // in directName, so the reloaded scene can start the same one.
    AppHooks::Get().playingVideoId = [] { return std::optional<std::string>("snack1"); };
    auto* failure = Open<PopupWiFi>("Popup/Popup_WiFi_Video");
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->isVideoPlayError);
    EXPECT_EQ(failure->textInfo->text(), "데이터 수신이 원활하지 않습니다.\n네트워크 연결을 확인해 주세요.");
    EXPECT_EQ(failure->textDone->text(), "다시 시도");
    Frames(1);
    ButtonNamed(failure, "btnOK")->Click();
    EXPECT_TRUE(manager->isDirectPlay);
    EXPECT_EQ(manager->directName, "snack1");
    // The scene change takes several frames. The failure popup belongs to the time before it, so
    // its pointer is not used again below.
    Frames(10);
    EXPECT_EQ(engine::SceneManager::ActiveSceneName(), "3_Video");
    EXPECT_FALSE(manager->popupOn);

    // The warning kind keeps its own wording and only closes.
    auto* warning = Open<PopupWiFi>("Popup/Popup_WiFi");
    EXPECT_NE(warning->textInfo->text(), "데이터 수신이 원활하지 않습니다.\n네트워크 연결을 확인해 주세요.");
    // The retry above left the flag true. It is cleared here so that a warning popup that wrongly
    // asked for direct play would be noticed.
    manager->isDirectPlay = false;
    warning->Click_Done();
    EXPECT_FALSE(manager->isDirectPlay);
}

TEST_F(PopupTest, UpdatePopupShowsOneOrTwoButtons) {
    auto* update = Open<PopupUpdate>("Popup/Popup_Update");
    update->SetForceUpdate(true);
    EXPECT_EQ(update->textYes->text(), "업데이트");
    EXPECT_FALSE(update->btnNo->activeSelf());
    EXPECT_TRUE(update->isOneButton);
    // The same popup is switched back, which shows that the call restores the second button and
    // the label as well as removing them.
    update->SetForceUpdate(false);
    EXPECT_EQ(update->textYes->text(), "지금 업데이트");
    EXPECT_TRUE(update->btnNo->activeSelf());
    update->Click_Yes();  // no title scene here: the event and the store page still happen
    EXPECT_EQ(AppServices::analytics().Events(), std::vector<std::string>{"Update0"});
    EXPECT_EQ(platform::Device::Instance().openedUrls(), std::vector<std::string>{Data::url_app()});
}

TEST_F(PopupTest, ClosingAPermissionExitPopupOpensTheSettingsButATermsOneOnlyCloses) {
    // The terms popup goes first, while the intent list and the hook flag are still untouched.
    // Whatever appears after the second popup closes must therefore come from the permission kind.
    auto* terms = Open<PopupExit>("Popup/Popup_Exit_Term");
    ASSERT_EQ(terms->exitPopupType, ExitPopupType::Term);
    terms->Close();
    EXPECT_TRUE(platform::Device::Instance().intents().empty());
    EXPECT_FALSE(AppHooks::Get().returnedFromSettings);

    auto* permission = Open<PopupExit>("Popup/Popup_Exit_Permission");
    ASSERT_EQ(permission->exitPopupType, ExitPopupType::Permission);
    permission->Close();
    EXPECT_TRUE(AppHooks::Get().returnedFromSettings);
    ASSERT_EQ(platform::Device::Instance().intents().size(), 1u);
    EXPECT_EQ(platform::Device::Instance().intents()[0].data, "package:" + platform::Device::Instance().packageName());
    EXPECT_TRUE(platform::Device::Instance().settingsPageOpen());
    EXPECT_TRUE(engine::Application::isPaused()) << "the app went to the background";
    platform::Device::Instance().ReturnFromSettings();
    EXPECT_FALSE(engine::Application::isPaused());
}

TEST_F(PopupTest, AcceptingTheTermsOutsideTheTitleSceneStoresConsentAndStays) {
    auto* term = Open<PopupTerm>("Popup/Popup_Term");
    Frames(1);
    term->Clic_Yes();
    Frames(5);
    // Consent is read from the stored data and not from the popup, which may be gone after these
    // frames.
    EXPECT_TRUE(Data::Terms());
    EXPECT_FALSE(manager->popupOn);
    EXPECT_EQ(engine::SceneManager::ActiveSceneName(), "1_Title");
    EXPECT_EQ(engine.world().coroutines().Count(), 0u) << "the pending fetches ended with the popup";
}

}  // namespace
}  // namespace quillet::testing
