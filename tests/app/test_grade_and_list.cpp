// The grade popup in its two modes, and the advert-page list popup against a local server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/core/AppHooks.h"
#include "app/core/Data.h"
#include "app/popups/PopupSelectGrade.h"
#include "app/popups/PopupVideoList.h"
#include "engine/ui/Button.h"
#include "engine/ui/ScrollRect.h"
#include "platform/Files.h"
#include "platform/device/Device.h"
#include "tests/core/CoreFixture.h"
#include "tests/http/LoopbackServer.h"

namespace quillet::testing {
namespace {

namespace fs = std::filesystem;

// Popups over a stand-in for the camera screen: its hooks write what they were asked into `calls`.
class CameraPopupTest : public CoreTest {
protected:
    // RegisterApp runs before the "2_Camera" registration so that the latter is the one in force
    // when a reload loads that scene. The hooks go in before the first frame and capture `this`,
    // so every call they record lands in the running test's own list.
    void SetUp() override {
        CoreTest::SetUp();
        platform::Device::ResetForTests();
        RegisterApp();
        // The stand-in, not the real camera scene: a reload must not bring a camera screen
        // whose own hooks would replace the recording ones.
        engine::SceneManager::Register("2_Camera", [](engine::Scene&) { engine::GameObject::Create("in2_Camera"); });
        manager = PlayManager::Instance();
        AppHooks& hooks = AppHooks::Get();
        hooks.stopTimer = [this] { calls.push_back("StopTimer"); };
        // The seconds are cut to a whole number, so a call with 30.f is recorded as "CheckTimer
        // 30".
        hooks.checkTimer = [this](float seconds) { calls.push_back("CheckTimer " + std::to_string(int(seconds))); };
        hooks.setListener = [this](bool on) { calls.push_back(on ? "isListener true" : "isListener false"); };
        hooks.showCameraUI = [this](bool on) { calls.push_back(on ? "cameraUIObject shown" : "cameraUIObject hidden"); };
        // The grade is read when the hook runs, not passed in. A recorded "SetTitleGrade 2"
        // therefore also proves that grade 2 was already stored before the title was asked to
        // change.
        hooks.setTitleGrade = [this] { calls.push_back("SetTitleGrade " + std::to_string(Data::SelectGrade())); };
        Frames(1);
    }
    // Runs no frame itself, so a test can still choose the popup's mode or change its fields
    // before its first frame. Gives null when the path yields no object.
    template <class T>
    T* Open(const std::string& path) {
        engine::GameObject* object = engine::Resources::Instantiate(path);
        return object ? object->GetComponent<T>() : nullptr;
    }
    // The button bound to `handler` with `argument`, as a tester presses it.
    static engine::Button* Bound(engine::Component* popup, const std::string& handler, const std::string& argument) {
        // Matches handler and argument together, because the grade rows share "Click_List" and
        // differ only in the argument. The first match wins, and null means that no button is
        // bound that way.
        std::vector<engine::Button*> buttons;
        popup->gameObject()->GetComponentsInChildren(buttons, true);
        for (engine::Button* button : buttons)
            if (button->HasHandler(handler, &argument)) return button;
        return nullptr;
    }
    // The condition is tested before each frame and once more after the last one. With a limit of
    // 2 that is test, frame, test, frame, test, so a change made by the final frame still counts,
    // and a condition that already holds costs no frame. `done` is called again after it first
    // holds, so it must not have side effects.
    bool FramesUntil(const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit && !done(); ++i) Frames(1);
        return done();
    }
    // Hands over the record and leaves it empty, so each expectation covers only the calls since
    // the previous take. Calling it without using the result drops the calls made by opening a
    // popup.
    std::vector<std::string> TakeCalls() { return std::exchange(calls, {}); }
    // Exact comparison without tolerance. It suits colours that are assigned whole from one field
    // to another, not blended ones.
    static bool SameColor(engine::Color a, engine::Color b) {
        return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
    }
    PlayManager* manager = nullptr;
    std::vector<std::string> calls;
};

// --- grade popup ------------------------------------------------------------------

using GradePopupTest = CameraPopupTest;

// Walks each row through a full choice, including the scene reload that follows. The rounds share
// one engine, so each must undo what the one before left: the stored grade, the recorded calls and
// the loading overlay.
TEST_F(GradePopupTest, FirstModeIgnoresTheBackKeyAndAnyRowStoresItsGradeAndReloads) {
    for (int row = 0; row < PopupSelectGrade::kGrades; ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        // Without this, rounds after the first would begin with the previous row's grade already
        // stored, which is not the state of a first choice.
        Prefs::DeleteKey("SelectGrade");
        // Events pile up across the rounds, so the test checks growth by one and the newest entry
        // rather than the whole list.
        const size_t eventsBefore = AppServices::analytics().Events().size();
        // A Ref, not a plain pointer, because the reload destroys the popup and the round ends by
        // asking whether it is gone.
        engine::Ref<PopupSelectGrade> popup = Open<PopupSelectGrade>("Popup/Popup_SelectGrade");
        ASSERT_TRUE(popup);
        popup->SetFirstPopup();
        EXPECT_TRUE(popup->doNotUseBackKey);
        EXPECT_TRUE(popup->isFirst);
        Frames(1);
        EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"isListener false", "StopTimer"}));
        engine.BackKey();
        // Several frames pass so that a close started by the back key would have had time to show.
        Frames(3);
        ASSERT_TRUE(popup) << "the first choice cannot be dismissed";
        EXPECT_TRUE(popup->bottomText->activeSelf());
        EXPECT_FALSE(popup->bottomPrivacy->activeSelf());

        engine::Button* button = Bound(&*popup, "Click_List", std::to_string(row));
        ASSERT_NE(button, nullptr);
        button->Click();
        // The order matters here: the timer restarts first and recognition resumes last, after the
        // interface and title are in place. "cameraUIObject shown" belongs to the first mode only;
        // the second-mode tests expect the same list without it.
        EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"CheckTimer 30", "cameraUIObject shown",
                                                         "SetTitleGrade " + std::to_string(row), "isListener true"}));
        EXPECT_EQ(Data::SelectGrade(), row);
        const std::vector<std::string> events = AppServices::analytics().Events();
        ASSERT_EQ(events.size(), eventsBefore + 1);
        // Events count grades from one while rows count from zero: row 0 stores 0 and reports
        // "Cam_set_1".
        EXPECT_EQ(events.back(), "Cam_set_" + std::to_string(row + 1));
        EXPECT_FALSE(manager->popupOn);
        ASSERT_TRUE(manager->canvsLoading);
        EXPECT_TRUE(manager->canvsLoading->activeSelf()) << "the reload runs under the loading overlay";
        // The reload spreads over frames, so the scene name and the popup's end can be checked
        // only after isLoadScene drops. The limit turns a reload that hangs into a failure.
        ASSERT_TRUE(FramesUntil([&] { return !manager->isLoadScene; }, 600));
        EXPECT_EQ(engine::SceneManager::ActiveSceneName(), Data::scene_camera);
        EXPECT_FALSE(popup);
        // The overlay is still up after the reload and has to be taken down by hand before the
        // next round.
        manager->Loading(false);
    }
}

