// The camera scene with pages recognised by the recognition service, through the headless app:
// the scripted tracker answering as the service would (direct pages by network kind, the
// cloud two-choice titles, one page a frame, the guide icon under an open popup, credentials
// of the wrong form); the real cloud client against a small fake service on the loopback (a
// service that fails in every way nothing opens from); and the real client against the real
// recognition service, shown generated camera views of the printed pages.
#include <fstream>
#include <regex>

#include "CameraViews.h"
#include "Scenario.h"
#include "tests/http/LoopbackServer.h"

namespace quillet::scenario {
namespace {

using nlohmann::json;

// Both credentials have the form the client accepts, 32 lowercase hexadecimal characters. They
// differ from each other, so a search for the key in a request or a log cannot be satisfied by the
// id, which is sent openly.
const std::string kId = "0123456789abcdef0123456789abcdef";
const std::string kKey = "fedcba9876543210fedcba9876543210";

// Later visits start with the network off, so a script that needs a connection must switch it on
// itself. The waits here and in kLaterVisit add up to 6 s, during which a configured service can
// already be queried, before the script's own first line runs.
const std::string kToCamera = "network none\npermissions grant\nwait 5\n";
// The first visit's guide to its end, then the first grade.
const std::string kFirstVisit = FirstVisit(0);
const std::string kLaterVisit = kToCamera + "wait 1\n";

// Counts entries equal to the whole line, not those that merely contain it. The exact per-frame
// counts below depend on this, because a short word such as "Data" could also occur inside a
// longer message. LogHas is the substring search.
size_t CountLog(const json& dump, const std::string& line) {
    size_t count = 0;
    for (const auto& entry : dump["log"])
        if (entry == line) ++count;
    return count;
}

// The entries are read as strings, so an entry of another type would throw here, whereas CountLog
// would just find it unequal.
bool LogHas(const json& dump, const std::string& fragment) {
    for (const auto& entry : dump["log"])
        if (entry.get<std::string>().find(fragment) != std::string::npos) return true;
    return false;
}

// The grade flags that are set, as grade indices with both semesters.
std::vector<int> Unlocked(const json& dump) {
    std::vector<int> grades;
    // A missing flag reads as 0, and a grade is listed when both of its semesters are 1. With
    // grade1semester0 at 1 and grade1semester1 at 0 the result leaves out index 1, exactly as if
    // the grade were fully locked.
    for (int grade = 0; grade < 3; ++grade) {
        const std::string one = "grade" + std::to_string(grade) + "semester0";
        const std::string two = "grade" + std::to_string(grade) + "semester1";
        if (dump["settings"].value(one, 0) == 1 && dump["settings"].value(two, 0) == 1) grades.push_back(grade);
    }
    return grades;
}

// A user of cloud recognition (the credentials, no service yet) on the first visit: the guide
// to its end, then the first grade.
void FirstCloudVisit(AppRun& app) {
    app.SetConfig("recognition", "cloud");
    app.SetConfig("cloud_secret_id", kId);
    app.SetConfig("cloud_secret_key", kKey);
    // The settings made above also hold for the later runs of the same AppRun, which is why tests
    // call SetConfig again just for what they change. The fatal checks below leave this function
    // alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    RunResult first = app.Run(kFirstVisit + "dump\n");
    ASSERT_EQ(first.exitCode, 0) << first.stderrText;
    ASSERT_EQ(first.dumps.back()["scene"], "2_Camera");
    // Choosing a grade does not unlock it. The empty list that follows is the baseline for the
    // later tests: whatever Unlocked returns there was set by a recognised page, not by the guide.
    ASSERT_EQ(first.dumps.back()["settings"]["SelectGrade"], 0);
    ASSERT_EQ(Unlocked(first.dumps.back()), std::vector<int>{}) << "no page seen yet";
}

class CloudScenarioTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(FirstCloudVisit(app)); }
    RunResult Later(const std::string& script) {
        RunResult run = app.Run(kLaterVisit + script);
        // A fatal assertion needs a function returning void, so a bad exit code is recorded here
        // and the run is still handed back. Tests therefore check the number of dumps before they
        // index into them.
        EXPECT_EQ(run.exitCode, 0);
        return run;
    }
    AppRun app{"cloud"};
};

