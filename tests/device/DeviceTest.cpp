/*
 * Exercises a simulated phone through its one shared Device: permission requests, permission
 * states kept on disk, intents, URL launching and network reachability. Requests are queued and
 * their answers come back through callbacks during Poll, so the tests inspect their records before
 * and after polling. The base fixture resets the device around each test and directs its log and
 * callbacks into vectors that the checks read. Derived fixtures add a data folder or a record of
 * background changes. The reachability tests at the end use static functions, on the real
 * interfaces and on made-up lists.
 */
#include "platform/device/Device.h"

#include <gtest/gtest.h>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/Files.h"

namespace {

using platform::Device;
using platform::DialogMode;
using platform::Intent;
using platform::NetworkOverride;
using platform::PermissionAnswer;
using platform::PermissionCallbacks;
using platform::PermissionState;
using platform::Reachability;
using platform::UrlLaunching;

const std::string kCamera = "android.permission.CAMERA";
const std::string kMicrophone = "android.permission.RECORD_AUDIO";
const std::string kNotifications = "android.permission.POST_NOTIFICATIONS";
const std::string kStorage = "android.permission.READ_MEDIA_VIDEO";

// One delivered answer: which permission, and which of the three callbacks ran.
using Answer = std::pair<std::string, PermissionState>;

// True when this process has any child, finished or not (nothing is reaped by asking).
bool HasChildProcesses() {
    siginfo_t info{};
    // WNOHANG keeps the call from blocking, and WNOWAIT leaves a finished child to be reaped
    // later. With children still running waitid returns 0, so only ECHILD proves that there are
    // none; a different error counts as having children.
    const int result = waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT);
    return !(result == -1 && errno == ECHILD);
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override { Restart(); }
    // The device outlives the fixture while its log handler points into it. The reset drops that
    // handler before the vectors are destroyed.
    void TearDown() override { Device::ResetForTests(); }

    // A fresh device and empty records, for each row of a table.
    void Restart() {
        // The reset has to come first, because it also clears device.log, which is set again
        // below.
        Device::ResetForTests();
        answers.clear();
        logLines.clear();
        device.log = [this](const std::string& line) { logLines.push_back(line); };
    }

    // Callbacks that record every answer into `answers`.
    PermissionCallbacks Recorder() {
        // Each callback stores the state it stands for, so an answer sent through the wrong
        // callback shows up as a wrong second half of the pair. The lambdas hold the fixture's
        // pointer and must not outlive it.
        return {
            .granted = [this](const std::string& name) { answers.emplace_back(name, PermissionState::Granted); },
            .denied = [this](const std::string& name) { answers.emplace_back(name, PermissionState::Denied); },
            .deniedAndDontAskAgain =
                [this](const std::string& name) { answers.emplace_back(name, PermissionState::DeniedDontAskAgain); },
        };
    }

    // A reference to the shared instance, not a copy: whatever a test changes stays changed until
    // the next reset.
    Device& device = Device::Instance();
    std::vector<Answer> answers;
    std::vector<std::string> logLines;
};

// --- defaults ---

TEST_F(DeviceTest, ResetRestoresEveryDefault) {
    // The settings are moved away from their defaults, and one request is taken as far as a
    // showing dialog, so the reset has something to undo in each area.
    device.SetSdkInt(29);
    device.SetPermissionState(kCamera, PermissionState::Granted);
    device.SetDefaultAnswer(PermissionAnswer::Never);
    device.SetDialogMode(DialogMode::Interactive);
    device.SetNetworkOverride(NetworkOverride::CarrierData);
    device.RequestPermissionsAsync({kMicrophone}, Recorder());
    device.Poll();
    ASSERT_EQ(device.PendingDialog(), kMicrophone);
    device.StartActivity({.action = "android.intent.action.VIEW"});
    device.OpenUrl("https://example.org/");

    Device::ResetForTests();

    EXPECT_EQ(device.sdkInt(), 34);
    EXPECT_EQ(device.packageName(), "com.tolvane.quillet");
    EXPECT_EQ(device.permissionState(kCamera), PermissionState::Denied);
    EXPECT_FALSE(device.PendingDialog().has_value());
    EXPECT_TRUE(device.requestLog().empty());
    EXPECT_TRUE(device.intents().empty());
    EXPECT_TRUE(device.openedUrls().empty());
    EXPECT_FALSE(device.settingsPageOpen());
    // With the override gone the answer depends on the machine running the test, so it is compared
    // with the detection itself and not with a fixed value.
    EXPECT_EQ(device.reachability(), Device::DetectReachability());
    EXPECT_FALSE(device.log);

    // The queued request is gone, and dialogs are scripted again with Grant as the answer.
    device.RequestPermissionsAsync({kStorage}, Recorder());
    device.Poll();
    // One Granted answer proves several things: Never is no longer the default, no dialog holds
    // the request back, and the microphone request from before the reset is not delivered.
    EXPECT_EQ(answers, (std::vector<Answer>{{kStorage, PermissionState::Granted}}));
}

