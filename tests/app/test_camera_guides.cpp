// The camera guides (paged D, single-page A and B) and the two-choice popup.
#include <string>
#include <vector>

#include "app/App.h"
#include "app/camera/PopupCamerGuide.h"
#include "app/camera/PopupVideoTwoSelect.h"
#include "app/core/AppHooks.h"
#include "app/core/Data.h"
#include "engine/Tweens.h"
#include "engine/ui/Build.h"
#include "platform/device/Device.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/TestNames.h"

namespace quillet::testing {
namespace {

using quillet::test::CaseName;

// Dots compares against these two by exact equality, so a dot of any near shade reads as "?" and
// fails the comparison.
const engine::Color kBlack{0.f, 0.f, 0.f, 1.f};
const engine::Color kWhite{1.f, 1.f, 1.f, 1.f};

// Puts the app on a fresh device state and swaps the two timer hooks for recorders, so a test can
// see when a guide stops recognition timing and when it starts it again. Guides are opened by
// resource path, as popups, and judged from outside by dots, label, popupOn and logged events.
class GuideFixture : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        platform::Device::ResetForTests();
        RegisterApp();
        manager = PlayManager::Instance();
        // Both hooks write into members of the fixture. Each test gets its own fixture object, so
        // counts start at zero and no test sees calls made in another.
        AppHooks::Get().stopTimer = [this] { ++stops; };
        AppHooks::Get().checkTimer = [this](float seconds) { checks.push_back(seconds); };
        Frames(1);
    }
    // Gives null both when the resource cannot be instantiated and when its root has no guide
    // component. Callers keep the result in an engine::Ref, which turns false once the object is
    // destroyed; a raw pointer could not show that a guide has closed.
    PopupCamerGuide* OpenGuide(const std::string& path) {
        engine::GameObject* object = engine::Resources::Instantiate(path);
        return object ? object->GetComponent<PopupCamerGuide>() : nullptr;
    }
    // The colour of each dot, as "B" (black), "W" (white) or "?".
    static std::string Dots(const PopupCamerGuide& guide) {
        std::string dots;
        // An empty entry gives '-', so the string keeps one character per entry and a position in
        // it is a page number: "WBW" means page 1 is current.
        for (const auto& dot : guide.indicator)
            dots += !dot ? '-' : dot->color == kBlack ? 'B' : dot->color == kWhite ? 'W' : '?';
        return dots;
    }
    static std::string DoneLabel(const PopupCamerGuide& guide) { return guide.closeBtnText->text(); }
    static std::vector<std::string> Events() { return AppServices::analytics().Events(); }

    PlayManager* manager = nullptr;
    // Times the stopTimer hook was called.
    int stops = 0;
    // The seconds passed to each checkTimer call, in order. The length tells how often the timer
    // was restarted, the values with how much time.
    std::vector<float> checks;
};

// --- the paged guide ----------------------------------------------------------------------

class PagedGuide : public GuideFixture {};