// Starts at -1, the value for no stored grade, where the rows must keep the colours the resource
// gave them. From 0 on, every row is recoloured: with 1 stored, row 1 gets the select colours and
// rows 0 and 2 get the default ones.
TEST_F(GradePopupTest, SecondModeMarksTheStoredGradesRow) {
    for (int stored = -1; stored < PopupSelectGrade::kGrades; ++stored) {
        SCOPED_TRACE("stored grade " + std::to_string(stored));
        Data::SetSelectGrade(stored);
        auto* popup = Open<PopupSelectGrade>("Popup/Popup_SelectGrade");
        ASSERT_NE(popup, nullptr);
        // What the resource gives the rows before any marking.
        std::vector<engine::Color> text, background;
        // This has to happen before SetSecondPopup, which may overwrite the colours; the -1 round
        // has nothing else to compare with.
        for (int i = 0; i < PopupSelectGrade::kGrades; ++i) {
            text.push_back(popup->listText[i]->color);
            background.push_back(popup->listBg[i]->color);
        }
        EXPECT_EQ(popup->textTitle->alignment, engine::TextAnchor::MiddleLeft);
        popup->SetSecondPopup();
        EXPECT_FALSE(popup->isFirst);
        EXPECT_FALSE(popup->doNotUseBackKey);
        EXPECT_EQ(popup->textTitle->alignment, engine::TextAnchor::MiddleCenter);
        EXPECT_FALSE(popup->bottomText->activeSelf());
        EXPECT_TRUE(popup->bottomPrivacy->activeSelf());
        for (int i = 0; i < PopupSelectGrade::kGrades; ++i) {
            const bool marked = i == stored;
            const engine::Color wantText = stored == -1 ? text[i] : marked ? popup->selectTextColor : popup->defaultTextColor;
            const engine::Color wantBg = stored == -1 ? background[i] : marked ? popup->selectBgColor : popup->defaultBgColor;
            EXPECT_TRUE(SameColor(popup->listText[i]->color, wantText)) << "row " << i;
            EXPECT_TRUE(SameColor(popup->listBg[i]->color, wantBg)) << "row " << i;
        }
        // If both background colours were equal, the checks above would pass even with the wrong
        // row marked.
        EXPECT_FALSE(SameColor(popup->selectBgColor, popup->defaultBgColor)) << "a marked row must look different";
        popup->Close();
        Frames(1);
    }
    // Only the row buttons' colours were touched: no event, nothing stored.
    EXPECT_TRUE(AppServices::analytics().Events().empty());
    // The 2 is what the loop's own last round stored, so it shows that opening and closing the
    // popup did not change it.
    EXPECT_EQ(Data::SelectGrade(), 2);
}