// --- permission answers ---

struct AnswerCase {
    const char* label;
    // Empty leaves the state as the reset made it, which reads as Denied although nobody has been
    // asked.
    std::optional<PermissionState> stateBefore;  // empty: never asked
    PermissionAnswer userAnswer;
    PermissionState expectedCallback;
    PermissionState expectedStateAfter;
    // Used by the interactive test. The scripted test runs the same rows and expects the same
    // callbacks and final states.
    bool expectDialog;
};

// A plain Denied may be asked again, and the new answer replaces it. Granted and
// DeniedDontAskAgain are settled: the last two rows give an opposite user answer to show that it
// has no effect.
const AnswerCase kAnswerCases[] = {
    {"never asked, grant", std::nullopt, PermissionAnswer::Grant, PermissionState::Granted, PermissionState::Granted, true},
    {"never asked, deny", std::nullopt, PermissionAnswer::Deny, PermissionState::Denied, PermissionState::Denied, true},
    {"never asked, never", std::nullopt, PermissionAnswer::Never, PermissionState::DeniedDontAskAgain,
     PermissionState::DeniedDontAskAgain, true},
    {"denied before, grant", PermissionState::Denied, PermissionAnswer::Grant, PermissionState::Granted,
     PermissionState::Granted, true},
    {"already granted", PermissionState::Granted, PermissionAnswer::Deny, PermissionState::Granted,
     PermissionState::Granted, false},
    {"denied for good", PermissionState::DeniedDontAskAgain, PermissionAnswer::Grant,
     PermissionState::DeniedDontAskAgain, PermissionState::DeniedDontAskAgain, false},
};

TEST_F(DeviceTest, ScriptedAnswersArriveInTheNextPoll) {
    for (const AnswerCase& row : kAnswerCases) {
        SCOPED_TRACE(row.label);
        Restart();
        if (row.stateBefore) device.SetPermissionState(kCamera, *row.stateBefore);
        device.SetAnswer(kCamera, row.userAnswer);

        device.RequestPermissionsAsync({kCamera}, Recorder());
        // Callers may rely on the request returning before a callback runs; delivery belongs to
        // Poll.
        EXPECT_TRUE(answers.empty()) << "answered inside the request";

        device.Poll();
        EXPECT_EQ(answers, (std::vector<Answer>{{kCamera, row.expectedCallback}}));
        EXPECT_EQ(device.permissionState(kCamera), row.expectedStateAfter);
        EXPECT_EQ(device.IsPermissionGranted(kCamera), row.expectedStateAfter == PermissionState::Granted);
        // The log records the request itself, so the permission is listed even when its state was
        // already settled.
        EXPECT_EQ(device.requestLog(), std::vector<std::string>{kCamera});

        device.Poll();
        EXPECT_EQ(answers.size(), 1u) << "answered twice";
    }
}