TEST_F(CloudScenarioTest, TheSceneHoldsTheCloudListenerWithOnePagePerCloudName) {
    RunResult run = Later("dump\n");
    ASSERT_EQ(run.dumps.size(), 1u);
    const json& tracking = run.dumps[0]["tracking"];
    EXPECT_EQ(tracking["kind"], "cloud");
    EXPECT_EQ(tracking["state"], "running");
    EXPECT_TRUE(tracking["targets"].empty()) << "no tracker data is loaded";
    const json& registered = tracking["registered"];
    // A sample across the three grade prefixes, the guide icon and an advert, not the whole list.
    // The check is non-fatal, so one run reports all the names that are absent.
    for (const char* name : {"1a_snack_dolls", "2a_g2s1_flame", "2b_temp_gas", "3b_g3s2_mendel", "icon_quillet", "ad_1"})
        EXPECT_NE(std::find(registered.begin(), registered.end(), name), registered.end()) << name;
    EXPECT_FALSE(tracking.contains("requests")) << "the script, not the service, answers here";
}

// The grade appears in two forms: directGrade is the digit that starts the page name, as text,
// while unlocked holds indices from 0. For "3b_g3s2_mendel" the request carries name "g3s2_mendel"
// and grade "3", and the unlocked index is 2. The name field becomes part of the test's name, so
// it must be unique and free of spaces or punctuation.
struct DirectCase {
    const char* name;
    const char* page;
    const char* directName;
    const char* directGrade;
    std::vector<int> unlocked;
};

class CloudDirectTest : public CloudScenarioTest, public ::testing::WithParamInterface<DirectCase> {};

TEST_P(CloudDirectTest, ADirectPageOnWiFiLoadsTheVideoSceneWithItsRequest) {
    const DirectCase& c = GetParam();
    // The first dump comes two frames after the page appears, to catch the request before the
    // video scene has taken it over. The page then leaves the view, and the wait gives the scene
    // time to load.
    RunResult run = Later(std::string("network wifi\nrecognize ") + c.page + "\nframes 2\ndump\nrecognize none\nwait 3\ndump\n");
    ASSERT_EQ(run.dumps.size(), 2u);
    const json& seen = run.dumps[0];
    // The whole object is compared, so an extra or missing field fails too. The parentheses around
    // json are required: the preprocessor does not treat braces as grouping and would split the
    // macro's arguments at the commas.
    EXPECT_EQ(seen["direct"], (json{{"isDirectPlay", true}, {"directName", c.directName},
                                     {"directGrade", c.directGrade}, {"taggingName", ""}}));
    EXPECT_EQ(Unlocked(seen), c.unlocked);
    EXPECT_GE(CountLog(seen, "WiFi"), 1u);
    // Searching backwards from position 0 can match nowhere but at the start, so this is a prefix
    // test: a direct page must not raise an event whose name begins with "Mk_".
    for (const auto& event : seen["events"]) EXPECT_NE(event.get<std::string>().rfind("Mk_", 0), 0u) << event;
    EXPECT_EQ(run.dumps[1]["scene"], "3_Video");
}

INSTANTIATE_TEST_SUITE_P(
    Pages, CloudDirectTest,
    ::testing::Values(DirectCase{"SecondGrade", "2a_g2s1_flame", "g2s1_flame", "2", {1}},
                      DirectCase{"ThirdGradeSecondSemester", "3b_g3s2_mendel", "g3s2_mendel", "3", {2}},
                      DirectCase{"SecondGradeSecondSemester", "2b_temp", "temp", "2", {1}},
                      // Only the prefix names the grade: the "2" inside the identifier unlocks nothing.
                      DirectCase{"DigitInsideTheIdentifier", "1a_g2s1_flame", "g2s1_flame", "1", {0}}),
    [](const ::testing::TestParamInfo<DirectCase>& info) { return std::string(info.param.name); });