// Walks the guide from opening to closing by the button alone. With three pages, two presses page
// on and the third confirms, and nothing may be stored before that third press.
TEST_F(PagedGuide, DonePagesToTheEndAndOnlyThereStoresTheKeyAndCloses) {
    engine::Ref<PopupCamerGuide> guide = OpenGuide("Popup/Popup_CamerGuide_D");
    ASSERT_TRUE(guide);
    EXPECT_TRUE(manager->popupOn);
    EXPECT_TRUE(guide->isScrollPopup);
    ASSERT_TRUE(guide->snapManager);
    // The minimum alone would allow more pages, but the dot count must equal the screens and the
    // dots must read "BWW", so together they pin the guide to three.
    EXPECT_GE(guide->snapManager->screens, 3);
    ASSERT_EQ(guide->indicator.size(), static_cast<std::size_t>(guide->snapManager->screens));
    // The label and dots are right before the guide has run a frame: they are its opening state,
    // not the result of a page change.
    EXPECT_EQ(DoneLabel(*guide), "다음");
    EXPECT_EQ(Dots(*guide), "BWW");
    Frames(1);
    EXPECT_EQ(stops, 2) << "the base's stop for a camera popup, and the guide's own";

    const int pages = guide->snapManager->screens;
    for (int page = 1; page < pages; ++page) {
        guide->Click_Done();
        EXPECT_TRUE(guide) << "paging, not closing";
        // A second at 60 frames per second lets the snap come to rest, so each press starts from a
        // settled page.
        Frames(60);
        EXPECT_EQ(guide->snapManager->targetInt, page);
        // Every dot but the current one is expected white: page 1 of three gives "WBW" with the
        // paging label, page 2 gives "WWB" with the confirm label.
        std::string expectedDots(static_cast<std::size_t>(pages), 'W');
        expectedDots[static_cast<std::size_t>(page)] = 'B';
        EXPECT_EQ(Dots(*guide), expectedDots);
        EXPECT_EQ(DoneLabel(*guide), page == pages - 1 ? "확인" : "다음");
        EXPECT_FALSE(Data::GetFlag("StartCameraGuidePopup"));
    }
    // The view now rests on the last page, so this press confirms. The checks after it run before
    // another frame, which shows that the key, popupOn and the timer all change inside the click
    // itself.
    guide->Click_Done();
    EXPECT_TRUE(Data::GetFlag("StartCameraGuidePopup"));
    EXPECT_EQ(Prefs::GetInt("StartCameraGuidePopup", 0), 1);
    EXPECT_FALSE(manager->popupOn);
    EXPECT_EQ(checks, std::vector<float>{30.f}) << "recognition gets its 30 s again";
    // The closed guide still exists until the next frame, so it can be pressed again. The failure
    // mark is set only now, so that the empty event list below covers this second press too; the
    // single timer entry shows the close did not run twice.
    guide->isFailPopup = true;
    guide->Click_Done();  // a second press in the same frame
    EXPECT_EQ(checks.size(), 1u);
    Frames(1);
    EXPECT_FALSE(guide);
    EXPECT_EQ(Events(), std::vector<std::string>{}) << "not a failure guide";
}

// Pins down what a press means while the view is still moving: the step is counted from where the
// view is, not from the page it is heading for.
TEST_F(PagedGuide, ThePageButtonPressedMidSnapStepsOnFromWhereTheViewIs) {
    engine::Ref<PopupCamerGuide> guide = OpenGuide("Popup/Popup_CamerGuide_D");
    Frames(1);
    guide->Click_Done();
    Frames(2);  // a fifth of the way to page 1: one step on from there is still nearest page 1
    guide->Click_Done();
    // The view was about 0.2 pages along when pressed; one step on is 1.2, which rounds to page 1.
    // Counting from the target would have given page 2, so the next check tells the two readings
    // apart.
    Frames(60);
    ASSERT_TRUE(guide);
    EXPECT_EQ(guide->snapManager->targetInt, 1);
    EXPECT_EQ(DoneLabel(*guide), "다음");
    // On the way to the last page the target is already the last page: once the view is
    // within a tenth of it the button reads "확인", and pressing it confirms the guide.
    guide->Click_Done();
    Frames(8);
    // Guards the frame count above. If the snap had already ended, the press below would be an
    // ordinary one on a settled page and prove nothing about confirming mid-snap.
    ASSERT_TRUE(guide->snapManager->LerpH) << "still snapping";
    EXPECT_EQ(DoneLabel(*guide), "확인");
    guide->Click_Done();
    EXPECT_TRUE(Data::GetFlag("StartCameraGuidePopup"));
    // The key is set in the click, but the object goes away only with the next frame.
    Frames(1);
    EXPECT_FALSE(guide);
}

// Drives the guide through the pointer instead of the button, to show that dots and label follow
// the page change itself, whatever caused it.
TEST_F(PagedGuide, AFingerFlickMovesTheDotsAndTheButtonLabel) {
    engine::Ref<PopupCamerGuide> guide = OpenGuide("Popup/Popup_CamerGuide_D");
    // The bounds read next depend on layout, so they are taken only after some frames have passed.
    Frames(12);  // opened and laid out
    engine::RectTransform& view = guide->snapManager->rect();
    const engine::RectF bounds = view.WorldBounds();
    // Starting at 70% of the width leaves room to drag left, and half the height keeps the finger
    // clear of the upper and lower edges.
    const engine::Vec2 from{bounds.x + bounds.w * 0.7f, bounds.y + bounds.h * 0.5f};
    // Two flicks take a three-page guide from page 0 to page 2. Both start at the same point,
    // since the bounds are measured once.
    for (int flick = 1; flick <= 2; ++flick) {
        engine.PointerDown(0, from);
        Frames(1);
        // Three moves of 40, one per frame, so the view sees a drag that lasts several frames and
        // not a single jump.
        for (int step = 1; step <= 3; ++step) {
            engine.PointerMove(0, {from.x - 40.f * static_cast<float>(step), from.y});
            Frames(1);
        }
        // Released where the last move ended (3 * 40 = 120), so letting go adds no distance of its
        // own.
        engine.PointerUp(0, {from.x - 120.f, from.y});
        Frames(60);
        EXPECT_EQ(guide->snapManager->targetInt, flick);
    }
    EXPECT_EQ(Dots(*guide), "WWB");
    EXPECT_EQ(DoneLabel(*guide), "확인");
    EXPECT_FALSE(Data::GetFlag("StartCameraGuidePopup")) << "only the button stores it";
}