TEST_F(DeviceTest, InteractiveDialogWaitsForTheUser) {
    for (const AnswerCase& row : kAnswerCases) {
        SCOPED_TRACE(row.label);
        Restart();
        device.SetDialogMode(DialogMode::Interactive);
        if (row.stateBefore) device.SetPermissionState(kCamera, *row.stateBefore);

        device.RequestPermissionsAsync({kCamera}, Recorder());
        EXPECT_FALSE(device.PendingDialog().has_value()) << "dialog shown inside the request";
        // This Poll either opens the dialog or, for a settled permission, delivers the answer
        // straight away.
        device.Poll();

        if (row.expectDialog) {
            EXPECT_EQ(device.PendingDialog(), kCamera);
            EXPECT_TRUE(answers.empty());
            device.Poll();
            EXPECT_TRUE(answers.empty()) << "answered without the user";

            // An answer takes effect in two steps: the dialog closes and the state changes at
            // once, while the callback waits for the next Poll.
            device.AnswerPendingDialog(row.userAnswer);
            EXPECT_FALSE(device.PendingDialog().has_value());
            EXPECT_EQ(device.permissionState(kCamera), row.expectedStateAfter);
            EXPECT_TRUE(answers.empty()) << "answered inside AnswerPendingDialog";
            device.Poll();
        } else {
            // No user is needed here, so the Poll above has already delivered the answer checked
            // below.
            EXPECT_FALSE(device.PendingDialog().has_value());
        }
        EXPECT_EQ(answers, (std::vector<Answer>{{kCamera, row.expectedCallback}}));
        EXPECT_EQ(device.permissionState(kCamera), row.expectedStateAfter);
        EXPECT_EQ(device.requestLog(), std::vector<std::string>{kCamera});
    }
}

TEST_F(DeviceTest, SeveralRequestsAreAnsweredOnceEachInRequestOrder) {
    // The four permissions get their answers by three routes: camera and microphone from this
    // default, storage from its own entry, and notifications from a state that is already granted.
    device.SetDefaultAnswer(PermissionAnswer::Deny);
    device.SetAnswer(kStorage, PermissionAnswer::Never);
    device.SetPermissionState(kNotifications, PermissionState::Granted);

    device.RequestPermissionsAsync({kCamera, kNotifications}, Recorder());
    device.RequestPermissionsAsync({kStorage, kMicrophone}, Recorder());
    device.Poll();
    // The second Poll must add nothing; a repeated delivery would make the list longer than the
    // expected four.
    device.Poll();

    const std::vector<Answer> expected = {
        {kCamera, PermissionState::Denied},
        {kNotifications, PermissionState::Granted},
        {kStorage, PermissionState::DeniedDontAskAgain},
        {kMicrophone, PermissionState::Denied},
    };
    EXPECT_EQ(answers, expected);
    EXPECT_EQ(device.requestLog(), (std::vector<std::string>{kCamera, kNotifications, kStorage, kMicrophone}));
}

TEST_F(DeviceTest, InteractiveDialogsShowOneAtATimeAndHoldBackLaterAnswers) {
    device.SetDialogMode(DialogMode::Interactive);
    // The granted permission needs no dialog and is placed between two that do, so delivering it
    // as soon as possible would break the request order.
    device.SetPermissionState(kNotifications, PermissionState::Granted);
    device.RequestPermissionsAsync({kCamera, kNotifications, kMicrophone}, Recorder());

    device.Poll();
    ASSERT_EQ(device.PendingDialog(), kCamera);
    EXPECT_TRUE(answers.empty()) << "a granted permission overtook the dialog before it";

    device.AnswerPendingDialog(PermissionAnswer::Deny);
    // A single Poll goes as far as it can: it delivers the camera's answer, then the
    // notifications', and stops at the microphone by opening its dialog.
    device.Poll();
    EXPECT_EQ(answers, (std::vector<Answer>{{kCamera, PermissionState::Denied},
                                            {kNotifications, PermissionState::Granted}}));
    ASSERT_EQ(device.PendingDialog(), kMicrophone);

    device.AnswerPendingDialog(PermissionAnswer::Grant);
    device.Poll();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers.back(), (Answer{kMicrophone, PermissionState::Granted}));
    EXPECT_FALSE(device.PendingDialog().has_value());
}