TEST_F(CloudScenarioTest, SnackDollsOpensTheChoiceWithTheCloudTitlesAndAChoicePlays) {
    // The page is taken out of view before the tap, so the popup has to stay open by itself and
    // the playback that follows comes from the button, not from the page being recognised again.
    RunResult run = Later("network wifi\nrecognize 1a_snack_dolls\nframes 2\ndump\nrecognize none\nwait 1\ntap btnTwo\nwait 3\ndump\n");
    ASSERT_EQ(run.dumps.size(), 2u);
    const json& choice = run.dumps[0];
    EXPECT_EQ(TextOf(choice, "textListOne"), "감압 감압 용기 속 과자 봉지의 변화");
    EXPECT_EQ(TextOf(choice, "textListTwo"), "오줌싸개 인형");
    EXPECT_EQ(Unlocked(choice), std::vector<int>{0});
    EXPECT_FALSE(choice["direct"]["isDirectPlay"]);
    EXPECT_EQ(choice["scene"], "2_Camera");
    const json& played = run.dumps[1];
    EXPECT_EQ(played["scene"], "3_Video");
    // The buttons follow the order of the identifiers in the page name: of "1a_snack_dolls",
    // btnTwo plays "dolls" and btnOne would play "snack". The grade "1" again comes from the
    // prefix.
    EXPECT_EQ(played["direct"]["directName"], "dolls");
    EXPECT_EQ(played["direct"]["directGrade"], "1");
}

TEST_F(CloudScenarioTest, TwoPagesInViewOnlyTheFirstIsExamined) {
    RunResult run = Later("network wifi\nrecognize 1a_snack_dolls 2a_g2s1_flame\nframes 3\nwait 2\ndump\n");
    ASSERT_EQ(run.dumps.size(), 1u);
    const json& dump = run.dumps[0];
    EXPECT_EQ(dump["scene"], "2_Camera");
    EXPECT_EQ(TextOf(dump, "textListOne"), "감압 감압 용기 속 과자 봉지의 변화");
    EXPECT_EQ(Unlocked(dump), std::vector<int>{0}) << "the second page's grade stays locked";
    EXPECT_FALSE(dump["direct"]["isDirectPlay"]);
    // A direct page on Wi-Fi writes this line, as the direct page tests show. A count of 0 with
    // Wi-Fi on therefore proves that the flame page, second in the list, never reached the network
    // check.
    EXPECT_EQ(CountLog(dump, "WiFi"), 0u);
}

TEST_F(CloudScenarioTest, OnMobileDataOneWarningOpensAndItsOkLoadsTheVideoScene) {
    RunResult run = Later("network data\nrecognize 2a_g2s1_flame\nframes 10\ndump\nrecognize none\ntap Click_Done\nwait 3\ndump\n");
    ASSERT_EQ(run.dumps.size(), 2u);
    const json& warned = run.dumps[0];
    EXPECT_EQ(warned["popups"], json::array({"Popup/Popup_WiFi"})) << "the open popup blocks further ones";
    // The count can be exact because precisely 10 frames run with the page in view before this
    // dump. Ten log lines beside a single popup show that the network is checked before the open
    // popup stops anything further.
    EXPECT_EQ(CountLog(warned, "Data"), 10u) << "checked every frame";
    EXPECT_EQ(warned["scene"], "2_Camera");
    EXPECT_EQ(warned["direct"]["directName"], "g2s1_flame");
    EXPECT_EQ(run.dumps[1]["scene"], "3_Video");
}