// The row pressed is the grade already stored, so the popup takes the short way out: no
// "SetTitleGrade", no event and no reload, just the timer and the listener.
TEST_F(GradePopupTest, ChoosingTheStoredGradeOnlyClosesAndRestartsTheTimer) {
    Data::SetSelectGrade(1);
    engine::Ref<PopupSelectGrade> popup = Open<PopupSelectGrade>("Popup/Popup_SelectGrade");
    popup->SetSecondPopup();
    Frames(1);
    TakeCalls();
    Bound(&*popup, "Click_List", "1")->Click();
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"CheckTimer 30", "isListener true"}));
    EXPECT_TRUE(AppServices::analytics().Events().empty());
    EXPECT_EQ(Data::SelectGrade(), 1);
    EXPECT_FALSE(manager->isLoadScene) << "no reload";
    // The overlay may never have been created in this test, so the pointer is tested before it is
    // used.
    EXPECT_FALSE(manager->canvsLoading && manager->canvsLoading->activeSelf());
    Frames(2);
    EXPECT_FALSE(popup);
    EXPECT_FALSE(manager->popupOn);
}

// Going from grade 0 to 2 does everything a first choice does except showing the camera interface.
TEST_F(GradePopupTest, SecondModeChangeKeepsTheCameraInterfaceAsItIs) {
    Data::SetSelectGrade(0);
    auto* popup = Open<PopupSelectGrade>("Popup/Popup_SelectGrade");
    popup->SetSecondPopup();
    Frames(1);
    TakeCalls();
    Bound(popup, "Click_List", "2")->Click();
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"CheckTimer 30", "SetTitleGrade 2", "isListener true"}));
    EXPECT_EQ(Data::SelectGrade(), 2);
    EXPECT_EQ(AppServices::analytics().Events(), std::vector<std::string>{"Cam_set_3"});
    // Waits for the reload that the change started, so the test does not end in the middle of a
    // scene load.
    EXPECT_TRUE(FramesUntil([&] { return !manager->isLoadScene; }, 600));
}

// The calls are taken only once, at the end, so the list holds the opening as well: the first two
// entries come from opening and only "isListener true" from the back key. A row press would have
// added "CheckTimer 30".
TEST_F(GradePopupTest, BackKeyInSecondModeResumesRecognitionButLeavesTheTimerStopped) {
    Data::SetSelectGrade(0);
    engine::Ref<PopupSelectGrade> popup = Open<PopupSelectGrade>("Popup/Popup_SelectGrade");
    popup->SetSecondPopup();
    Frames(1);
    engine.BackKey();
    Frames(2);
    EXPECT_FALSE(popup);
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"isListener false", "StopTimer", "isListener true"}));
    EXPECT_FALSE(manager->popupOn);
    EXPECT_EQ(Data::SelectGrade(), 0);
}