TEST_F(DeviceTest, AnswerWithoutADialogIsIgnored) {
    device.SetDialogMode(DialogMode::Interactive);
    device.AnswerPendingDialog(PermissionAnswer::Grant);
    // The stray answer leaves a log line, so the mistake can be noticed although nothing else
    // changes.
    EXPECT_FALSE(logLines.empty());

    // The stray answer must not be kept for the next dialog.
    device.RequestPermissionsAsync({kCamera}, Recorder());
    device.Poll();
    EXPECT_EQ(device.PendingDialog(), kCamera);
    EXPECT_TRUE(answers.empty());
}

TEST_F(DeviceTest, ShowingDialogIsAnsweredFromTheTableWhenLeavingInteractiveMode) {
    device.SetDialogMode(DialogMode::Interactive);
    // Never differs from the default Grant, so the result shows that the permission's own entry
    // was used.
    device.SetAnswer(kCamera, PermissionAnswer::Never);
    device.RequestPermissionsAsync({kCamera}, Recorder());
    device.Poll();
    ASSERT_EQ(device.PendingDialog(), kCamera);

    // No user answer is expected in scripted mode, so the dialog already on screen has to be
    // settled by the next Poll or the request would wait for ever.
    device.SetDialogMode(DialogMode::Scripted);
    device.Poll();
    EXPECT_EQ(answers, (std::vector<Answer>{{kCamera, PermissionState::DeniedDontAskAgain}}));
}

// The app asks for notifications first and, once answered, for the camera.
TEST_F(DeviceTest, CallbackMayRequestAgainAndIsAnsweredInALaterPoll) {
    // Starts as a normal recorder, of which only the granted callback is replaced.
    PermissionCallbacks first = Recorder();
    first.granted = [this](const std::string& name) {
        answers.emplace_back(name, PermissionState::Granted);
        device.RequestPermissionsAsync({kCamera}, Recorder());
        // This runs inside the outer Poll. If it delivered the camera's answer, the check after
        // the first Poll would find two answers instead of one.
        device.Poll();  // a nested frame must not deliver anything
    };
    device.RequestPermissionsAsync({kNotifications}, first);

    device.Poll();
    EXPECT_EQ(answers, (std::vector<Answer>{{kNotifications, PermissionState::Granted}}));

    // The outer Poll did not pick up the request added while it was running, so the camera's
    // answer arrives here.
    device.Poll();
    EXPECT_EQ(answers, (std::vector<Answer>{{kNotifications, PermissionState::Granted},
                                            {kCamera, PermissionState::Granted}}));
    EXPECT_EQ(device.requestLog(), (std::vector<std::string>{kNotifications, kCamera}));
}

TEST_F(DeviceTest, ThrowingCallbackIsLoggedAndLaterAnswersStillArrive) {
    PermissionCallbacks throwing;
    // Only granted is filled in, because the default answer after a reset is Grant and this is the
    // callback that runs.
    throwing.granted = [](const std::string&) { throw std::runtime_error("camera busy"); };
    device.RequestPermissionsAsync({kCamera}, throwing);
    device.RequestPermissionsAsync({kMicrophone}, Recorder());

    EXPECT_NO_THROW(device.Poll());
    // Both requests were due in the same Poll, so the microphone's answer shows that the exception
    // did not cut the delivery short.
    EXPECT_EQ(answers, (std::vector<Answer>{{kMicrophone, PermissionState::Granted}}));
    ASSERT_FALSE(logLines.empty());
    EXPECT_NE(logLines.back().find("camera busy"), std::string::npos);

    // Polling goes on working after the failure.
    device.RequestPermissionsAsync({kStorage}, Recorder());
    device.Poll();
    EXPECT_EQ(answers.size(), 2u);
}

// --- permission states kept across launches ---