TEST_F(CloudScenarioTest, WithoutNetworkADirectPageOpensTheNetworkPopup) {
    RunResult run = Later("network none\nrecognize 2a_g2s1_flame\nframes 3\nwait 2\ndump\n");
    ASSERT_EQ(run.dumps.size(), 1u);
    EXPECT_EQ(run.dumps[0]["popups"], json::array({"Popup/Popup_Network"}));
    // No exact count here: the page stays in view through the 2 s wait as well, and how many
    // frames that takes is not fixed by the script.
    EXPECT_GE(CountLog(run.dumps[0], "NoInternet"), 1u);
    EXPECT_EQ(run.dumps[0]["scene"], "2_Camera");
}

TEST_F(CloudScenarioTest, TheGuideIconUnderAnOpenPopupOpensNothingButIsLoggedEveryFrame) {
    RunResult run = Later("tap Click_Question\nwait 1\ndump\nrecognize icon_quillet\nframes 7\ndump\n");
    ASSERT_EQ(run.dumps.size(), 2u);
    EXPECT_TRUE(run.dumps[0]["popupOn"]);
    const json& dump = run.dumps[1];
    // The popup is opened before the icon comes into view, so no frame sees the icon with the
    // screen free. Comparing with the earlier dump avoids naming the popup and still catches one
    // that was added or replaced.
    EXPECT_EQ(dump["popups"], run.dumps[0]["popups"]) << "no guide over the open popup";
    EXPECT_EQ(CountLog(dump, "icon_quillet"), 7u);
    for (const auto& event : dump["events"]) EXPECT_NE(event, "Mk_icon_quillet");
}

TEST_F(CloudScenarioTest, AnAdvertPageOpensTheListEvenWithoutNetwork) {
    RunResult run = Later("network none\nrecognize ad_2\nframes 2\nwait 1\ndump\n");
    ASSERT_EQ(run.dumps.size(), 1u);
    ASSERT_FALSE(run.dumps[0]["popups"].empty());
    EXPECT_EQ(run.dumps[0]["popups"][0], "Popup/Popup_VideoList");
}