TEST_F(GradePopupTest, PrivacyLinkOpensThePrivacyPageAndRowsOutsideTheGradesAreRefused) {
    Data::SetSelectGrade(0);
    auto* popup = Open<PopupSelectGrade>("Popup/Popup_SelectGrade");
    popup->SetSecondPopup();
    Frames(1);
    Bound(popup, "Click_Privacy", "")->Click();
    EXPECT_EQ(platform::Device::Instance().openedUrls(), std::vector<std::string>{Data::url_privacy()});
    TakeCalls();
    // Click_List is called directly because these values lie outside the rows' own arguments. -1
    // and 3 sit just beyond the valid range 0 to 2. A refused value must also leave the popup
    // open, which popupOn confirms below.
    for (int count : {-1, 3, 100}) popup->Click_List(count);
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(Data::SelectGrade(), 0);
    EXPECT_TRUE(manager->popupOn);
}

// --- advert-page list: the text -------------------------------------------------------

TEST(VideoListText, OneGradesLinesUnderTheTwoHeadings) {
    // Each grade holds two lists, first semester then second, and tabs 0, 1 and 2 pick first,
    // second and third.
    VideoDataList list;
    list.first = {{"A", "B"}, {"C"}};
    list.second = {{}, {}};
    list.third = {{"<b>1단원</b> 광물", ""}, {"<color=#ff0000>빨강</color>"}};
    struct Case {
        const char* name;
        int tab;
        const char* expected;
    };
    // Each heading and each line ends with a newline, and one more newline parts the semesters. In
    // the markup case the unit line, the empty line and the separator each add one, which gives
    // the three in a row before the second heading. A tab outside 0 to 2 gives no text at all, not
    // even headings.
    const Case cases[] = {
        {"two lines and one", 0, "<b>1학기</b>\nA\nB\n\n<b>2학기</b>\nC\n"},
        {"both semesters empty", 1, "<b>1학기</b>\n\n<b>2학기</b>\n"},
        {"markup and an empty line stand as they are", 2, "<b>1학기</b>\n<b>1단원</b> 광물\n\n\n<b>2학기</b>\n<color=#ff0000>빨강</color>\n"},
        {"no such tab", 3, ""},
        {"before the first frame", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BuildVideoListText(list, c.tab), c.expected);
    }
}

// --- advert-page list: the popup against a server ---------------------------------------

const char* kList = R"({"first": {"semester1": ["A", "B"], "semester2": ["C"]},
 "second": {"semester1": ["<b>2-1</b> 둘"], "semester2": []},
 "third": {"semester1": [], "semester2": []}}   )";

class VideoListTest : public CameraPopupTest {
protected:
    // Points the content address at the local server. The popup derives its own url from it, so
    // this must be set before a popup opens.
    void Configure(AppConfig& config) override { config.content_http = server.Url(""); }
    // Registers one response sent in a single part. A test that needs the body held back calls the
    // server directly with two parts instead.
    void Serve(const std::string& body, const std::string& status = "200 OK") {
        server.Serve(PopupVideoList::kPath, {{http_test::Response(status, body)}});
    }
    // Counts requests over the whole test, not per popup.
    int Fetches() const { return server.RequestCount(PopupVideoList::kPath); }
    fs::path Stored() const { return fs::path(engine::Application::persistentDataPath()) / "Json" / "videoList.json"; }
    std::string StoredText() const { return platform::ReadFile(Stored()).value_or("<none>"); }
    // Opens the popup and waits (bounded) until its first fetch has ended.
    PopupVideoList* OpenList(int expectedFetches) {
        // `expectedFetches` is the running total for the test, so a second opening passes 2. With
        // 1, the earlier popup's request would already satisfy that part of the wait.
        auto* popup = Open<PopupVideoList>("Popup/Popup_VideoList");
        if (!popup) return nullptr;
        // The wait looks through a Ref so that a popup destroyed in the meantime ends the wait
        // instead of being read through a dangling pointer.
        engine::Ref<PopupVideoList> link = popup;
        // Done once the document is read, or once the failure is logged.
        EXPECT_TRUE(FramesUntil([&] { return Fetches() >= expectedFetches && (!link || link->isGetData || LogHas("advert list")); }, 600));
        // isGetData can be set before the label is filled, so the text gets two more frames to
        // appear.
        Frames(2);
        return link.Get();
    }
    // Leaves out paths that begin with "Popup/Canvas"; rfind with position 0 tests only the start
    // of the string. What remains shows whether a second popup, such as the no-network one, came
    // up.
    std::vector<std::string> LivePopups() const {
        std::vector<std::string> paths;
        for (const std::string& path : engine::Resources::LiveInstances())
            if (path.rfind("Popup/Canvas", 0) != 0) paths.push_back(path);
        return paths;
    }
    http_test::LoopbackServer server;
};