// A data folder of its own; a "launch" is a reset device that keeps its states in the folder.
class KeptStatesTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // An earlier run with the same process id may have ended before its TearDown, so leftovers
        // are removed first. Otherwise old states would be loaded.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        // The device is reset first, so that it has stopped keeping states before its folder
        // disappears.
        DeviceTest::TearDown();
        std::error_code ignored;
        // The overload with an error code does not throw, so a failed clean-up cannot fail the
        // test.
        std::filesystem::remove_all(folder, ignored);
    }
    // The process ends and the app starts again on the same data folder.
    void Launch(DialogMode mode) {
        // The order matters: a reset makes the device forget its file, so KeepPermissionStates has
        // to follow it. The file itself stays on disk, which is what carries states from one
        // launch to the next.
        Restart();
        device.SetDialogMode(mode);
        device.KeepPermissionStates(file.string());
    }
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
        // Directory iteration has no defined order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders. The test info is available here because the fixture is constructed for a test that
    // is already current.
    std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) /
                                   ("quillet-device-" + std::to_string(::getpid()) + "-" +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Declared after folder because members are initialised in declaration order and this path is
    // built from it.
    std::filesystem::path file = folder / "device-permissions.txt";
};

TEST_F(KeptStatesTest, SecondLaunchAsksOnlyForWhatWasNotAnsweredForGood) {
    Launch(DialogMode::Interactive);
    device.RequestPermissionsAsync({kCamera, kNotifications, kStorage}, Recorder());
    // Answers pair up with the request order: camera gets Grant, notifications Never and storage
    // Deny. Each round's Poll delivers the previous answer and opens the next dialog, which is why
    // one more Poll is needed after the loop.
    for (const PermissionAnswer answer : {PermissionAnswer::Grant, PermissionAnswer::Never, PermissionAnswer::Deny}) {
        device.Poll();
        ASSERT_TRUE(device.PendingDialog().has_value());
        device.AnswerPendingDialog(answer);
    }
    device.Poll();
    ASSERT_EQ(answers.size(), 3u);

    Launch(DialogMode::Interactive);
    // No request has been made in this launch, so these states can come only from the file that
    // KeepPermissionStates has read.
    EXPECT_EQ(device.permissionState(kCamera), PermissionState::Granted);
    EXPECT_EQ(device.permissionState(kNotifications), PermissionState::DeniedDontAskAgain);
    EXPECT_EQ(device.permissionState(kStorage), PermissionState::Denied);
    device.RequestPermissionsAsync({kCamera, kNotifications, kStorage}, Recorder());
    device.Poll();
    // Granted and never are answered by the system at once; only the plain refusal is asked again.
    EXPECT_EQ(answers, (std::vector<Answer>{{kCamera, PermissionState::Granted},
                                            {kNotifications, PermissionState::DeniedDontAskAgain}}));
    EXPECT_EQ(device.PendingDialog(), kStorage);
}

TEST_F(KeptStatesTest, EveryChangeRewritesTheWholeFileThroughARename) {
    Launch(DialogMode::Scripted);
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing changed yet";
    device.SetAnswer(kCamera, PermissionAnswer::Never);
    device.RequestPermissionsAsync({kCamera, kMicrophone}, Recorder());
    device.Poll();
    device.SetPermissionState(kCamera, PermissionState::Granted);  // the settings page
    // The camera went from never to granted, yet it has a single line: the file is written anew,
    // where appending would have left both states in it.
    EXPECT_EQ(platform::ReadFile(file),
              "# permission states of the simulated phone: name, then granted, denied or never\n" + kCamera +
                  " granted\n" + kMicrophone + " granted\n");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"device-permissions.txt"}) << "no temporary file is left";

    // A state set to what it already is writes nothing.
    std::filesystem::remove(file);
    // With the file deleted, a write would bring it back, so its absence shows that none took
    // place.
    device.SetPermissionState(kCamera, PermissionState::Granted);
    EXPECT_FALSE(std::filesystem::exists(file));

    // After a reset the device keeps nothing until told again.
    Device::ResetForTests();
    // Storage really changes here, from Denied to Granted, so a device still keeping states would
    // have written the file.
    device.SetPermissionState(kStorage, PermissionState::Granted);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(KeptStatesTest, MissingFileIsAFreshInstallAndUnreadableLinesAreSkipped) {
    device.SetPermissionState(kCamera, PermissionState::Granted);
    // Starting to keep states replaces those in memory with what the file holds. A missing file
    // holds nothing, so the Granted set above is dropped, and without a log line.
    device.KeepPermissionStates(file.string());
    EXPECT_EQ(device.permissionState(kCamera), PermissionState::Denied) << "no file: nothing is granted";
    EXPECT_TRUE(logLines.empty());

    std::ofstream(file) << "# note\n" + kCamera + " granted\nrubbish\n" + kStorage + " maybe\n\n" + kMicrophone +
                               " never\n" + kNotifications + " granted at once\n";
    // The temporary stream was closed at the end of its statement, so the text is in the file
    // before this launch reads it.
    Launch(DialogMode::Scripted);
    EXPECT_EQ(device.permissionState(kCamera), PermissionState::Granted);
    EXPECT_EQ(device.permissionState(kMicrophone), PermissionState::DeniedDontAskAgain);
    EXPECT_EQ(device.permissionState(kStorage), PermissionState::Denied);
    EXPECT_EQ(device.permissionState(kNotifications), PermissionState::Denied);
    const std::string where = file.string() + ":";
    EXPECT_EQ(logLines, (std::vector<std::string>{"device: " + where + "3: not a permission state, skipped",
                                                  "device: " + where + "4: not a permission state, skipped",
                                                  "device: " + where + "7: not a permission state, skipped"}));
}