TEST(CloudCredentialsScenarioTest, AKeyOfAnotherFormIsRefusedAndNothingIsRecognised) {
    AppRun app("cloud-badkey");
    app.SetConfig("recognition", "cloud");
    app.SetConfig("cloud_secret_id", kId);
    // This is kKey in upper case: the length and the digits are right, so the case of the letters
    // is the sole reason for the refusal.
    const std::string badKey = "FEDCBA9876543210FEDCBA9876543210";
    app.SetConfig("cloud_secret_key", badKey);
    // Wi-Fi is on and the page is one that would play directly, so a stopped tracker is what keeps
    // the camera scene in place. The guide must still run to its end with a key that is refused.
    RunResult run = app.Run(kFirstVisit + "network wifi\nrecognize 2a_g2s1_flame\nwait 2\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 1u);
    const json& dump = run.dumps[0];
    EXPECT_EQ(dump["tracking"]["state"], "stopped");
    EXPECT_FALSE(dump["direct"]["isDirectPlay"]);
    EXPECT_EQ(dump["scene"], "2_Camera");
    // The messages may be in either output, so both are searched together. Serialising the log
    // escapes quotation marks, which does no harm because none of the texts looked for contains
    // one.
    const std::string all = dump["log"].dump() + run.stderrText;
    EXPECT_NE(all.find("the secret key is not 32 lowercase hexadecimal characters"), std::string::npos);
    EXPECT_NE(all.find("does not start"), std::string::npos);
    EXPECT_EQ(all.find(badKey), std::string::npos) << "the key is never logged";
}

// --- the real cloud client against a fake service -------------------------------------

// The service's answer that the camera shows the flame page.
const char* const kFoundFlame =
    R"({"found": {"name": "2a_g2s1_flame", "corners": [[10,10],[100,10],[100,100],[10,100]], "score": 40}})";

class CloudServiceScenarioTest : public ::testing::Test {
protected:
    void SetUp() override {
        caPath = app.folder() / "service.pem";
        // The stream is a temporary that closes at the end of this statement, so the certificate
        // is completely on disk before any app run reads it.
        std::ofstream(caPath) << identity.certificatePem();
        // The first visit's guide and grade, before the service is there.
        ASSERT_NO_FATAL_FAILURE(FirstCloudVisit(app));
        app.SetConfig("cloud_url", service.Url(""));
        app.SetConfig("ca_file", caPath.string());
    }

    http_test::TlsIdentity identity{"IP:127.0.0.1"};
    http_test::LoopbackServer service{&identity};
    AppRun app{"cloud-service"};
    std::filesystem::path caPath;
};

TEST_F(CloudServiceScenarioTest, APageTheServiceFindsIsFollowedWithoutFurtherQueries) {
    // Whatever the camera shows, the service says it is this page.
    service.Serve("/v1/query", {{http_test::Response("200 OK", kFoundFlame, -1, "Content-Type: application/json\r\n")}});
    // Four dumps follow one page through the run. Without network it opens the network popup;
    // after the switch to mobile data and Close, two frames are enough for the mobile data
    // warning; 2 s later there is still one query; Click_Done then leads to the video scene.
    RunResult run = app.Run(kLaterVisit + "dump\nnetwork data\ntap Close\nframes 2\ndump\nwait 2\ndump\ntap Click_Done\nwait 3\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 4u);
    const json& found = run.dumps[0];
    EXPECT_EQ(found["tracking"]["requests"], (json{{"sent", 1}, {"answered", 1}, {"failed", 0}}));
    EXPECT_EQ(found["tracking"]["followed"], "2a_g2s1_flame");
    EXPECT_EQ(found["popups"], json::array({"Popup/Popup_Network"})) << "no network on the device";
    EXPECT_EQ(found["direct"]["directName"], "g2s1_flame");
    EXPECT_EQ(found["direct"]["directGrade"], "2");
    EXPECT_EQ(run.dumps[1]["popups"], json::array({"Popup/Popup_WiFi"})) << "still in view: now on mobile data";
    EXPECT_EQ(run.dumps[2]["tracking"]["requests"]["sent"], 1) << "the followed page costs nothing more";
    EXPECT_EQ(run.dumps[3]["scene"], "3_Video");
    EXPECT_EQ(service.RequestCount("/v1/query"), 1);
    const std::string request = service.LastRequest("/v1/query");
    // Finding the id shows that this request did carry credentials, which gives the next check its
    // meaning: the key itself must not travel with them.
    EXPECT_NE(request.find("X-Quillet-Secret-Id: " + kId), std::string::npos);
    EXPECT_EQ(request.find(kKey), std::string::npos);
}

// A service that fails, one way a case: what it answers (or, with no answer, a closed port).
struct FailingService {
    const char* name;
    std::optional<http_test::Reply> reply;
    const char* logged;  // what the client's log line says
    int minFailed;       // failures seen by the end of the run at the least
};

std::vector<FailingService> FailingServices() {
    using http_test::Response;
    http_test::Reply slow{{Response("200 OK", kFoundFlame, -1, "Content-Type: application/json\r\n")}};
    // The delay has to stay above the client's 5 s limit, or the answer would arrive and open the
    // page. Each such failure uses up 5 s plus the pause, so this case is asked for one failure
    // where those that fail at once are asked for two.
    slow.delayMilliseconds = 10000;
    return {
        {"Down", std::nullopt, "query failed", 2},
        {"AnswersAfterTenSeconds", slow, "no answer: timed out after 5 s; trying again in 1 s", 1},
        {"Answers500", http_test::Reply{{Response("500 Internal Server Error", R"({"error":"down"})")}},
         "the service answered HTTP 500", 2},
        {"AnswersGarbage", http_test::Reply{{Response("200 OK", "<html>\x01\xff not json")}},
         "the service's answer is not understood", 2},
        {"NamesAPageTheSceneDoesNotKnow",
         http_test::Reply{{Response(
             "200 OK", R"({"found": {"name": "2a_nowhere", "corners": [[10,10],[100,10],[100,100],[10,100]], "score": 40}})",
             -1, "Content-Type: application/json\r\n")}},
         "the service names a page this app does not know: \"2a_nowhere\"", 2},
    };
}

class CloudFailingServiceTest : public CloudServiceScenarioTest, public ::testing::WithParamInterface<FailingService> {};

TEST_P(CloudFailingServiceTest, IsLoggedRetriedAtTheClientsPaceAndNothingOpens) {
    const FailingService& c = GetParam();
    // SetUp has already pointed the app at the listening server. The case without a reply must
    // replace that address, since otherwise the connection would succeed and a different failure
    // would be tested.
    if (c.reply) service.Serve("/v1/query", *c.reply);
    else app.SetConfig("cloud_url", "https://127.0.0.1:9");  // nobody listens there
    // Two pictures: a query repeats no signature the service has seen, even when virtual time
    // runs faster than the clock the timestamps come from.
    const std::string one = (SourceDir() / "content" / "images" / "app_logo.png").string();
    const std::string two = (SourceDir() / "content" / "images" / "icon_camera.png").string();
    RunResult run = app.Run(kLaterVisit + "network wifi\ncamera " + one + "\nwait 3\ndump\ncamera " + two + "\nwait 6\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 2u);
    for (const json& dump : run.dumps) {
        EXPECT_EQ(dump["scene"], "2_Camera");
        EXPECT_TRUE(dump["popups"].empty()) << dump["popups"];
        EXPECT_FALSE(dump["direct"]["isDirectPlay"]);
        EXPECT_EQ(dump["tracking"]["state"], "running");
        EXPECT_TRUE(dump["tracking"]["followed"].is_null());
        const json& requests = dump["tracking"]["requests"];
        // Holds for the replies with status 200 as well: an unreadable body or an unknown page
        // name counts as failed, not as answered.
        EXPECT_EQ(requests["answered"], 0);
        // With answered at 0, whatever was sent and has not failed is still under way. For
        // example, 3 sent and 2 failed leaves 1 in flight.
        const int inFlight = requests["sent"].get<int>() - requests["failed"].get<int>();
        EXPECT_TRUE(inFlight == 0 || inFlight == 1) << requests << ": never two in flight";
    }
    // The bounds come from the script's waits, 5 + 1 + 3 + 6 = 15 s. Queries that fail at once
    // start about 0, 1, 3, 7 and 15 s after the first, so no more than five fit. Changing the
    // waits or the pauses means working out these limits again.
    const json& requests = run.dumps[1]["tracking"]["requests"];
    EXPECT_GE(requests["failed"].get<int>(), c.minFailed) << requests;
    EXPECT_GE(requests["sent"].get<int>(), 2) << "tried again: " << requests << run.dumps[0]["log"] << run.dumps[1]["log"];
    // The pause doubles after each failure (1, 2, 4 s): not two queries a second.
    EXPECT_LE(requests["sent"].get<int>(), 5) << requests;
    EXPECT_TRUE(LogContains(run.dumps, c.logged)) << run.dumps[0]["log"] << run.dumps[1]["log"];
    EXPECT_FALSE(LogContains(run.dumps, kKey)) << "the key is never logged";
    EXPECT_EQ(run.stderrText.find(kKey), std::string::npos) << "the key is never logged";
}

INSTANTIATE_TEST_SUITE_P(Ways, CloudFailingServiceTest, ::testing::ValuesIn(FailingServices()),
                         [](const ::testing::TestParamInfo<FailingService>& info) { return std::string(info.param.name); });

// --- the real recognition service ------------------------------------------------------

const std::string kOtherId = "00112233445566778899aabbccddeeff";
// A well-formed key, so the client's own check of the form accepts it and the refusal has to come
// from the service.
const std::string kOtherKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";

class CloudRealServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // The service knows both users, which lets a test pair one user's id with the other's key.
        // It is declared after app and so is destroyed first, while the app that owns its folder
        // still exists.
        ASSERT_TRUE(service.Start(app.folder() / "service", {{kId, kKey}, {kOtherId, kOtherKey}}, &error)) << error;
        ASSERT_NO_FATAL_FAILURE(FirstCloudVisit(app));
        // The app trusts the build's certificate, which the service presents.
        app.SetConfig("cloud_url", service.url());
    }
    // Takes the name of the printed page, which differs from the name the service reports:
    // "2_silver" is found as "2a_silver", and "1_snack1_dolls1" as "1a_snack_dolls". The picture
    // is named after the page, so a second call for the same page overwrites the first.
    std::string View(const std::string& page) {
        const std::filesystem::path path = app.folder() / (page + "_view.png");
        WriteCameraView(page, HandHeldView(), path);
        return path.string();
    }

    AppRun app{"cloud-real"};
    RecognitionService service;
};

// A direct page whose identifier has no digits, under each kind of network.
struct NetworkCase {
    const char* name;
    const char* network;
    const char* logged;               // CheckWiFi's line
    std::vector<std::string> popups;  // open with the page in view
    const char* ok;                   // the button that goes on from them ("": none)
    const char* scene;                // where the user ends up
};

class CloudRealServiceNetworkTest : public CloudRealServiceTest, public ::testing::WithParamInterface<NetworkCase> {};

TEST_P(CloudRealServiceNetworkTest, ADirectPageFoundByTheServiceGoesByTheNetwork) {
    const NetworkCase& c = GetParam();
    std::string script = kLaterVisit + "network " + c.network + "\ncamera " + View("2_silver") + "\nwait 3\ndump\n";
    if (*c.ok) script += std::string("tap ") + c.ok + "\n";
    script += "wait 3\ndump\n";
    RunResult run = app.Run(script);
    ASSERT_EQ(run.exitCode, 0) << run.stderrText << service.log();
    ASSERT_EQ(run.dumps.size(), 2u);
    const json& seen = run.dumps[0];
    EXPECT_TRUE(LogContains(run.dumps, "cloud recognition: page \"2a_silver\" found")) << seen["log"] << service.log();
    EXPECT_FALSE(LogContains(run.dumps, "query failed")) << seen["log"];
    // The name and grade are readable in both scenes, so they are checked for all networks.
    // Whether isDirectPlay is still set depends on the scene, so that check waits for the camera
    // branch below.
    EXPECT_EQ(seen["direct"]["directName"], "silver");
    EXPECT_EQ(seen["direct"]["directGrade"], "2");
    EXPECT_EQ(seen["direct"]["taggingName"], "");
    EXPECT_EQ(Unlocked(seen), std::vector<int>{1}) << "both semesters of the second grade";
    EXPECT_GE(CountLog(seen, c.logged), 1u);
    // The final scene alone does not pick the branch: mobile data also ends in the video scene,
    // but at this first dump it is still waiting for its button. Popups and tracking are compared
    // only while the camera scene is there.
    if (std::string(c.scene) == "3_Video" && !*c.ok) {
        EXPECT_EQ(seen["scene"], "3_Video") << "the video scene takes the request over";
    } else {
        EXPECT_EQ(seen["scene"], "2_Camera");
        EXPECT_TRUE(seen["direct"]["isDirectPlay"]);
        EXPECT_EQ(seen["popups"], json(c.popups)) << "one popup, however many frames see the page";
        const json& requests = seen["tracking"]["requests"];
        EXPECT_EQ(requests["failed"], 0) << requests;
        // Equal numbers mean that nothing is in flight, as expected once a page is followed. The
        // number itself is left open, because queries may go out before the picture is shown.
        EXPECT_EQ(requests["answered"], requests["sent"]) << requests;
        EXPECT_EQ(seen["tracking"]["followed"], "2a_silver");
    }
    EXPECT_EQ(run.dumps[1]["scene"], c.scene);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, CloudRealServiceNetworkTest,
    ::testing::Values(NetworkCase{"WiFi", "wifi", "WiFi", {}, "", "3_Video"},
                      NetworkCase{"MobileData", "data", "Data", {"Popup/Popup_WiFi"}, "Click_Done", "3_Video"},
                      NetworkCase{"NoNetwork", "none", "NoInternet", {"Popup/Popup_Network"}, "", "2_Camera"}),
    [](const ::testing::TestParamInfo<NetworkCase>& info) { return std::string(info.param.name); });

TEST_F(CloudRealServiceTest, SnackDollsOpensTheChoiceWithTheCloudTitlesAndAChoicePlays) {
    RunResult run = app.Run(kLaterVisit + "network wifi\ncamera " + View("1_snack1_dolls1") +
                            "\nwait 3\ndump\ntap btnOne\nwait 3\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText << service.log();
    ASSERT_EQ(run.dumps.size(), 2u);
    const json& choice = run.dumps[0];
    EXPECT_EQ(choice["tracking"]["followed"], "1a_snack_dolls") << choice["log"];
    EXPECT_EQ(choice["scene"], "2_Camera");
    EXPECT_EQ(TextOf(choice, "textListOne"), "감압 감압 용기 속 과자 봉지의 변화");
    EXPECT_EQ(TextOf(choice, "textListTwo"), "오줌싸개 인형");
    EXPECT_EQ(Unlocked(choice), std::vector<int>{0});
    EXPECT_FALSE(choice["direct"]["isDirectPlay"]);
    const json& played = run.dumps[1];
    EXPECT_EQ(played["scene"], "3_Video");
    // The digits in the printed name "1_snack1_dolls1" are not part of the request: btnOne plays
    // "snack", the first identifier of the cloud name.
    EXPECT_EQ(played["direct"]["directName"], "snack");
    EXPECT_EQ(played["direct"]["directGrade"], "1");
}

TEST_F(CloudRealServiceTest, OneUsersIdWithAnothersKeyIsRefusedAndNothingOpens) {
    app.SetConfig("cloud_secret_key", kOtherKey);  // the key of the other user the service knows
    RunResult run = app.Run(kLaterVisit + "network wifi\ncamera " + View("2_silver") + "\nwait 4\ndump\n");
    ASSERT_EQ(run.exitCode, 0) << run.stderrText;
    ASSERT_EQ(run.dumps.size(), 1u);
    const json& dump = run.dumps[0];
    EXPECT_EQ(dump["scene"], "2_Camera");
    EXPECT_TRUE(dump["popups"].empty());
    EXPECT_FALSE(dump["direct"]["isDirectPlay"]);
    const json& requests = dump["tracking"]["requests"];
    EXPECT_GE(requests["failed"].get<int>(), 1) << requests;
    EXPECT_EQ(requests["answered"], 0) << requests;
    EXPECT_TRUE(LogHas(dump, "the service answered HTTP 401 (the secret id or key is not accepted)")) << dump["log"];
    const std::string serviceLog = service.log();
    // This separates a wrong key from an unknown user: the id belongs to someone the service
    // knows, and it is the signature made with the other key that does not match.
    EXPECT_NE(serviceLog.find("bad signature"), std::string::npos) << serviceLog;
    // The id is included although it travels openly in a header: the service's log must not hold
    // it in full either.
    for (const std::string& secret : {kKey, kOtherKey, kId})
        EXPECT_EQ(serviceLog.find(secret), std::string::npos) << "no whole secret in the service's log";
    EXPECT_FALSE(LogContains(run.dumps, kOtherKey)) << "the key in use is never logged";
}

}  // namespace
}  // namespace quillet::scenario
