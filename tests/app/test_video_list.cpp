// The video list's rules in tables (tabs, the first tab, matching, sizes, suffixes), and its
// rows, headers, groups and menu in the real video scene over a small catalogue, with the
// player and the downloader stood in for by hooks that write down what they were asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/App.h"
#include "app/catalogue/list/VideoControl.h"
#include "app/core/AppHooks.h"
#include "app/core/Data.h"
#include "app/popups/Popups.h"
#include "engine/ui/Button.h"
#include "platform/device/Device.h"
#include "tests/core/CoreFixture.h"
#include "tests/support/TestNames.h"

namespace quillet::testing {
namespace {

// --- tables -------------------------------------------------------------------------

struct TabCase {
    // Also becomes the test's name through the lambda at the instantiation, so it must be unique
    // and hold only letters, digits and underscores.
    const char* name;
    // Which tabs are available, and also the expected tabs, since the layout has to pass them
    // through unchanged.
    std::array<bool, 3> grades;
    // The expected separators: the first follows tab one, the second stands between tabs two and
    // three.
    std::array<bool, 2> lines;
};

class TabLayoutTest : public ::testing::TestWithParam<TabCase> {};

TEST_P(TabLayoutTest, SeparatorsStandBetweenShownTabsOnly) {
    const TabLayout layout = LayOutTabs(GetParam().grades);
    EXPECT_EQ(layout.tabs, GetParam().grades);
    EXPECT_EQ(layout.lines, GetParam().lines);
}

// All eight combinations of three tabs. The first separator shows when tab one and at least one
// later tab are shown, and the second only when tabs two and three both are. With tabs one and
// three this gives {true, false}, a single line between them and not two side by side.
INSTANTIATE_TEST_SUITE_P(Grades, TabLayoutTest,
                         ::testing::Values(TabCase{"None", {false, false, false}, {false, false}},
                                           TabCase{"OnlyFirst", {true, false, false}, {false, false}},
                                           TabCase{"OnlySecond", {false, true, false}, {false, false}},
                                           TabCase{"OnlyThird", {false, false, true}, {false, false}},
                                           TabCase{"FirstAndSecond", {true, true, false}, {true, false}},
                                           TabCase{"SecondAndThird", {false, true, true}, {false, true}},
                                           TabCase{"FirstAndThird", {true, false, true}, {true, false}},
                                           TabCase{"All", {true, true, true}, {true, true}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct FirstTabCase {
    const char* name;
    int selectGrade;
    int tapNum;
    std::array<bool, 3> grades;
    // Empty means that no tab is pressed at all, which differs from falling back to the stored
    // one.
    std::optional<int> tab;
};

class FirstTabTest : public ::testing::TestWithParam<FirstTabCase> {};

TEST_P(FirstTabTest, StoredChoiceThenStoredTab) {
    const FirstTabCase& c = GetParam();
    EXPECT_EQ(FirstTab(c.selectGrade, c.tapNum, c.grades), c.tab);
}

// A choice of -1 means none was made, so the stored tab 2 is taken. A choice from 0 to 2 wins if
// its grade is available: 1 with {true, true, false} gives 1, while 1 with {false, false, true}
// falls back to 2. Other values, such as 3 or -2, give no tab even though the stored tab 0 is
// available.
INSTANTIATE_TEST_SUITE_P(
    Settings, FirstTabTest,
    ::testing::Values(FirstTabCase{"NoChoiceTakesTheStoredTab", -1, 2, {false, false, true}, 2},
                      FirstTabCase{"AvailableChoiceWins", 1, 0, {true, true, false}, 1},
                      FirstTabCase{"LockedChoiceTakesTheStoredTab", 1, 2, {false, false, true}, 2},
                      FirstTabCase{"OutOfRangeChoicePressesNothing", 3, 0, {true, true, true}, std::nullopt},
                      FirstTabCase{"NegativeChoicePressesNothing", -2, 0, {true, true, true}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct MatchCase {
    const char* name;
    const char* title;
    const char* search;
    bool kept;
};

class TitleMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(TitleMatchTest, WholeTextAsAnExactSubstring) {
    EXPECT_EQ(TitleMatches(GetParam().title, GetParam().search), GetParam().kept);
}

// Matching is literal: case counts, a leading space counts, and a Hangul syllable is one unit.
// "물속" therefore does not match "무", although that syllable begins with the same letters.
INSTANTIATE_TEST_SUITE_P(
    Titles, TitleMatchTest,
    ::testing::Values(MatchCase{"EmptyKeepsAll", "광물의 특성", "", true},
                      MatchCase{"KoreanInside", "물속에서 가벼워지는 추", "물", true},
                      MatchCase{"KoreanSyllableIsNotItsFirstLetter", "물속", "무", false},
                      MatchCase{"LowerDoesNotMatchUpper", "ALPHA", "a", false},
                      MatchCase{"UpperDoesNotMatchLower", "alpha", "A", false},
                      MatchCase{"SpacesAreNotTrimmed", "판의 경계", " 판", false},
                      MatchCase{"LongerThanTheTitle", "추", "추가", false},
                      MatchCase{"WholeTitle", "맹점 찾기", "맹점 찾기", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A size that parses is shown as it was written. Anything else becomes a lower-case "0mb": a comma
// in place of the point, no digits at all, or 1e999, which is beyond the range of a double.
TEST(VideoListTexts, SizesThatAreNoNumberShowZeroMegabytes) {
    const std::pair<const char*, const char*> cases[] = {
        {"15.8MB", "15.8MB"}, {"7.5MB", "7.5MB"}, {"30MB", "30MB"}, {"12,5MB", "0mb"},
        {"", "0mb"},          {"MB", "0mb"},      {"abc", "0mb"},   {"1e999MB", "0mb"}};
    for (const auto& [size, shown] : cases) EXPECT_EQ(RowSizeText(size), shown) << size;
}

// The label is looked for anywhere in the text, so "x3-2x" still gives "3b". When two labels
// occur, the order of the labels decides and not their position: "2-2 1-1" gives "1a" because 1-1
// is tried first. An unknown label gives an empty suffix, and the header title puts the count in
// brackets even when it is 0.
TEST(VideoListTexts, SuffixFollowsTheLabelOrderAndHeaderTitleCounts) {
    const std::pair<const char*, const char*> cases[] = {
        {"1-1", "1a"}, {"1-2", "1b"}, {"2-1", "2a"}, {"2-2", "2b"}, {"3-1", "3a"},
        {"3-2", "3b"}, {"", ""},      {"4-1", ""},   {"2-2 1-1", "1a"}, {"x3-2x", "3b"}};
    for (const auto& [type, suffix] : cases) EXPECT_EQ(GradeSemesterSuffix(type), suffix) << type;
    EXPECT_EQ(SemesterTitle("1-1", 3), "1-1(3)");
    EXPECT_EQ(SemesterTitle("", 0), "(0)");
}

// --- the screen ---------------------------------------------------------------------

const char* kListCatalogue = R"({
  "one": {"video_data_one": [
            {"id": "a1", "type": "1-1", "title": "ALPHA", "page": "1쪽", "title_sub": "s", "size": "1.5MB", "video_time": "01:00", "url": "u1"},
            {"id": "a2", "type": "1-1", "title": "beta", "page": "2쪽", "title_sub": "s", "size": "12,5MB", "video_time": "02:00", "url": "u2"},
            {"id": "a3", "type": "1-1", "title": "GAMMA", "page": "3쪽", "title_sub": "s", "size": "2MB", "video_time": "03:00", "url": "u3"}],
          "video_data_two": [
            {"id": "a4", "type": "1-2", "title": "delta", "page": "4쪽", "title_sub": "s", "size": "", "video_time": "04:00", "url": "u4"}]},
  "two": {"video_data_one": [{"id": "b1", "type": "2-1", "title": "b"}], "video_data_two": [{"id": "b2", "type": "2-2", "title": "b"}]},
  "three": {"video_data_one": [{"id": "c1", "type": "3-1", "title": "c"}], "video_data_two": [{"id": "c2", "type": "3-2", "title": "c"}]}
})";

// Runs the real video scene over the catalogue above: grade 1 has a1 to a3 in its first semester
// and a4 in its second, while the other grades have one video per semester. Tests store their
// download flags first, then call Open, then drive the control, its rows or its menu. Results are
// read from three places: the widgets, the recorded hook calls and the analytics events.
class VideoListScreenTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        platform::Device::ResetForTests();
        RegisterApp();
        // The catalogue and the settings below must be in place before Open, because the scene
        // builds its rows from them. Only grade 1, index 0, is available unless a test adds
        // another.
        engine::Resources::RegisterText("VideoData", kListCatalogue);
        StandInForThePlayerAndDownloader();
        Data::SetGradeSemester(0, 0, true);
        Data::SetGradeSemester(0, 1, true);
        Data::SetSelectGrade(0);
        Network(platform::NetworkOverride::LocalNetwork);
    }
    // The list reaches the player and the downloader through the app's hooks; these record the
    // calls instead. The scene's own player sets its hooks as it starts, so they are set again
    // once the scene is built.
    void StandInForThePlayerAndDownloader() {
        AppHooks& hooks = AppHooks::Get();
        hooks.playVideo = [this](const VideoData& data) { calls.push_back("play " + data.id); };
        // Reads the member at the time of the call, so a test can change fullScreen while the
        // scene is running.
        hooks.playerIsFullScreen = [this] { return fullScreen; };
        hooks.playerSetPortrait = [this] { calls.push_back("portrait"); };
        hooks.playerBack = [this] { calls.push_back("back"); };
        hooks.downloadVideo = [this](const VideoData& data) { calls.push_back("download " + data.id); };
        hooks.downloadSemester = [this](int semester) { calls.push_back("semester " + std::to_string(semester)); };
        hooks.deleteOfflineFile = [this](const std::string& id) { calls.push_back("delete " + id); };
    }
    void Open() {
        manager = PlayManager::Instance();
        engine.world().LoadNow(Data::scene_video, engine::LoadSceneMode::Single);
        StandInForThePlayerAndDownloader();
        Frames(5);
        control = VideoControl::instance();
        ASSERT_TRUE(control);
        ASSERT_EQ(control->activeOneLists.size(), 3u);
    }
    static void Network(platform::NetworkOverride network) { platform::Device::Instance().SetNetworkOverride(network); }
    // Both indexes count from 0, so Row(0, 1) is a2 and Row(1, 0) is a4. The row is looked up
    // afresh each time, which matters after a change of tab has replaced the rows.
    VideoList* Row(int semester, int index) { return control->RowsOf(semester).at(index).Get(); }
    VideoSubList* Header(int semester) { return control->semesters[semester]->videoSubList.Get(); }
    bool SaveAllShown(int semester) { return Header(semester)->btnDownload->activeSelf(); }
    // Hands over the recorded calls and leaves the list empty, so each check sees only what
    // happened since the previous one.
    std::vector<std::string> TakeCalls() { return std::exchange(calls, {}); }
    // Returns the events logged since the last call and moves the mark forward. Calling it without
    // using the result discards what came before, such as events from opening the scene. It relies
    // on the log only growing, since the mark is an offset into it.
    std::vector<std::string> NewEvents() {
        const std::vector<std::string> all = AppServices::analytics().Events();
        std::vector<std::string> fresh(all.begin() + static_cast<long>(seen), all.end());
        seen = all.size();
        return fresh;
    }
    // The mobile-data question open now, or null.
    PopupWiFi* Question() {
        PopupWiFi* found = nullptr;
        // A closed popup stays in the world until a later frame, so objects already marked for
        // destruction are passed over. If several were open, the last one visited would be
        // returned.
        engine.world().ForEachObject([&](engine::GameObject* object) {
            if (auto* popup = object->GetComponent<PopupWiFi>(); popup && !object->pendingDestroy()) found = popup;
        });
        return found;
    }
    PlayManager* manager = nullptr;
    VideoControl* control = nullptr;
    std::vector<std::string> calls;
    bool fullScreen = false;
    size_t seen = 0;
};

TEST_F(VideoListScreenTest, RowsShowTheirRecordAndStoredStateAndBrokenSizesShowZero) {
    // Stored before the scene opens, because the rows take their state from the data as they are
    // built.
    Data::SetDownload("a1", true);
    Open();
    VideoList* stored = Row(0, 0);
    EXPECT_EQ(stored->gameObject()->name(), "a1");
    EXPECT_EQ(stored->textTitle->text(), "ALPHA");
    EXPECT_EQ(stored->textInfo->text(), "1쪽 s");
    EXPECT_TRUE(stored->isDownLoad);
    EXPECT_TRUE(stored->textTime->gameObject()->activeSelf());
    EXPECT_FALSE(stored->groupDownload->activeSelf());
    VideoList* broken = Row(0, 1);
    EXPECT_FALSE(broken->isDownLoad);
    EXPECT_FALSE(broken->textTime->gameObject()->activeSelf());
    EXPECT_TRUE(broken->groupDownload->activeSelf());
    EXPECT_EQ(broken->textMb->text(), "0mb") << "12,5MB is no number";
    EXPECT_EQ(Row(1, 0)->textMb->text(), "0mb") << "an empty size";
    EXPECT_EQ(Row(0, 2)->textMb->text(), "2MB");
    EXPECT_EQ(Header(0)->textTitle->text(), "1-1(3)");
    EXPECT_EQ(Header(1)->textTitle->text(), "1-2(1)");
}

// The header shows the number of visible rows, not of all rows. "A" is in ALPHA and GAMMA, so the
// title reads "1-1(2)", and delta has no capital, so the second semester disappears. "a" is in
// beta and delta, which gives "1-1(1)" with both semesters shown.
TEST_F(VideoListScreenTest, SearchCountsVisibleRowsCaseSensitivelyAndHidesEmptySemesters) {
    Open();
    control->Click_Search(0.f);
    ASSERT_TRUE(control->inputField->isFocused());
    struct Case {
        const char* search;
        std::vector<bool> first;
        bool secondShown;
        // Null means that the first semester is expected to be hidden, so there is no title to
        // compare.
        const char* firstTitle;
    };
    const Case cases[] = {{"A", {true, false, true}, false, "1-1(2)"},
                          {"a", {false, true, false}, true, "1-1(1)"},
                          {"x", {false, false, false}, false, nullptr},
                          {"", {true, true, true}, true, "1-1(3)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.search);
        // No frame is stepped after this, so the filter has to be applied as the text changes.
        control->inputField->setText(c.search);
        for (size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(Row(0, static_cast<int>(i))->gameObject()->activeSelf(), c.first[i]);
        EXPECT_EQ(control->semesters[1]->gameObject()->activeSelf(), c.secondShown);
        if (c.firstTitle) {
            EXPECT_TRUE(control->semesters[0]->gameObject()->activeSelf());
            EXPECT_EQ(Header(0)->textTitle->text(), c.firstTitle);
        } else {
            EXPECT_FALSE(control->semesters[0]->gameObject()->activeSelf());
        }
    }
}

TEST_F(VideoListScreenTest, TypedKoreanFiltersOnceCommittedAndANewTabIsFilteredToo) {
    // Opens only the first semester of grade 2. After the tab change the list therefore holds one
    // video, b1.
    Data::SetGradeSemester(1, 0, true);
    Open();
    control->Click_Search(0.f);
    // The input method: a syllable being composed is not search text yet.
    engine.TextComposition("ㅂ");
    Frames(1);
    EXPECT_EQ(control->inputField->text(), "");
    EXPECT_TRUE(Row(0, 0)->gameObject()->activeSelf());
    engine.TextComposition("");
    // Only this committed letter reaches the field. It is in beta but not in ALPHA, which
    // separates the first two rows.
    engine.TextInput("e");
    Frames(1);
    EXPECT_EQ(control->inputField->text(), "e");
    EXPECT_FALSE(Row(0, 0)->gameObject()->activeSelf()) << "ALPHA";
    EXPECT_TRUE(Row(0, 1)->gameObject()->activeSelf()) << "beta";
    EXPECT_FALSE(control->textEmpty->gameObject()->activeSelf());
    // Grade 2 under the same search: its one title "b" holds no "e".
    control->Click_Tap(1);
    Frames(5);
    // The rows now belong to grade 2, and the search text is still "e". The new rows must be
    // filtered as they are built, since nobody types again.
    ASSERT_EQ(control->activeOneLists.size(), 1u);
    EXPECT_FALSE(Row(0, 0)->gameObject()->activeSelf());
    EXPECT_FALSE(control->semesters[0]->gameObject()->activeSelf());
    EXPECT_TRUE(control->textEmpty->gameObject()->activeSelf());
    EXPECT_EQ(control->textEmpty->text(), "검색 결과가 없습니다.");
    control->Click_Input_Clear();
    EXPECT_TRUE(Row(0, 0)->gameObject()->activeSelf());
    EXPECT_FALSE(control->textEmpty->gameObject()->activeSelf());
}

TEST_F(VideoListScreenTest, SaveAllShowsWhileSomethingIsMissingAndNoSearchIsOpen) {
    // Leaves a2 and a3 missing from the first semester, while a4 completes the second. The two
    // headers start in opposite states.
    Data::SetDownload("a1", true);
    Data::SetDownload("a4", true);
    Open();
    EXPECT_TRUE(SaveAllShown(0));
    EXPECT_FALSE(SaveAllShown(1)) << "the second semester is stored whole";
    control->Click_Search(0.f);
    EXPECT_FALSE(SaveAllShown(0));
    control->Click_Search_Cancel(0.f);
    EXPECT_TRUE(SaveAllShown(0));
    EXPECT_FALSE(SaveAllShown(1)) << "closing the search brings back only what is missing";
    // The last missing videos arrive, as the downloader refreshes their rows.
    for (const char* id : {"a2", "a3"}) Data::SetDownload(id, true);
    // Both flags are already stored, but only the row of a2 is refreshed here. The button stays
    // because the header goes by the state its rows hold, and the row of a3 still has its old one.
    // The downloader has to refresh a row after storing its flag, or the button would never go.
    Row(0, 1)->SetDownloadList();
    EXPECT_TRUE(SaveAllShown(0)) << "a3 is still missing";
    Row(0, 2)->SetDownloadList();
    EXPECT_FALSE(SaveAllShown(0));
    // With every row stored, the two checks give opposite answers. They are not interchangeable.
    EXPECT_TRUE(control->semesters[0]->CheckDownloadFile());
    EXPECT_FALSE(control->semesters[0]->CheckDownload());
}

TEST_F(VideoListScreenTest, SaveAllAndDownloadFollowTheNetworkAndMobileDataAsksOnce) {
    Open();
    // Drops the events logged while the scene opened, so the exact lists below hold only the
    // presses.
    NewEvents();
    // Wi-Fi: at once.
    Header(1)->Click_AllSave();
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"semester 1"});
    EXPECT_EQ(NewEvents(), std::vector<std::string>{"Videolist_alldown_1b"});
    // No network: the notice and nothing else.
    Network(platform::NetworkOverride::None);
    Header(0)->Click_AllSave();
    Frames(1);
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_TRUE(manager->popupOn);
    // The press is logged although nothing was downloaded, so this event counts requests and not
    // finished downloads.
    EXPECT_EQ(NewEvents(), std::vector<std::string>{"Videolist_alldown_1a"});
    // Mobile data with a popup open: nothing.
    Network(platform::NetworkOverride::CarrierData);
    // The notice from the offline press is still open and holds popupOn. The question is therefore
    // not asked and no download starts.
    Header(0)->Click_AllSave();
    EXPECT_EQ(Question(), nullptr);
    engine.world().ForEachObject([](engine::GameObject* object) {
        if (auto* popup = object->GetComponent<PopupBase>()) popup->Close();
    });
    Frames(2);
    // Has to hold before going on, because a flag left set would suppress the next question in the
    // same way as above.
    ASSERT_FALSE(manager->popupOn);
    // Mobile data: asked first; declining starts nothing, confirming starts exactly one.
    Header(0)->Click_AllSave();
    ASSERT_NE(Question(), nullptr);
    Question()->Close();
    Frames(2);
    EXPECT_TRUE(TakeCalls().empty());
    // Sets the chosen row directly instead of tapping it. The menu's download button acts on
    // whatever this points to, here a2.
    control->selectVideoList = Row(0, 1);
    control->m_VideoMenuList->Click_Download();
    EXPECT_TRUE(manager->popupOn);
    PopupWiFi* question = Question();
    ASSERT_NE(question, nullptr);
    question->btnOK->Click();
    Frames(2);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"download a2"});
    EXPECT_FALSE(manager->popupOn);
    const std::vector<std::string> events = NewEvents();
    // Counted instead of compared as a list, because this stretch also holds the events of the two
    // save-all presses on mobile data. One of each shows that asking first does not log the
    // download twice.
    EXPECT_EQ(std::count(events.begin(), events.end(), "Videolist_down"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "Videolist_down_1a"), 1);
}

TEST_F(VideoListScreenTest, AStoredRowPlaysOfflineAndTheBackKeyStepsOutOfFullScreenThenThePlayer) {
    Data::SetDownload("a3", true);
    Open();
    // The network goes away only after the scene is built. Playing still works because a3 is
    // stored, and the event says "downplay" where a streamed video would say "streaming".
    Network(platform::NetworkOverride::None);
    NewEvents();
    Row(0, 2)->Click_List();
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"play a3"});
    EXPECT_TRUE(control->isVideoPlay);
    EXPECT_FALSE(control->videoListPanel->activeSelf());
    EXPECT_EQ(NewEvents(), (std::vector<std::string>{"Videolist_play", "Videolist_downplay_1a"}));
    EXPECT_FALSE(control->m_VideoMenuList->isOn);

    fullScreen = true;
    engine.BackKey();
    Frames(1);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"portrait"});
    EXPECT_TRUE(control->isVideoPlay) << "full screen ends first, the player stays";
    fullScreen = false;
    engine.BackKey();
    Frames(1);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"back"});
    EXPECT_FALSE(control->isVideoPlay);
    // The player's back action shows the list again through its hook.
    AppHooks::Get().VideoListOnOff(true);
    EXPECT_TRUE(control->videoListPanel->activeSelf());
}