// kList ends in three spaces, which parsing and writing the JSON again would lose. Equality with
// the stored text therefore shows that the body itself was saved.
TEST_F(VideoListTest, ShowsGradeOneFromTheServerAndStoresTheBodyByteForByte) {
    Serve(kList);
    engine::Ref<PopupVideoList> popup = OpenList(1);
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isGetData);
    EXPECT_EQ(popup->tapnum, 0);
    EXPECT_EQ(popup->textInfo->text(), "<b>1학기</b>\nA\nB\n\n<b>2학기</b>\nC\n");
    EXPECT_EQ(StoredText(), kList) << "trailing spaces and all";
    EXPECT_EQ(popup->dataDirectory, engine::Application::persistentDataPath() + "/Json");
    EXPECT_TRUE(SameColor(popup->buttonTextTap[0]->color, popup->colorActive));
    EXPECT_TRUE(SameColor(popup->buttonTextTap[1]->color, popup->colorDefault));
    EXPECT_TRUE(SameColor(popup->buttonTextTap[2]->color, popup->colorDefault));
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"StopTimer"}) << "a camera-scene popup";
    EXPECT_EQ(popup->url, server.Url(PopupVideoList::kPath));
}

TEST_F(VideoListTest, TabsReuseTheDocumentSlideTheUnderlineAndShowTheListFromItsTop) {
    Serve(kList);
    engine::Ref<PopupVideoList> popup = OpenList(1);
    ASSERT_TRUE(popup);
    engine::RectTransform& line = popup->imgLineBlue->rect();
    // The underline's target is the x of the object that holds the tab's label, not of the label
    // itself.
    const float tab2 = popup->buttonTextTap[1]->gameObject()->parent()->rect().anchoredPosition.x;
    const float start = line.anchoredPosition.x;
    // If the underline already stood at the target, the halfway checks could not tell a slide from
    // no movement.
    ASSERT_NE(start, tab2);

    popup->contentRect->rect().anchoredPosition.y = -300.f;  // scrolled down
    Bound(&*popup, "Click_Tap", "1")->Click();
    EXPECT_EQ(popup->tapnum, 1);
    EXPECT_TRUE(SameColor(popup->buttonTextTap[1]->color, popup->colorActive));
    EXPECT_TRUE(SameColor(popup->buttonTextTap[0]->color, popup->colorDefault));
    Frames(4);  // under 0.15 s: on its way
    EXPECT_GT(line.anchoredPosition.x, start);
    EXPECT_LT(line.anchoredPosition.x, tab2);
    // Twelve frames since the press, enough for the slide to finish and rest exactly on the
    // target.
    Frames(8);
    EXPECT_FLOAT_EQ(line.anchoredPosition.x, tab2);
    EXPECT_EQ(popup->textInfo->text(), "<b>1학기</b>\n<b>2-1</b> 둘\n\n<b>2학기</b>\n");
    EXPECT_FLOAT_EQ(popup->contentRect->rect().anchoredPosition.y, 0.f);
    EXPECT_EQ(Fetches(), 1) << "the document this popup read is reused";

    // The selected tab again: nothing happens, not even a fresh list.
    popup->textInfo->setText("marker");
    // A rebuild would overwrite "marker", so its survival shows that pressing the selected tab
    // returns early.
    popup->Click_Tap(1);
    Frames(2);
    EXPECT_EQ(popup->textInfo->text(), "marker");
    EXPECT_EQ(Fetches(), 1);

    popup->Click_Tap(2);
    Frames(2);
    EXPECT_EQ(popup->textInfo->text(), "<b>1학기</b>\n\n<b>2학기</b>\n");
}