// The guide puts its own page action on the snap manager during its first frame. An action set
// between opening and that frame is lost, so code that wants its own must set it later.
TEST_F(PagedGuide, FirstFrameReplacesAnEarlierPageAction) {
    engine::Ref<PopupCamerGuide> guide = OpenGuide("Popup/Popup_CamerGuide_D");
    int earlier = 0;
    guide->snapManager->SetCallback([&](int, bool) { ++earlier; });
    Frames(1);
    // Target and callback are driven by hand, without scrolling, so only the action now installed
    // can repaint the dots. "WBW" shows that it is the guide's.
    guide->snapManager->targetInt = 1;
    guide->snapManager->InvokeCallback();
    EXPECT_EQ(earlier, 0);
    EXPECT_EQ(Dots(*guide), "WBW");
}

// --- the page handler ------------------------------------------------------------------------

struct HandlerCase {
    const char* name;
    // Number of dots the test creates.
    int pages;
    // Zero-based, and allowed to lie past the last dot.
    int page;
    // Handed to the handler as it is; the cases show the label following this flag and not the
    // page number.
    bool last;
    const char* dots;
    const char* label;
};

class PageHandler : public GuideFixture, public ::testing::WithParamInterface<HandlerCase> {};

// Calls the handler directly on a guide put together by hand, so no snap manager, resource or
// scrolling is involved.
TEST_P(PageHandler, PaintsThePageDotBlackAndTheRestWhite) {
    const HandlerCase& c = GetParam();
    using namespace engine::ui;
    engine::GameObject* canvas = CanvasRoot("Canvas");
    // The component is added bare: the label and the dots set below are the fields this test fills
    // in, so they are what the handler has to work with.
    auto* guide = canvas->AddComponent<PopupCamerGuide>();
    guide->closeBtnText = Label(canvas, "label", "", 30, kWhite, {0.5f, 0.5f}, {0, 0}, {100, 40});
    for (int i = 0; i < c.pages; ++i) {
        // The starting colour is neither black nor white, so a dot the handler skipped would read
        // "?" and not pass by chance.
        engine::Image* dot = ImageAt(canvas, "dot", engine::Color{0.3f, 0.6f, 0.9f, 0.2f}, {0.5f, 0.5f}, {0, 0}, {10, 10});
        guide->indicator.push_back(dot);
    }
    guide->OnPageChanged(c.page, c.last);
    EXPECT_EQ(Dots(*guide), c.dots);
    EXPECT_EQ(DoneLabel(*guide), c.label);
    guide->Close();
}

// The last case asks for page 5 of three dots: no dot matches, all turn white, and the label stays
// on paging because the last flag is false.
const HandlerCase kHandlerCases[] = {
    {"page 2 of four", 4, 2, false, "WWBW", "다음"},
    {"last of four", 4, 3, true, "WWWB", "확인"},
    {"first of three", 3, 0, false, "BWW", "다음"},
    {"page past the dots", 3, 5, false, "WWW", "다음"},
};
INSTANTIATE_TEST_SUITE_P(CameraGuide, PageHandler, ::testing::ValuesIn(kHandlerCases), CaseName{});

// --- closing with the back key -------------------------------------------------------------

struct BackCase {
    const char* name;
    const char* path;
    // Calls SetFirstPopup, the mark that makes the guide ignore the back key.
    bool firstRun;
    bool failure;
    bool closes;
    // Analytics events expected after the key press, in order; empty when nothing may be logged.
    std::vector<std::string> events;
};

class GuideBackKey : public GuideFixture, public ::testing::WithParamInterface<BackCase> {};