TEST_F(VideoListScreenTest, AReloadedSceneKeepsThePlayersWayBackToTheNewList) {
    Open();
    // A Ref, so that the test can tell when the old list has been destroyed.
    const engine::Ref<VideoControl> first = control;
    // As the playback-failure popup's retry reloads it.
    manager->LoadScene(Data::scene_video, false);
    // Waits for the load to finish, with a limit of 120 frames so that a load that never ends
    // fails the checks below instead of hanging.
    for (int i = 0; i < 120 && manager->isLoadScene; ++i) Frames(1);
    Frames(5);
    ASSERT_FALSE(first) << "the first list went with its scene";
    VideoControl* reloaded = VideoControl::instance();
    ASSERT_TRUE(reloaded);
    // Hides the new list directly and shows it again through the hook. The panel can only return
    // if the hook leads to the new list; one still bound to the destroyed list would leave it
    // hidden.
    reloaded->VideoListOnOff(false);
    AppHooks::Get().VideoListOnOff(true);
    EXPECT_TRUE(reloaded->videoListPanel->activeSelf());
}

TEST_F(VideoListScreenTest, TheMenuPlaysStreamedVideosOnlyWithANetwork) {
    Open();
    NewEvents();
    // a2 is not stored, so the tap opens the menu, where a stored row would start playing at once.
    Row(0, 1)->Click_List();
    VideoMenuList* menu = control->m_VideoMenuList.Get();
    EXPECT_TRUE(menu->isOn);
    EXPECT_TRUE(menu->gameObject()->activeSelf());
    // Lets the opening animation finish before the final position and dimming are compared.
    Frames(30);
    EXPECT_FLOAT_EQ(menu->dim->alpha(), 1.f);
    EXPECT_FLOAT_EQ(menu->menuPanel->rect().anchoredPosition.y, DesignY(VideoMenuList::kShownY));
    Network(platform::NetworkOverride::None);
    menu->Click_Play();
    // Without a network the press is refused and the menu stays open for another try. It also logs
    // nothing: the event list at the end of the test holds a single play.
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_TRUE(menu->isOn);
    Network(platform::NetworkOverride::CarrierData);
    menu->Click_Play();
    Frames(2);
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"play a2"}) << "no mobile-data question here";
    EXPECT_FALSE(menu->isOn);
    EXPECT_FALSE(menu->gameObject()->activeSelf());
    EXPECT_EQ(NewEvents(), (std::vector<std::string>{"Videolist_play", "Videolist_streaming_1a"}));
}