// Goes from a failed fetch to a good one within the same popup. The failure must leave isGetData
// false, because that is what makes the next tab press fetch again instead of reusing a document.
TEST_F(VideoListTest, FailedFetchLeavesTheListEmptyKeepsTheCopyAndATabPressTriesAgain) {
    fs::create_directories(Stored().parent_path());
    ASSERT_TRUE(platform::WriteFileReplacing(Stored(), "earlier copy"));
    Serve("down for maintenance", "503 Service Unavailable");
    engine::Ref<PopupVideoList> popup = OpenList(1);
    ASSERT_TRUE(popup);
    // Gives a late text, a late write or a second popup time to appear before the checks that none
    // did.
    Frames(30);
    EXPECT_FALSE(popup->isGetData);
    EXPECT_EQ(popup->textInfo->text(), "");
    EXPECT_EQ(StoredText(), "earlier copy");
    EXPECT_EQ(LivePopups(), std::vector<std::string>{"Popup/Popup_VideoList"}) << "the no-network popup stays away";
    EXPECT_TRUE(manager->popupOn);

    // The server is back; the next tab press fetches again and fills the list once.
    Serve(kList);
    popup->Click_Tap(1);
    ASSERT_TRUE(FramesUntil([&] { return popup->isGetData; }, 600));
    Frames(2);
    EXPECT_EQ(Fetches(), 2);
    EXPECT_EQ(popup->textInfo->text(), "<b>1학기</b>\n<b>2-1</b> 둘\n\n<b>2학기</b>\n")
        << "the run left waiting by the failed fetch does not add its own copy";
    EXPECT_EQ(StoredText(), kList);
    // No sequence may still be waiting once the list is shown, neither the one from the failed
    // fetch nor the one from the tab press.
    EXPECT_EQ(engine.world().coroutines().Count(), 0u);
}

// OpenList cannot be used here, since it waits for the local server's request count to rise and
// this request never reaches that server. The log line is the only sign that the fetch has ended.
TEST_F(VideoListTest, UnreachableServerIsAFailedFetchToo) {
    auto* popup = Open<PopupVideoList>("Popup/Popup_VideoList");
    // Has to come before the first frame, while the fetch has not yet taken its address from the
    // field.
    popup->url = "http://127.0.0.1:1" + std::string(PopupVideoList::kPath);  // nothing listens there
    engine::Ref<PopupVideoList> link = popup;
    ASSERT_TRUE(FramesUntil([&] { return LogHas("advert list http://127.0.0.1:1"); }, 600));
    Frames(2);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->textInfo->text(), "");
    EXPECT_FALSE(fs::exists(Stored()));
    EXPECT_EQ(LivePopups(), std::vector<std::string>{"Popup/Popup_VideoList"});
}

// Each popup reads the document for itself: the second one makes its own request although a stored
// copy exists, and its body replaces that copy.
TEST_F(VideoListTest, EachOpeningFetchesAgainAndClosingGivesTheCameraItsTime) {
    Serve(kList);
    engine::Ref<PopupVideoList> first = OpenList(1);
    ASSERT_TRUE(first);
    TakeCalls();
    Bound(&*first, "Close", "")->Click();
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"CheckTimer 30"});
    Frames(1);
    EXPECT_FALSE(first);
    EXPECT_FALSE(manager->popupOn);

    // Two grades are empty objects, which is accepted. A value of the wrong type is not, as the
    // broken documents in a later test show.
    const std::string newer = R"({"first": {"semester1": ["new"], "semester2": ["list"]}, "second": {}, "third": {}})";
    Serve(newer);
    engine::Ref<PopupVideoList> second = OpenList(2);
    ASSERT_TRUE(second);
    EXPECT_EQ(Fetches(), 2);
    EXPECT_EQ(StoredText(), newer);
    EXPECT_EQ(second->textInfo->text(), "<b>1학기</b>\nnew\n\n<b>2학기</b>\nlist\n");
    // Missing grades and semesters read as empty: those tabs show their headings only.
    second->Click_Tap(2);
    Frames(2);
    EXPECT_EQ(second->textInfo->text(), "<b>1학기</b>\n\n<b>2학기</b>\n");
    engine.BackKey();
    Frames(2);
    EXPECT_FALSE(second);
    // "StopTimer" comes from opening the second popup, since the calls were last taken when the
    // first one closed.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"StopTimer", "CheckTimer 30"})) << "the back key closes through Close";
}