TEST_F(KeptStatesTest, FailedWriteIsLoggedAndTheStateStillHolds) {
    // The folder "gone" is not created. Loading from a missing file logs nothing, so the single
    // log line expected below comes from the write that the state change sets off.
    device.KeepPermissionStates((folder / "gone" / "device-permissions.txt").string());
    device.SetPermissionState(kCamera, PermissionState::Granted);
    EXPECT_TRUE(device.IsPermissionGranted(kCamera));
    ASSERT_EQ(logLines.size(), 1u);
    EXPECT_NE(logLines[0].find("cannot write"), std::string::npos) << logLines[0];
    EXPECT_NE(logLines[0].find("No such file or directory"), std::string::npos) << logLines[0];
}

// --- intents and the settings page ---

class SettingsPageTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // Set after the base SetUp, so that the device reset there cannot undo it.
        device.onBackground = [this](bool inBackground) { backgroundCalls.push_back(inBackground); };
    }
    Intent DetailsSettings() const {
        // The settings page opens for this action together with data that names the app's own
        // package; neither part is enough alone.
        return {.action = std::string(platform::kApplicationDetailsSettingsAction),
                .data = "package:" + device.packageName(),
                .flags = 0x10000000};
    }
    std::vector<bool> backgroundCalls;
};

TEST_F(SettingsPageTest, DetailsSettingsIntentOpensThePageAndReturnShowsNewState) {
    device.SetPermissionState(kCamera, PermissionState::DeniedDontAskAgain);
    device.StartActivity(DetailsSettings());
    EXPECT_TRUE(device.settingsPageOpen());
    // True reports that the app went to the background behind the settings page; the return adds
    // false.
    EXPECT_EQ(backgroundCalls, std::vector<bool>{true});

    // The user flips the switch on the settings page before going back.
    device.SetPermissionState(kCamera, PermissionState::Granted);
    device.ReturnFromSettings();
    EXPECT_FALSE(device.settingsPageOpen());
    EXPECT_EQ(backgroundCalls, (std::vector<bool>{true, false}));
    EXPECT_TRUE(device.IsPermissionGranted(kCamera));
    EXPECT_EQ(device.intents(), std::vector<Intent>{DetailsSettings()});

    // Going back again without a page open changes nothing.
    device.ReturnFromSettings();
    EXPECT_EQ(backgroundCalls.size(), 2u);
}

TEST_F(SettingsPageTest, OtherIntentsAreOnlyRecorded) {
    // The rows fail the match in different ways: the first in both action and data, the second by
    // naming another package, the third with empty data, and the last by its action alone.
    const Intent others[] = {
        {.action = "android.intent.action.VIEW", .data = "https://example.org/"},
        {.action = std::string(platform::kApplicationDetailsSettingsAction), .data = "package:com.other.app"},
        {.action = std::string(platform::kApplicationDetailsSettingsAction), .data = ""},
        {.action = "android.settings.SETTINGS", .data = "package:" + device.packageName()},
    };
    for (const Intent& intent : others) device.StartActivity(intent);

    EXPECT_FALSE(device.settingsPageOpen());
    EXPECT_TRUE(backgroundCalls.empty());
    EXPECT_EQ(device.intents(), std::vector<Intent>(std::begin(others), std::end(others)));
}

