// The video list screen end to end through the headless app: the grades a user unlocked, the
// tabs, the title search with Korean text, delete mode with select-all, the row menu and the
// back key. Videos count as stored when their flag is in the settings store, as a finished
// download leaves it.
#include <fstream>
#include <map>

#include "Scenario.h"
#include "platform/settings/SettingsStore.h"

namespace quillet::scenario {
namespace {

using nlohmann::json;

// A later start: to the camera, then its list button.
const std::string kToList = "network none\npermissions grant\nwait 5\nwait 2\ntap Click_VideoList\nwait 2\n";

// The shipped catalogue, for what the screen must show.
json Catalogue() {
    // The expected rows are read from the catalogue itself, so adding or reordering videos needs
    // no change in most checks; ids and titles written out in the tests still have to match it. If
    // the file cannot be opened, parse throws on the empty input and the test fails.
    std::ifstream in(SourceDir() / "content" / "VideoData.json");
    return json::parse(in);
}
// These turn the zero-based grade and semester indexes of the dumps and settings into catalogue
// keys: grade 2, semester 0 is "three" and "video_data_one". Page names and events count grades
// from 1, so the same grade is 3 in 3_g3s1_cloud.
const char* kGrades[] = {"one", "two", "three"};
const char* kSemesters[] = {"video_data_one", "video_data_two"};

// The ids keep the order of the records, so comparing them with RowIds checks the order of the
// rows as well as which ones there are.
std::vector<std::string> Ids(const json& records) {
    std::vector<std::string> ids;
    for (const auto& record : records) ids.push_back(record["id"]);
    return ids;
}

// at() throws on a missing key, while [] on a const json object has undefined behaviour for one.
// The result refers into the dump and is valid only as long as the dump is.
const json& List(const json& dump) { return dump.at("videolist"); }
const json& Group(const json& dump, int semester) { return List(dump).at("semesters").at(semester); }

// With shownOnly the result is what the user sees, for instance after a search. Without it the
// hidden rows are included, which is how a test can tell that the rows of another tab were removed
// and not just hidden.
std::vector<std::string> RowIds(const json& dump, int semester, bool shownOnly) {
    std::vector<std::string> ids;
    for (const auto& row : Group(dump, semester).at("rows"))
        if (!shownOnly || row["shown"].get<bool>()) ids.push_back(row["id"]);
    return ids;
}

// Looks through both semesters, as ids are not repeated between them in these tests. For an
// unknown id it records a failure and returns a null value, kept static so that the reference
// stays valid; reading a member of that null then throws and ends the test.
const json& Row(const json& dump, const std::string& id) {
    for (int semester = 0; semester < 2; ++semester)
        for (const auto& row : Group(dump, semester).at("rows"))
            if (row["id"] == id) return row;
    static const json none;
    ADD_FAILURE() << "no row " << id;
    return none;
}

// A log line exactly as written.
bool HasLine(const json& dump, const std::string& line) {
    // The whole line has to be equal, so "Data" is not found inside a longer line.
    for (const auto& written : dump.at("log"))
        if (written == line) return true;
    return false;
}

// Counts exact names, so Videolist_down_1a does not count as Videolist_down. The events of a run
// add up from dump to dump: an event sent once before each of two dumps counts 1 in the first and
// 2 in the second. The cast matches the unsigned literals the counts are compared with.
size_t Count(const std::vector<std::string>& events, const std::string& name) {
    return static_cast<size_t>(std::count(events.begin(), events.end(), name));
}

// Sets the stage by writing settings instead of by playing through recognitions and downloads. No
// test here attaches a content server, so a video counts as stored through its flag.
class VideoListScenarioTest : public ::testing::Test {
protected:
    // An app whose first visit is behind it (grade index `grade` chosen), with these settings.
    void Prepare(AppRun& app, int grade, const std::map<std::string, long long>& settings) {
        // The first visit has to come first: it gets the one-time steps out of the way and leaves
        // the data folder with its settings. The values are written after that run has ended, so
        // the app reads them at its next start.
        RunResult first = app.Run(FirstVisit(grade));
        ASSERT_EQ(first.exitCode, 0) << first.stderrText;
        std::string error;
        auto store = platform::SettingsStore::Open((app.dataDir() / "settings.db").string(), &error);
        ASSERT_TRUE(store) << error;
        // The keys are the app's own: gradeXsemesterY, counted from 0, unlocks a semester,
        // SelectGrade and TapNum choose the tab, and a video's id set to 1 marks it as stored. A
        // value given here replaces the one the first visit left.
        for (const auto& [key, value] : settings) ASSERT_TRUE(store->SetInt(key, value));
    }
};

TEST_F(VideoListScenarioTest, ARecognisedPageUnlocksItsGradeAndTheListShowsThatGradeOnly) {
    AppRun app("unlock");
    // The page is seen for two frames and then nothing is, so going back from the list stays in
    // the camera until the list button is tapped. The second dump therefore shows the list opened
    // by hand, the first the list opened by the page.
    RunResult run = app.Run(FirstVisit(2) + R"(
recognize 3_g3s1_cloud
frames 2
recognize none
wait 3
dump
back
wait 3
tap Click_VideoList
wait 2
dump
)");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 2u);
    const json catalogue = Catalogue();
    for (const json& dump : run.dumps) {
        EXPECT_EQ(dump["scene"], "3_Video");
        EXPECT_EQ(List(dump)["tabs"], json::array({false, false, true}));
        // Separators stand only between visible tabs, so a single tab has none.
        EXPECT_EQ(List(dump)["lines"], json::array({false, false}));
        EXPECT_EQ(List(dump)["tab"], 2);
        for (int semester = 0; semester < 2; ++semester) {
            const json& records = catalogue["three"][kSemesters[semester]];
            EXPECT_EQ(RowIds(dump, semester, true), Ids(records)) << "in catalogue order";
            EXPECT_TRUE(Group(dump, semester)["shown"]);
            // A title is the semester's type from the catalogue with the number of rows shown in
            // brackets, such as 1-1(1) for one row.
            EXPECT_EQ(Group(dump, semester)["title"],
                      records[0]["type"].get<std::string>() + "(" + std::to_string(records.size()) + ")");
            EXPECT_TRUE(Group(dump, semester)["saveAll"]) << "nothing stored yet";
            for (const auto& row : Group(dump, semester)["rows"]) EXPECT_TRUE(row["thumbnail"]) << row["id"];
        }
    }
    const json& arrived = run.dumps[0];
    EXPECT_FALSE(arrived["direct"]["isDirectPlay"]) << "the list took the request";
    EXPECT_FALSE(List(arrived)["isVideoPlay"]) << "offline and not stored: nothing plays";
    EXPECT_TRUE(List(arrived)["panel"]);
    const auto events = Events(arrived);
    // The page's event carries its full name with the grade in front, and the list's event the
    // grade counted from 1, so tab 2 is logged as Videolist_set_3.
    EXPECT_EQ(Count(events, "Mk_3_g3s1_cloud"), 1u);
    EXPECT_EQ(Count(events, "Videolist_set_3"), 1u);
    EXPECT_EQ(Count(events, "Videolist_cam"), 0u);
    // The row shows its size while it is not stored.
    EXPECT_EQ(TextOf(arrived, "textMb"), catalogue["three"]["video_data_one"][0]["size"]);
    const auto later = Events(run.dumps[1]);
    EXPECT_EQ(Count(later, "Videolist_cam"), 1u) << "the back key went to the camera";
    // One from the first opening and one from this one, as the events add up over the run.
    EXPECT_EQ(Count(later, "Videolist_set_3"), 2u);
    EXPECT_FALSE(run.dumps[1]["settings"].contains("grade0semester0"));
    EXPECT_FALSE(HasText(run.dumps[1], "textEmpty"));
}

TEST_F(VideoListScenarioTest, WithNoGradeUnlockedTheListIsEmptyAndSaysHowToFillIt) {
    // The camera offers no list button then; the scene is opened by itself.
    AppRun app("empty");
    // No settings are added: the first visit chose a grade, but choosing does not unlock it, so no
    // tab appears.
    Prepare(app, 0, {});
    RunResult run = app.Run("network none\nwait 1\ndump\n", {"--scene", "3_Video"});
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 1u);
    const json& dump = run.dumps[0];
    EXPECT_EQ(List(dump)["tabs"], json::array({false, false, false}));
    EXPECT_FALSE(Group(dump, 0)["shown"]);
    EXPECT_FALSE(Group(dump, 1)["shown"]);
    EXPECT_EQ(TextOf(dump, "textEmpty"), "교과서의 실험 페이지를 인식하면\n그 학년의 영상이 여기에 나옵니다.");
    EXPECT_FALSE(List(dump)["deleteButton"]["enabled"]);
}

TEST_F(VideoListScenarioTest, TabsShowTheUnlockedGradesAndATapRebuildsTheList) {
    AppRun app("tabs");
    // Grades 1 and 3 unlocked, grade 2 not; the stored choice is grade 2, so TapNum decides.
    Prepare(app, 1, {{"grade0semester0", 1}, {"grade2semester0", 1}, {"grade2semester1", 1}, {"TapNum", 2}});
    // The number after Click_Tap is the grade's index and not the position among the visible tabs;
    // with grade 2 hidden, the tab of grade 3 is still number 2.
    RunResult run = app.Run(kToList + R"(
dump
tap Click_Tap 0
wait 0.5
dump
tap Click_Tap 0
wait 0.5
dump
)");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 3u);
    const json catalogue = Catalogue();
    const json& start = run.dumps[0];
    EXPECT_EQ(List(start)["tabs"], json::array({true, false, true}));
    EXPECT_EQ(List(start)["lines"], json::array({true, false})) << "one separator between tabs 1 and 3";
    EXPECT_EQ(List(start)["tab"], 2) << "SelectGrade 1 has no semester: the stored tab is shown";
    EXPECT_EQ(RowIds(start, 0, true), Ids(catalogue["three"]["video_data_one"]));
    EXPECT_EQ(Count(Events(start), "Videolist_set_3"), 1u);

    const json& first = run.dumps[1];
    EXPECT_EQ(List(first)["tab"], 0);
    // The tap is stored as well, which makes this tab the one a later start falls back on.
    EXPECT_EQ(first["settings"]["TapNum"], 0);
    // Hidden rows are counted here too, so rows of grade 3 that were only hidden would fail the
    // check.
    EXPECT_EQ(RowIds(first, 0, false), Ids(catalogue["one"]["video_data_one"])) << "the old rows are gone";
    EXPECT_TRUE(Group(first, 0)["shown"]);
    EXPECT_EQ(Group(first, 0)["title"], "1-1(" + std::to_string(catalogue["one"]["video_data_one"].size()) + ")");
    EXPECT_FALSE(Group(first, 1)["shown"]) << "grade 1's second semester is not unlocked";
    EXPECT_TRUE(RowIds(first, 1, false).empty());
    EXPECT_EQ(Count(Events(first), "Videolist_set_1"), 1u);

    const json& again = run.dumps[2];
    EXPECT_EQ(Count(Events(again), "Videolist_set_1"), 2u) << "the tab shown, pressed again, is logged again";
    // The whole semesters part is compared, so a changed row, title, checkbox or button would show
    // as a difference.
    EXPECT_EQ(List(again)["semesters"], List(first)["semesters"]) << "and changes nothing else";
}

TEST_F(VideoListScenarioTest, EveryGradeListsItsCatalogueInOrderEachRowWithItsOwnThumbnail) {
    AppRun app("all");
    std::map<std::string, long long> unlocked{{"SelectGrade", 0}};
    for (int grade = 0; grade < 3; ++grade)
        for (int semester = 0; semester < 2; ++semester)
            unlocked["grade" + std::to_string(grade) + "semester" + std::to_string(semester)] = 1;
    Prepare(app, 0, unlocked);
    // The first dump needs no tap, since SelectGrade 0 opens the first tab. After that one tap
    // comes before each dump, so the number of a dump is also its grade index, which the loop
    // below relies on.
    RunResult run = app.Run(kToList + "dump\ntap Click_Tap 1\nwait 0.5\ndump\ntap Click_Tap 2\nwait 0.5\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 3u);
    const json catalogue = Catalogue();
    for (int grade = 0; grade < 3; ++grade) {
        const json& dump = run.dumps[grade];
        EXPECT_EQ(List(dump)["tabs"], json::array({true, true, true}));
        EXPECT_EQ(List(dump)["lines"], json::array({true, true}));
        EXPECT_EQ(List(dump)["tab"], grade);
        for (int semester = 0; semester < 2; ++semester) {
            // The order is checked with the hidden rows included, so every catalogue record must
            // have its row and no row may be left over.
            EXPECT_EQ(RowIds(dump, semester, false), Ids(catalogue[kGrades[grade]][kSemesters[semester]]));
            for (const auto& row : Group(dump, semester)["rows"]) EXPECT_TRUE(row["thumbnail"]) << row["id"];
        }
    }
}

TEST_F(VideoListScenarioTest, SearchWithKoreanTextKeepsTheMatchingRowsAndCountsThem) {
    AppRun app("search");
    Prepare(app, 0, {{"grade0semester0", 1}, {"grade0semester1", 1}, {"SelectGrade", 0}});
    const std::string shot = (app.folder() / "search.png").string();
    // Each type line replaces the text in the search field instead of adding to it. The five dumps
    // follow 물, 광물, a, the clear button and the cancel button.
    RunResult run = app.Run(kToList + "tap Click_Search\nwait 0.5\ntype 물\nwait 0.2\ndump\nscreenshot " + shot + R"(
type 광물
dump
type a
dump
tap Click_Input_Clear
dump
tap Click_Search_Cancel
wait 0.5
dump
)");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 5u);
    const json catalogue = Catalogue();
    // What the rule says for "물": the titles that hold it, per semester.
    std::vector<std::string> expected[2];
    // The expected rows are worked out with a plain search for the bytes. In UTF-8 a whole
    // character can match only at a character boundary, so this cannot hit the middle of another
    // syllable.
    for (int semester = 0; semester < 2; ++semester)
        for (const auto& record : catalogue["one"][kSemesters[semester]])
            if (record["title"].get<std::string>().find("물") != std::string::npos) expected[semester].push_back(record["id"]);
    // Without at least one match in the first semester the comparison below could pass with an
    // empty list. The second semester may have none, and the loop handles both cases.
    ASSERT_FALSE(expected[0].empty());

    const json& water = run.dumps[0];
    EXPECT_TRUE(List(water)["isSearch"]);
    EXPECT_EQ(List(water)["search"], "물");
    EXPECT_EQ(Count(Events(water), "Videolist_search"), 1u);
    for (int semester = 0; semester < 2; ++semester) {
        EXPECT_EQ(RowIds(water, semester, true), expected[semester]) << semester;
        EXPECT_FALSE(Group(water, semester)["saveAll"]) << "no save-all while searching";
        // The number in the title is that of the matches, but the type comes from the semester's
        // first record whether that one matches or not. With no match the whole group is hidden
        // instead of showing a count of 0.
        if (!expected[semester].empty())
            EXPECT_EQ(Group(water, semester)["title"],
                      catalogue["one"][kSemesters[semester]][0]["type"].get<std::string>() + "(" +
                          std::to_string(expected[semester].size()) + ")");
        else
            EXPECT_FALSE(Group(water, semester)["shown"]);
    }
    EXPECT_EQ(TextOf(water, "inputText"), "물");

    const json& minerals = run.dumps[1];
    EXPECT_EQ(RowIds(minerals, 0, true), std::vector<std::string>{"g1s1_minerals"});
    EXPECT_EQ(Group(minerals, 0)["title"], "1-1(1)");
    EXPECT_FALSE(Group(minerals, 1)["shown"]) << "a semester with no row left is hidden";

    const json& latin = run.dumps[2];
    EXPECT_EQ(TextOf(latin, "textEmpty"), "검색 결과가 없습니다.");
    // The message belongs to a search without results only, so the earlier search that found rows
    // must not show it.
    EXPECT_FALSE(HasText(water, "textEmpty"));
    EXPECT_FALSE(Group(latin, 0)["shown"]);
    EXPECT_FALSE(Group(latin, 1)["shown"]);

    // Clearing the text and closing the bar both bring back the full list; the lines after the
    // loop check where they differ, in the bar itself and in the save-all button.
    for (const json* cleared : {&run.dumps[3], &run.dumps[4]}) {
        for (int semester = 0; semester < 2; ++semester) {
            EXPECT_EQ(RowIds(*cleared, semester, true), Ids(catalogue["one"][kSemesters[semester]]));
            EXPECT_TRUE(Group(*cleared, semester)["shown"]);
        }
        EXPECT_EQ(List(*cleared)["search"], "");
    }
    EXPECT_TRUE(List(run.dumps[3])["isSearch"]) << "clearing keeps the bar open";
    EXPECT_FALSE(List(run.dumps[4])["isSearch"]);
    EXPECT_TRUE(Group(run.dumps[4], 0)["saveAll"]) << "the bar closed: save-all is back";
    EXPECT_TRUE(std::filesystem::file_size(shot) > 0);
}

TEST_F(VideoListScenarioTest, DeleteModeChecksOnlyStoredRowsAndDeletesOnlyTheCheckedOnes) {
    AppRun app("delete");
    // Two videos of the first semester are stored, enough to tell deleting the checked one from
    // deleting everything. Grade 3 is unlocked only to have another tab to leave to during delete
    // mode.
    Prepare(app, 0, {{"grade0semester0", 1}, {"grade0semester1", 1}, {"SelectGrade", 0},
                     {"grade2semester0", 1}, {"g1s1_minerals", 1}, {"g1s1_rocks", 1}});
    // Click_Delete has two meanings: outside delete mode it starts the mode, inside it deletes the
    // checked rows and ends it. Tapping a row by its id in the mode switches its check, and
    // Click_Check 0 is the select-all box of the first semester.
    RunResult run = app.Run(kToList + R"(
dump
tap Click_Delete
dump
tap g1s1_plates
tap g1s1_minerals
dump
tap Click_Check 0
dump
tap Click_Check 0
dump
tap Click_Delete
dump
tap Click_Delete
tap g1s1_rocks
tap Click_Delete
dump
tap Click_Delete
tap g1s1_minerals
tap Click_Tap 0
dump
tap Click_Tap 2
wait 0.5
dump
tap Click_Tap 0
wait 0.5
tap Click_Delete
tap Click_Check 0
tap Click_Delete
dump
)");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 10u);
    const json& start = run.dumps[0];
    EXPECT_TRUE(List(start)["deleteButton"]["enabled"]);
    EXPECT_EQ(List(start)["deleteButton"]["caption"], "  삭제  ");
    EXPECT_TRUE(Row(start, "g1s1_minerals")["downloaded"]);
    EXPECT_FALSE(Row(start, "g1s1_plates")["downloaded"]);
    EXPECT_FALSE(HasText(start, "btnCancel"));

    const json& on = run.dumps[1];
    EXPECT_TRUE(List(on)["deleteOn"]);
    EXPECT_EQ(List(on)["deleteButton"]["caption"], "선택 삭제");
    EXPECT_TRUE(HasText(on, "btnCancel"));
    for (int semester = 0; semester < 2; ++semester) {
        EXPECT_TRUE(Group(on, semester)["selectAllBox"]);
        EXPECT_FALSE(Group(on, semester)["saveAll"]);
        for (const auto& row : Group(on, semester)["rows"]) EXPECT_TRUE(row["checkBox"]) << row["id"];
    }

    const json& one = run.dumps[2];
    EXPECT_FALSE(Row(one, "g1s1_plates")["checked"]) << "a row that is not stored ignores the tap";
    EXPECT_TRUE(Row(one, "g1s1_minerals")["checked"]);
    EXPECT_EQ(List(one)["deleteLists"], json::array({"g1s1_minerals"}));
    EXPECT_EQ(Count(Events(one), "Videolist_play"), 0u) << "no play in delete mode";

    const json& all = run.dumps[3];
    EXPECT_TRUE(Group(all, 0)["selectAll"]);
    // g1s1_minerals was already checked by hand when select-all was pressed, so adding every
    // stored row blindly would have listed it twice.
    EXPECT_EQ(List(all)["deleteLists"], json::array({"g1s1_minerals", "g1s1_rocks"})) << "each stored row once";
    EXPECT_FALSE(Row(all, "g1s1_plates")["checked"]);
    EXPECT_TRUE(List(all)["semesters"][1]["rows"][0]["checkBox"]) << "the other semester is untouched";

    const json& none = run.dumps[4];
    EXPECT_FALSE(Row(none, "g1s1_minerals")["checked"]) << "select-all off unchecks the row checked before it";
    EXPECT_EQ(List(none)["deleteLists"], json::array());

    const json& confirmedEmpty = run.dumps[5];
    EXPECT_EQ(Count(Events(confirmedEmpty), "Videolist_delete"), 1u);
    EXPECT_FALSE(List(confirmedEmpty)["deleteOn"]);
    // Confirming with an empty list still ends the mode and is logged as a delete, but the flags
    // keep their value.
    EXPECT_EQ(confirmedEmpty["settings"]["g1s1_minerals"], 1) << "nothing was checked: nothing deleted";
    EXPECT_EQ(confirmedEmpty["settings"]["g1s1_rocks"], 1);
    EXPECT_FALSE(Row(confirmedEmpty, "g1s1_minerals")["checkBox"]);

    const json& deleted = run.dumps[6];
    // Deleting sets the flag to 0 and leaves the key in the store, so the check is for the value
    // and not for a missing key.
    EXPECT_EQ(deleted["settings"]["g1s1_rocks"], 0);
    EXPECT_EQ(deleted["settings"]["g1s1_minerals"], 1);
    EXPECT_FALSE(Row(deleted, "g1s1_rocks")["downloaded"]);
    EXPECT_TRUE(Row(deleted, "g1s1_minerals")["downloaded"]);
    EXPECT_TRUE(List(deleted)["deleteButton"]["enabled"]) << "one stored video is left";
    // One for the confirmation with nothing checked and one for this deletion.
    EXPECT_EQ(Count(Events(deleted), "Videolist_delete"), 2u);

    const json& sameTab = run.dumps[7];
    EXPECT_TRUE(List(sameTab)["deleteOn"]) << "the tab shown, pressed again, changes nothing";
    EXPECT_EQ(List(sameTab)["deleteLists"], json::array({"g1s1_minerals"}));

    const json& tabbed = run.dumps[8];
    EXPECT_EQ(List(tabbed)["tab"], 2);
    EXPECT_FALSE(List(tabbed)["deleteOn"]) << "another tab ends delete mode";
    // Leaving the tab drops the selection without carrying it out: g1s1_minerals was checked, and
    // its flag below is still 1.
    EXPECT_EQ(List(tabbed)["deleteLists"], json::array());
    EXPECT_EQ(List(tabbed)["deleteButton"]["caption"], "  삭제  ");
    EXPECT_FALSE(List(tabbed)["deleteButton"]["enabled"]) << "nothing of grade 3 is stored";
    EXPECT_FALSE(Group(tabbed, 1)["shown"]);
    EXPECT_EQ(tabbed["settings"]["g1s1_minerals"], 1);

    // Back on the first tab, select-all finds only g1s1_minerals, because g1s1_rocks was deleted
    // before; after this the delete button has nothing left to work on.
    const json& last = run.dumps[9];
    EXPECT_EQ(last["settings"]["g1s1_minerals"], 0);
    EXPECT_FALSE(List(last)["deleteButton"]["enabled"]) << "nothing stored any more";
    EXPECT_TRUE(Group(last, 0)["saveAll"]);
}

TEST_F(VideoListScenarioTest, RowMenuNetworkRulesAndTheBackKeysSteps) {
    AppRun app("menu");
    Prepare(app, 0, {{"grade0semester0", 1}, {"grade0semester1", 1}, {"SelectGrade", 0}, {"g1s1_rocks", 1}});
    // The stored copy behind the flag, as the downloader keeps it: the player plays it.
    std::filesystem::create_directories(app.dataDir() / "Video");
    {
        // The served file is copied byte for byte behind the four bytes QLT1, with both streams in
        // binary mode so that nothing is converted. The block closes them, which puts the whole
        // copy on disk before the app starts.
        std::ifstream served(Layout::BuildTree().videos / "g1s1_rocks.mp4", std::ios::binary);
        ASSERT_TRUE(served);
        std::ofstream stored(app.dataDir() / "Video" / "g1s1_rocks.mp4", std::ios::binary);
        stored << "QLT1" << served.rdbuf();
    }
    // The network changes during the run, from none to mobile data to wifi, so one app goes
    // through all the rules. The back key is pressed with a different thing on top each time: the
    // notice, the menu, the player and at last the bare list.
    RunResult run = app.Run(kToList + R"(
tap g1s1_minerals
wait 0.5
dump
tap Click_Play
tap Close
wait 0.5
tap Click_Download
wait 0.5
dump
back
wait 0.5
network data
tap Click_Download
wait 0.5
dump
tap Close
wait 0.5
back
wait 0.5
dump
network wifi
tap g1s1_rocks
wait 0.5
dump
back
wait 0.5
dump
back
wait 2
dump
)");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 7u);
    const json& menu = run.dumps[0];
    EXPECT_TRUE(List(menu)["menu"]);
    EXPECT_EQ(Count(Events(menu), "Videolist_play"), 1u);
    EXPECT_FALSE(List(menu)["isVideoPlay"]) << "a video that is not stored asks first";
    EXPECT_TRUE(HasText(menu, "btnMenuPlayText"));

    const json& offline = run.dumps[1];
    // Play had opened a notice as well, which the script closed, so the one seen here comes from
    // the download.
    EXPECT_TRUE(HasPopup(offline, "Popup/Popup_Network")) << "download without network";
    EXPECT_TRUE(HasLine(offline, "NoInternet"));
    EXPECT_EQ(Count(Events(offline), "Videolist_down"), 1u);
    // The ending gives the grade and the semester, with a for the first and b for the second:
    // g1s1_minerals gives 1a, and g2s2_density in the next test gives 2b.
    EXPECT_EQ(Count(Events(offline), "Videolist_down_1a"), 1u);
    EXPECT_FALSE(List(offline)["isVideoPlay"]) << "play without network played nothing";
    EXPECT_TRUE(List(offline)["menu"]) << "the menu stays open";

    const json& data = run.dumps[2];
    EXPECT_FALSE(HasPopup(data, "Popup/Popup_Network")) << "the back key closed the notice";
    EXPECT_EQ(data["scene"], "3_Video") << "and only the notice";
    EXPECT_TRUE(List(data)["menu"]) << "the menu under it stayed open";
    EXPECT_TRUE(HasPopup(data, "Popup/Popup_WiFi")) << "mobile data asks first";
    EXPECT_TRUE(HasLine(data, "Data"));

    // The script closed the mobile data question with its own button first, so this press of the
    // back key meets the menu.
    const json& closed = run.dumps[3];
    EXPECT_FALSE(List(closed)["menu"]) << "the back key closes the menu first";
    EXPECT_EQ(closed["scene"], "3_Video");

    const json& playing = run.dumps[4];
    EXPECT_TRUE(List(playing)["isVideoPlay"]) << "a stored video plays at once";
    // The list panel gives way to the player when a row is tapped, unlike in a direct play from
    // the camera, which the next test checks.
    EXPECT_FALSE(List(playing)["panel"]);
    EXPECT_FALSE(List(playing)["menu"]);
    EXPECT_EQ(Count(Events(playing), "Videolist_downplay_1a"), 1u);

    EXPECT_FALSE(List(run.dumps[5])["isVideoPlay"]) << "the back key leaves the player";
    EXPECT_EQ(run.dumps[5]["scene"], "3_Video");
    EXPECT_EQ(run.dumps[6]["scene"], "2_Camera") << "then goes to the camera";
    EXPECT_EQ(Count(Events(run.dumps[6]), "Videolist_cam"), 1u);
}

TEST_F(VideoListScenarioTest, AStoredVideosDirectPlayOfflinePlaysItAndLogsItsSemester) {
    AppRun app("direct");
    // Only the video's flag is set, with no gradeXsemesterY key and no file written by the test;
    // the recognised page has to lead to the player from there.
    Prepare(app, 1, {{"g2s2_density", 1}});
    // The seven seconds cover the same two waits as kToList, but the run stays in the camera,
    // where the page is then recognised.
    RunResult run = app.Run("network none\npermissions grant\nwait 7\nrecognize 2_g2s2_density\nframes 2\n"
                            "recognize none\nwait 3\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 1u);
    const json& dump = run.dumps[0];
    EXPECT_EQ(dump["scene"], "3_Video");
    EXPECT_TRUE(List(dump)["isVideoPlay"]);
    EXPECT_TRUE(List(dump)["panel"]) << "a direct play leaves the list panel as it was";
    EXPECT_EQ(Count(Events(dump), "Videolist_downplay_2b"), 1u);
    EXPECT_EQ(Count(Events(dump), "Mk_2_g2s2_density"), 1u);
    EXPECT_TRUE(HasLine(dump, "d2-2"));
}

}  // namespace
}  // namespace quillet::scenario