// A document is taken whole or not at all. In the case with ["A", 2] the good line "A" is not
// shown either, and the stored copy stays untouched.
TEST_F(VideoListTest, BrokenDocumentsLeaveTheListEmptyAndTheStoredCopyAsItWas) {
    struct Case {
        const char* name;
        std::string body;
    };
    const Case cases[] = {
        {"not JSON", "<html>502 Bad Gateway</html>"},
        {"cut off", std::string(kList).substr(0, 60)},
        {"empty", ""},
        {"a line that is a number", R"({"first": {"semester1": ["A", 2], "semester2": []}})"},
        {"a semester that is text", R"({"first": {"semester1": "A", "semester2": []}})"},
        {"a grade that is a list", R"({"first": [], "second": {}, "third": {}})"},
        {"null line", R"({"first": {"semester1": [null], "semester2": []}})"},
        {"a list at the top", R"([{"semester1": ["A"]}])"},
    };
    fs::create_directories(Stored().parent_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so a case that damaged the copy cannot affect the next one.
        ASSERT_TRUE(platform::WriteFileReplacing(Stored(), kList));
        // The wait below looks for a message that each case logs. Without clearing, the previous
        // case's line would end the wait before this fetch had run.
        engine::Log::ClearCapture();
        Serve(c.body);
        const int before = Fetches();
        engine::Ref<PopupVideoList> popup = Open<PopupVideoList>("Popup/Popup_VideoList");
        ASSERT_TRUE(FramesUntil([&] { return LogHas("is not a list document"); }, 600));
        Frames(5);
        ASSERT_TRUE(popup);
        EXPECT_EQ(Fetches(), before + 1);
        EXPECT_FALSE(popup->isGetData);
        EXPECT_EQ(popup->textInfo->text(), "");
        EXPECT_EQ(StoredText(), kList);
        EXPECT_EQ(LivePopups(), std::vector<std::string>{"Popup/Popup_VideoList"});
        popup->Close();
        Frames(1);
    }
    // Nothing but the copy in its folder: no temporary file was left behind.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(Stored().parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"videoList.json"});
}

// The reply is cut after 20 characters and the server holds the rest until ReleasePart, which
// keeps the request open for as long as the test needs.
TEST_F(VideoListTest, ClosingWhileTheDocumentIsOnItsWayDropsTheFetch) {
    const std::string reply = http_test::Response("200 OK", kList);
    server.Serve(PopupVideoList::kPath, {{reply.substr(0, 20), reply.substr(20)}});
    engine::Ref<PopupVideoList> popup = Open<PopupVideoList>("Popup/Popup_VideoList");
    // The popup must be closed only after the request has arrived; otherwise the test would show a
    // fetch that never began.
    ASSERT_TRUE(FramesUntil([&] { return Fetches() == 1; }, 600));
    Frames(3);
    popup->Close();
    Frames(2);
    EXPECT_FALSE(popup);
    EXPECT_EQ(engine.world().coroutines().Count(), 0u) << "the sequence and its request ended with the popup";
    // The rest is released only after the popup has gone. If anything were still listening, it
    // would now finish the document and write the copy.
    server.ReleasePart();
    Frames(5);
    EXPECT_FALSE(fs::exists(Stored()));
    EXPECT_FALSE(manager->popupOn);
}

// Creating a child folder makes the copy's own path a folder with something in it. isGetData must
// still become true: a failed write is logged but does not count as a failed fetch.
TEST_F(VideoListTest, ACopyThatCannotBeWrittenStillShowsTheList) {
    // A folder stands where the copy belongs: the write fails, the list shows all the same.
    fs::create_directories(Stored() / "blocked");
    Serve(kList);
    engine::Ref<PopupVideoList> popup = OpenList(1);
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->isGetData);
    EXPECT_EQ(popup->textInfo->text(), "<b>1학기</b>\nA\nB\n\n<b>2학기</b>\nC\n");
    EXPECT_TRUE(LogHas("advert list copy"));
    EXPECT_TRUE(fs::is_directory(Stored()));
}

// --- drawn for real -------------------------------------------------------------------