TEST_F(SettingsPageTest, ThrowingBackgroundHandlerDoesNotEscape) {
    // Replaces the recording handler from SetUp, so backgroundCalls stays empty in this test.
    device.onBackground = [](bool) { throw std::runtime_error("no surface"); };
    EXPECT_NO_THROW(device.StartActivity(DetailsSettings()));
    // The page counts as open although the handler threw, so a failing handler does not stop the
    // intent from taking effect.
    EXPECT_TRUE(device.settingsPageOpen());
    EXPECT_NO_THROW(device.ReturnFromSettings());
    EXPECT_FALSE(logLines.empty());
}

// --- browser ---

TEST_F(DeviceTest, OpenUrlOnlyRecordsWhileLaunchingIsOff) {
    device.SetUrlLauncher("/bin/false");  // would be seen as a failure if it were started
    // True means here that the URL was accepted and recorded, since no process is started.
    EXPECT_TRUE(device.OpenUrl("https://example.org/a"));
    EXPECT_TRUE(device.OpenUrl("https://example.org/b"));
    EXPECT_EQ(device.openedUrls(), (std::vector<std::string>{"https://example.org/a", "https://example.org/b"}));
    EXPECT_FALSE(HasChildProcesses());
    EXPECT_TRUE(logLines.empty());
}

struct LaunchCase {
    const char* launcher;
    const char* url;
    // This is the return value of OpenUrl: whether a process was started, not how it ended.
    bool expectStarted;
    // Covers the log until after the Poll, so it includes a launcher that started but ended with a
    // failure.
    bool expectProblemLogged;
};

TEST_F(DeviceTest, LaunchedUrlProcessIsReapedAndFailuresAreReported) {
    // The launcher "false" starts and then exits with a failure, so OpenUrl returns true and the
    // problem is logged afterwards. A missing launcher fails at once. The last two rows are
    // refused because of the URL, although the launcher "true" exists.
    const LaunchCase cases[] = {
        {"true", "https://example.org/", true, false},
        {"false", "https://example.org/", true, true},
        {"/nonexistent/quillet-url-launcher", "https://example.org/", false, true},
        {"true", "--version", false, true},
        {"true", "", false, true},
    };
    for (const LaunchCase& row : cases) {
        SCOPED_TRACE(std::string(row.launcher) + " " + row.url);
        // Only the log is cleared between rows. The list of opened URLs keeps growing, so back()
        // is the entry of the current row, and refused URLs are recorded too.
        logLines.clear();
        device.SetUrlLaunching(UrlLaunching::On);
        device.SetUrlLauncher(row.launcher);

        EXPECT_EQ(device.OpenUrl(row.url), row.expectStarted);
        EXPECT_EQ(device.openedUrls().back(), row.url);
        if (row.expectStarted) {
            // Block until the child has ended without reaping it; the next Poll must reap it.
            siginfo_t info{};
            ASSERT_EQ(waitid(P_ALL, 0, &info, WEXITED | WNOWAIT), 0);
            // Without the wait above, this Poll could run while the child is still alive, and the
            // checks below would depend on timing.
            device.Poll();
        }
        EXPECT_FALSE(HasChildProcesses()) << "a launcher process was left behind";
        EXPECT_EQ(!logLines.empty(), row.expectProblemLogged);
    }
}

// --- network ---