TEST_F(VideoListScreenTest, ReopeningTheMenuWhileItClosesKeepsItOpen) {
    Open();
    Row(0, 1)->Click_List();
    Frames(30);
    VideoMenuList* menu = control->m_VideoMenuList.Get();
    menu->MenuOff(0.1f);
    // Stops partway through the closing animation, so the reopening meets a close that is still
    // running.
    Frames(2);
    menu->MenuOn();
    // Long enough for the interrupted close to have ended too. If reopening did not cancel it, its
    // end would switch the menu off or leave the panel away from its shown position.
    Frames(30);
    EXPECT_TRUE(menu->gameObject()->activeSelf());
    EXPECT_FLOAT_EQ(menu->menuPanel->rect().anchoredPosition.y, DesignY(VideoMenuList::kShownY));
}

TEST_F(VideoListScreenTest, ConfirmedDeletionClearsTheFlagsAndFilesOfTheCheckedRowsOnly) {
    for (const char* id : {"a1", "a3", "a4"}) Data::SetDownload(id, true);
    Open();
    // The first press enters delete mode, where tapping a row checks it instead of playing it. The
    // second press further down deletes the checked rows and leaves the mode.
    control->Click_Delete();
    // Checks the whole semester but takes only stored rows, so a1 and a3 go in. The icon of a2
    // stays faint to show that it cannot be chosen.
    Header(0)->Click_Check();
    EXPECT_EQ(control->deleteLists.size(), 2u) << "a2 is not stored";
    EXPECT_FLOAT_EQ(Row(0, 1)->iconCheck->alpha(), 0.2f);
    EXPECT_FLOAT_EQ(Row(0, 0)->iconCheck->alpha(), 1.f);
    Row(0, 0)->Click_List();  // unchecks a1 again
    // The tap above left a3 alone in the set. Two calls for a1 bring the size to 2 and not 3, so
    // the set must refuse duplicates, or a file would be deleted twice.
    Row(0, 0)->ListCheckOn();
    Row(0, 0)->ListCheckOn();
    EXPECT_EQ(control->deleteLists.size(), 2u) << "a row is in the set once";
    // Takes a1 out once more, so that only a3 is left when the deletion is confirmed.
    Row(0, 0)->Click_List();
    control->Click_Delete();
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"delete a3"});
    EXPECT_TRUE(Data::GetDownload("a1"));
    EXPECT_FALSE(Data::GetDownload("a3"));
    // a4 is stored but belongs to the other semester and was never checked, so its flag must
    // survive.
    EXPECT_TRUE(Data::GetDownload("a4"));
    EXPECT_FALSE(Row(0, 2)->isDownLoad);
    EXPECT_FALSE(control->deleteOn);
    EXPECT_TRUE(control->deleteLists.empty());
    // a2 and a3 are both missing now, so the first semester offers its download again once delete
    // mode is over.
    EXPECT_TRUE(SaveAllShown(0));
}

}  // namespace
}  // namespace quillet::testing