// With fonts and the headless renderer. Pictures go to $QUILLET_SHOTS_DIR when it is set.
class DrawnVideoListTest : public VideoListTest {
protected:
    void ConfigureEngine(engine::EngineOptions& options) override {
        options.needFonts = true;
        options.needRenderer = true;
    }
    // The content root is changed after the base set-up but before a popup opens. When the
    // variable is not set, the root stays as the base left it.
    void SetUp() override {
        VideoListTest::SetUp();
        if (const char* source = std::getenv("QUILLET_SOURCE_DIR"))
            engine::Resources::SetContentRoot(std::string(source) + "/content");
    }
    // Without the variable the picture goes to the fixture's `folder`. The size check catches a
    // file that was created but holds next to nothing.
    void Shot(const std::string& name) {
        const char* folderForShots = std::getenv("QUILLET_SHOTS_DIR");
        const fs::path path = (folderForShots ? fs::path(folderForShots) : folder) / (name + ".png");
        std::string error;
        EXPECT_TRUE(engine.Screenshot(path.string(), &error)) << error;
        EXPECT_GT(fs::file_size(path), 1000u);
    }
};

TEST_F(DrawnVideoListTest, LongListScrollsAndEveryTabStartsAtTheTop) {
    std::string lines;
    // Builds the inside of a JSON array: "줄 0", "줄 1" and so on, with a comma before every entry
    // but the first.
    for (int i = 0; i < 80; ++i) lines += (i ? ", " : "") + std::string("\"줄 ") + std::to_string(i) + "\"";
    Serve(R"({"first": {"semester1": [)" + lines + R"(], "semester2": []}, "second": {"semester1": [], "semester2": []},
              "third": {"semester1": [], "semester2": []}})");
    engine::Ref<PopupVideoList> popup = OpenList(1);
    ASSERT_TRUE(popup);
    engine::GameObject* view = popup->contentRect->parent();
    auto* scroll = view->GetComponent<engine::ScrollRect>();
    ASSERT_NE(scroll, nullptr);
    Frames(2);
    EXPECT_GT(popup->contentRect->rect().size().y, 2 * view->rect().size().y) << "the label grows with its lines";
    // In this ScrollRect 0 is the top and 1 the far end, and scrolling down makes the content's y
    // negative.
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 0.f, 1e-5f) << "shown from its top";
    scroll->setVerticalNormalizedPosition(1.f);  // the far end
    Frames(1);
    EXPECT_LT(popup->contentRect->rect().anchoredPosition.y, 0.f);
    // Pressing the selected tab does nothing, so the test leaves tab 0 and comes back to have its
    // list shown afresh.
    popup->Click_Tap(1);
    popup->Click_Tap(0);
    Frames(2);
    EXPECT_FLOAT_EQ(popup->contentRect->rect().anchoredPosition.y, 0.f);
}

TEST_F(DrawnVideoListTest, GradePopupInBothModesAndTheListScrolled) {
    auto* first = Open<PopupSelectGrade>("Popup/Popup_SelectGrade");
    first->SetFirstPopup();
    Frames(20);
    Shot("grade_first_mode");
    // Choosing a grade starts the reload that destroys this popup, so `first` must not be used
    // after this line.
    first->Click_List(1);
    ASSERT_TRUE(FramesUntil([&] { return !manager->isLoadScene; }, 600));
    // The overlay would otherwise still cover the pictures taken next.
    manager->Loading(false);

    auto* second = Open<PopupSelectGrade>("Popup/Popup_SelectGrade");
    second->SetSecondPopup();
    Frames(20);
    Shot("grade_second_mode");
    second->Close();
    Frames(1);

    std::string lines;
    // Five lines share a unit number: i from 0 to 4 gives 1, and i = 39 gives 39 / 5 + 1 = 8.
    for (int i = 0; i < 40; ++i) lines += (i ? ", " : "") + std::string("\"<b>") + std::to_string(i / 5 + 1) + "단원</b> 실험 " + std::to_string(i) + "\"";
    Serve(R"({"first": {"semester1": [)" + lines + R"(], "semester2": [)" + lines + R"(]},
              "second": {"semester1": ["A"], "semester2": []}, "third": {"semester1": [], "semester2": []}})");
    engine::Ref<PopupVideoList> list = OpenList(1);
    ASSERT_TRUE(list);
    Frames(20);
    Shot("videolist_top");
    list->contentRect->parent()->GetComponent<engine::ScrollRect>()->setVerticalNormalizedPosition(0.4f);
    Frames(2);
    Shot("videolist_scrolled");
    // The third grade is empty, so this last picture shows the two headings alone.
    list->Click_Tap(2);
    Frames(20);
    Shot("videolist_tab3");
}

}  // namespace
}  // namespace quillet::testing