TEST_F(DeviceTest, OverrideBeatsDetection) {
    // None means that there is no network, not that there is no override. Auto is the value that
    // hands the decision back to detection.
    const std::pair<NetworkOverride, Reachability> cases[] = {
        {NetworkOverride::None, Reachability::NotReachable},
        {NetworkOverride::CarrierData, Reachability::CarrierData},
        {NetworkOverride::LocalNetwork, Reachability::LocalNetwork},
    };
    for (const auto& [networkOverride, expected] : cases) {
        device.SetNetworkOverride(networkOverride);
        EXPECT_EQ(device.reachability(), expected);
    }
    device.SetNetworkOverride(NetworkOverride::Auto);
    EXPECT_EQ(device.reachability(), Device::DetectReachability());
}

TEST(DeviceReachability, DetectionGivesOnlyWhatInterfacesCanTell) {
    const Reachability detected = Device::DetectReachability();
    // An interface list does not tell carrier data from a local network, so CarrierData can come
    // only from an override.
    EXPECT_TRUE(detected == Reachability::NotReachable || detected == Reachability::LocalNetwork);
}

// Builds a getifaddrs-like list from (flags, address family) pairs; family 0 means no address.
class FakeInterfaces {
public:
    explicit FakeInterfaces(std::vector<std::pair<unsigned, int>> entries) {
        // Both vectors get their final size before an address is taken. Growing them later could
        // move the elements and leave ifa_addr and ifa_next pointing at freed memory.
        addresses_.resize(entries.size());
        nodes_.resize(entries.size());
        for (std::size_t index = 0; index < entries.size(); ++index) {
            ifaddrs& node = nodes_[index];
            // The field is a plain char pointer, hence the cast; the literal must not be written
            // to. Nothing here comes from getifaddrs, so the list must not be passed to
            // freeifaddrs.
            node.ifa_name = const_cast<char*>("fake0");
            node.ifa_flags = entries[index].first;
            addresses_[index].ss_family = static_cast<sa_family_t>(entries[index].second);
            // A real list may also hold entries without an address, so family 0 gives a null
            // pointer and not an empty address.
            node.ifa_addr = entries[index].second == 0 ? nullptr : reinterpret_cast<sockaddr*>(&addresses_[index]);
            node.ifa_next = index + 1 < entries.size() ? &nodes_[index + 1] : nullptr;
        }
    }
    // An empty vector may return a non-null data(), so the empty list is turned into a null
    // pointer explicitly. The result is valid as long as this object lives.
    const ifaddrs* list() const { return nodes_.empty() ? nullptr : nodes_.data(); }

private:
    // The nodes point into this vector and at one another, so a copy of the object would still
    // point into the original.
    std::vector<sockaddr_storage> addresses_;
    std::vector<ifaddrs> nodes_;
};

TEST(DeviceReachability, InterfaceListDecidesLocalNetwork) {
    // Both flags are set for an interface in use. The rows combine them with the loopback flag or
    // replace them with 0.
    const unsigned up = IFF_UP | IFF_RUNNING;
    struct Case {
        const char* label;
        std::vector<std::pair<unsigned, int>> interfaces;
        Reachability expected;
    };
    // One fitting entry is enough: it must be up, not loopback, and have an IPv4 or IPv6 address.
    // In "up with IPv4" the loopback entry is passed over and the second decides; in "up with
    // IPv6" the first entry is down and again the second decides.
    const Case cases[] = {
        {"no interfaces", {}, Reachability::NotReachable},
        {"loopback only", {{up | IFF_LOOPBACK, AF_INET}, {up | IFF_LOOPBACK, AF_INET6}}, Reachability::NotReachable},
        {"down with address", {{0, AF_INET}}, Reachability::NotReachable},
        {"up without address", {{up, 0}}, Reachability::NotReachable},
        {"up with link-layer address only", {{up, AF_PACKET}}, Reachability::NotReachable},
        {"up with IPv4", {{up | IFF_LOOPBACK, AF_INET}, {up, AF_INET}}, Reachability::LocalNetwork},
        {"up with IPv6", {{0, AF_INET}, {up, AF_INET6}}, Reachability::LocalNetwork},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        // A named object keeps the nodes alive while the function walks the list.
        FakeInterfaces interfaces(row.interfaces);
        EXPECT_EQ(Device::ReachabilityFromInterfaces(interfaces.list()), row.expected);
    }
}

}  // namespace