// One flag, closes, settles three outcomes together: the object is gone, popupOn is cleared, and
// the timer is restarted exactly once with 30 s. A guide that stays must leave all three
// untouched.
TEST_P(GuideBackKey, ClosesAsTheGuideIsMarked) {
    const BackCase& c = GetParam();
    engine::Ref<PopupCamerGuide> guide = OpenGuide(c.path);
    ASSERT_TRUE(guide);
    if (c.firstRun) guide->SetFirstPopup();
    guide->isFailPopup = c.failure;
    // The marks are set before these frames, so the guide goes through its first frame already
    // marked, and the key arrives after that.
    Frames(2);
    engine.BackKey();
    // Gives the key press time to be handled and the closed object time to be destroyed.
    Frames(2);
    EXPECT_EQ(!guide, c.closes);
    EXPECT_EQ(manager->popupOn, !c.closes);
    EXPECT_EQ(checks, c.closes ? std::vector<float>{30.f} : std::vector<float>{});
    EXPECT_EQ(Events(), c.events);
    EXPECT_FALSE(Data::GetFlag("StartCameraGuidePopup")) << "only confirming the last page stores it";
}

// The same paged guide appears three times with different marks, so the difference in outcome
// comes from the marks and not from the resource.
const BackCase kBackCases[] = {
    {"first run guide stays", "Popup/Popup_CamerGuide_D", true, false, false, {}},
    {"help guide closes", "Popup/Popup_CamerGuide_D", false, false, true, {}},
    {"failure guide closes and logs", "Popup/Popup_CamerGuide_D", false, true, true, {"Cam_fail"}},
    {"guide icon page closes", "Popup/Popup_CamerGuide_A", false, false, true, {}},
    {"guide QR page closes", "Popup/Popup_CamerGuide_B", false, false, true, {}},
};
INSTANTIATE_TEST_SUITE_P(CameraGuide, GuideBackKey, ::testing::ValuesIn(kBackCases), CaseName{});

// --- the single-page guides ----------------------------------------------------------------

class SingleGuide : public GuideFixture, public ::testing::WithParamInterface<const char*> {};

// Single-page guides have no paging: they open with the confirm label and the first press closes
// them. The stored key belongs to the paged guide, so confirming one of these must leave it unset.
TEST_P(SingleGuide, ConfirmClosesWithoutMarkingTheFirstRunGuideSeen) {
    engine::Ref<PopupCamerGuide> guide = OpenGuide(GetParam());
    ASSERT_TRUE(guide);
    EXPECT_FALSE(guide->isScrollPopup);
    EXPECT_TRUE(guide->isCheckTimer);
    EXPECT_EQ(DoneLabel(*guide), "확인");
    Frames(1);
    EXPECT_EQ(stops, 2);
    guide->Click_Done();
    Frames(1);
    EXPECT_FALSE(guide);
    EXPECT_FALSE(manager->popupOn);
    EXPECT_EQ(checks, std::vector<float>{30.f});
    EXPECT_FALSE(Data::GetFlag("StartCameraGuidePopup"));
}

INSTANTIATE_TEST_SUITE_P(CameraGuide, SingleGuide,
                         ::testing::Values("Popup/Popup_CamerGuide_A", "Popup/Popup_CamerGuide_B"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Cuts the six characters of "Popup/", since a slash is not allowed
                             // in a test name; "Popup/Popup_CamerGuide_A" goes on as
                             // "Popup_CamerGuide_A".
                             return quillet::test::NameFromText(std::string(info.param).substr(6));
                         });

// --- the two-choice popup ------------------------------------------------------------------

class TwoChoice : public GuideFixture {
protected:
    void SetUp() override {
        GuideFixture::SetUp();
        popup = BuildPopupVideoTwoSelect(nullptr);
    }
    void TearDown() override {
        // The time scale is shared by the whole engine and one test sets it to 0. Restoring it
        // here, and not at the end of that test, also covers a test that stops early on a failed
        // assertion.
        engine::Time::setTimeScale(1.f);
        GuideFixture::TearDown();
    }
    float Alpha() const { return popup->canvasGroup->alpha; }
    // Reads x only; the tests take it as the scale of the whole panel.
    float Scale() const { return popup->popup->rect().scale.x; }
    bool Shown() const { return popup->gameObject()->activeSelf(); }
    engine::Ref<PopupVideoTwoSelect> popup;
};

// This popup keeps its own isPopupOn flag, while the manager's popupOn stays false at rest, during
// the opening and after it.
TEST_F(TwoChoice, RestsHiddenAndOpensOnUnscaledTimeLeavingPopupOnAlone) {
    ASSERT_TRUE(popup);
    EXPECT_FALSE(Shown());
    EXPECT_FLOAT_EQ(Alpha(), 0.f);
    EXPECT_FLOAT_EQ(Scale(), 0.f);
    EXPECT_FALSE(popup->isPopupOn);
    EXPECT_FALSE(manager->popupOn);

    engine::Time::setTimeScale(0.f);  // a paused game still shows the choice
    popup->isPopupOn = true;
    popup->textListOne->setText("과자 속 질소");
    popup->textListTwo->setText("인형 뽑기의 과학");
    popup->Open();
    EXPECT_TRUE(Shown());
    Frames(5);  // 1/12 s: a little more than half way, eased out
    EXPECT_GT(Alpha(), 0.8f);
    EXPECT_LT(Alpha(), 1.f);
    EXPECT_FLOAT_EQ(Alpha(), Scale()) << "both on the same ease and time";
    // Ten frames in all, 1/6 s, are enough for the opening to finish at exactly 1.
    Frames(5);
    EXPECT_FLOAT_EQ(Alpha(), 1.f);
    EXPECT_FLOAT_EQ(Scale(), 1.f);
    EXPECT_FALSE(manager->popupOn) << "not a popup of the base";
}

// Closing by key is immediate: one frame later the flag is cleared and alpha and scale are back at
// 0, with no closing animation to wait for.
TEST_F(TwoChoice, TheBackKeyClosesItSoTheNextPageOpensItAgain) {
    popup->isPopupOn = true;
    popup->Open();
    Frames(12);
    engine.BackKey();
    Frames(1);
    EXPECT_FALSE(popup->isPopupOn);
    EXPECT_FALSE(Shown());
    EXPECT_FLOAT_EQ(Alpha(), 0.f);
    EXPECT_FLOAT_EQ(Scale(), 0.f);
    engine.BackKey();
    Frames(1);  // hidden: no second close, nothing else happens
    // Closing cleared the flag, so the caller raises it again before each opening.
    popup->isPopupOn = true;
    popup->Open();
    Frames(12);
    EXPECT_TRUE(Shown());
    EXPECT_FLOAT_EQ(Alpha(), 1.f);

    // Set while the popup is open, to show that the flag is honoured at the time of the key press.
    popup->doNotUseBackKey = true;
    engine.BackKey();
    Frames(2);
    EXPECT_TRUE(popup->isPopupOn);
    EXPECT_TRUE(Shown());
}

// Opens without raising isPopupOn; the fade starts all the same, so the animation does not depend
// on that flag.
TEST_F(TwoChoice, HidingStopsAnOpeningStillUnderWay) {
    popup->Open();
    Frames(3);
    EXPECT_GT(Alpha(), 0.f);
    popup->UIReset();
    EXPECT_FLOAT_EQ(Alpha(), 0.f);
    popup->gameObject()->SetActive(true);  // shown again without opening
    // A quarter of a second, longer than a whole opening, so a fade that had survived the reset
    // would have shown itself by now.
    Frames(15);
    EXPECT_FLOAT_EQ(Alpha(), 0.f) << "the earlier fade does not come back";
    EXPECT_FLOAT_EQ(Scale(), 0.f);
}

TEST_F(TwoChoice, TheButtonsRunTheActionsTheListenersAddAndTheCloseButtonHides) {
    std::vector<std::string> chosen;
    popup->btnOne->AddListener([&] { chosen.push_back("one"); });
    popup->btnTwo->AddListener([&] { chosen.push_back("two"); });
    popup->isPopupOn = true;
    popup->Open();
    Frames(12);
    // Pressed in the opposite order to the buttons, so actions wired to the wrong button would be
    // recorded the other way round.
    popup->btnTwo->Click();
    popup->btnOne->Click();
    EXPECT_EQ(chosen, (std::vector<std::string>{"two", "one"}));
    // Found by object name, so renaming the button breaks this test.
    engine::GameObject* close = popup->gameObject()->FindDeep("btnClose");
    ASSERT_NE(close, nullptr);
    close->GetComponent<engine::Button>()->Click();
    // No frame runs between the click and these checks: hiding happens inside the click.
    EXPECT_FALSE(popup->isPopupOn);
    EXPECT_FALSE(Shown());
}

}  // namespace
}  // namespace quillet::testing
