#pragma once
// The desktop stand-in for the Android services the app talks to: build and package
// info, runtime permissions with their dialogs, intents and the app's settings page,
// the browser and network reachability.
//
//   auto& device = platform::Device::Instance();
//   device.onBackground = [&](bool inBackground) { engine.SetBackground(inBackground); };
//   device.RequestPermissionsAsync({"android.permission.CAMERA"}, {
//       .granted = [](const std::string&) { OpenCamera(); },
//       .denied = [](const std::string&) { ShowWhyWeNeedIt(); },
//       .deniedAndDontAskAgain = [](const std::string&) { OfferSettingsPage(); }});
//   ...
//   device.Poll();   // once per frame, on the main thread
//
// Permission answers come only from Poll(), never from inside the call that asked,
// so the app's callbacks always run from the frame loop and may ask again.
//
// Every member function is safe from any thread. Callbacks are never called with the
// device's lock held, so they may call back into the device. The public callback members
// (onBackground, log) are plain data: set them once at start-up, before other threads run.
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ifaddrs;

namespace platform {

// --- permissions ---

// What the system holds for a permission now.
enum class PermissionState { Granted, Denied, DeniedDontAskAgain };
// How the user answers a permission dialog.
enum class PermissionAnswer { Grant, Deny, Never };
// Scripted: dialogs are answered at once from the answer table (tests, automation).
// Interactive: a dialog waits until AnswerPendingDialog() (the window draws it).
enum class DialogMode { Scripted, Interactive };

// Exactly one of these is called per requested permission, with its name; an empty one is skipped.
struct PermissionCallbacks {
    std::function<void(const std::string&)> granted{};
    std::function<void(const std::string&)> denied{};
    std::function<void(const std::string&)> deniedAndDontAskAgain{};
};

// --- intents ---

struct Intent {
    std::string action{};
    std::string data{};
    std::string category{};
    int flags = 0;
    bool operator==(const Intent&) const = default;
};

// The action that, with data "package:<packageName>", opens the app's own settings page.
inline constexpr std::string_view kApplicationDetailsSettingsAction =
    "android.settings.APPLICATION_DETAILS_SETTINGS";

// --- browser and network ---

enum class Reachability { NotReachable, CarrierData, LocalNetwork };
// Auto reports what the machine's interfaces say; the others force an answer.
enum class NetworkOverride { Auto, None, CarrierData, LocalNetwork };
// Off: OpenUrl only records. On: it also starts the launcher program with the URL.
enum class UrlLaunching { Off, On };

// --- device ---

class Device {
public:
    // The one device of the process.
    static Device& Instance();
    // Restores every default: sdk 34, nothing granted, no file keeping the states, default answer
    // Grant, scripted dialogs, no queued requests, empty logs, settings page closed, launching off,
    // network Auto, no callbacks.
    static void ResetForTests();

    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // --- build and package ---
    // Build.VERSION.SDK_INT of the simulated phone (default 34).
    int sdkInt() const;
    // Changes the reported SDK level.
    void SetSdkInt(int sdkInt);
    // The app's package name, "com.tolvane.quillet".
    std::string packageName() const;

    // --- permissions (any text, e.g. "android.permission.CAMERA") ---
    // True when the system holds the permission as granted.
    bool IsPermissionGranted(const std::string& name) const;
    // The state the system holds; a permission never asked for is Denied.
    PermissionState permissionState(const std::string& name) const;
    // Sets the state directly, as the system settings page does.
    void SetPermissionState(const std::string& name, PermissionState state);
    // How the simulated user answers the next dialogs for this permission.
    void SetAnswer(const std::string& name, PermissionAnswer answer);
    // How the simulated user answers dialogs of permissions without their own answer (default Grant).
    void SetDefaultAnswer(PermissionAnswer answer);
    // Chooses whether dialogs are answered from the table or wait for AnswerPendingDialog().
    void SetDialogMode(DialogMode mode);
    // The permission whose dialog is showing (interactive mode), if any.
    std::optional<std::string> PendingDialog() const;
    // The user answers the showing dialog; its callback follows in the next Poll(). No dialog: logged, ignored.
    void AnswerPendingDialog(PermissionAnswer answer);
    // Queues a request and returns at once. Each name is answered through `callbacks` in a later
    // Poll(), in request order, one dialog at a time: granted ones without a dialog, ones in
    // DeniedDontAskAgain as deniedAndDontAskAgain without a dialog. Every name goes to requestLog().
    void RequestPermissionsAsync(const std::vector<std::string>& names, PermissionCallbacks callbacks);
    // Every permission name ever requested, in request order.
    std::vector<std::string> requestLog() const;
    // Keeps the permission states in the file at `path` from now on, as a phone keeps them until the
    // app's data is cleared: the states held now are replaced by the file's (no file: none, as after
    // a fresh install), and the file is rewritten whenever a state changes, through a temporary file
    // renamed over it. Lines of the file that cannot be read are logged and skipped; a failed write
    // is logged and the states stay held in memory. An empty path stops keeping them.
    void KeepPermissionStates(const std::string& path);

    // --- intents and the settings page ---
    // Records the intent; the details-settings intent for this package also opens the settings page
    // and sends the app to the background (onBackground(true)). Other intents are only recorded.
    void StartActivity(const Intent& intent);
    // Every intent started, in order.
    std::vector<Intent> intents() const;
    // True while the simulated settings page covers the app.
    bool settingsPageOpen() const;
    // The user goes back from the settings page: closes it and calls onBackground(false).
    void ReturnFromSettings();
    // Called when the app goes to the background (true) or comes back (false); set by the engine.
    std::function<void(bool inBackground)> onBackground;

    // --- browser ---
    // Records the URL and, when launching is on, starts the launcher with it. False when the launch failed.
    bool OpenUrl(const std::string& url);
    // Turns starting the launcher for OpenUrl on or off (default off).
    void SetUrlLaunching(UrlLaunching launching);
    // The program OpenUrl starts with the URL as its only argument (default "xdg-open", found on PATH).
    void SetUrlLauncher(std::string program);
    // Every URL passed to OpenUrl, in order.
    std::vector<std::string> openedUrls() const;

    // --- network ---
    // The override's answer, or what DetectReachability() finds under Auto.
    Reachability reachability() const;
    // Forces an answer for reachability(), or goes back to detection with Auto.
    void SetNetworkOverride(NetworkOverride networkOverride);
    // LocalNetwork when an up, non-loopback interface has an IPv4 or IPv6 address, else NotReachable.
    static Reachability DetectReachability();
    // The same decision over a getifaddrs() list (null is an empty list).
    static Reachability ReachabilityFromInterfaces(const ifaddrs* interfaces);

    // --- frame ---
    // Delivers the permission answers that are due and reaps finished launcher processes.
    // Exceptions from callbacks are logged and never escape. A Poll from inside a callback is ignored.
    void Poll();
    // Diagnostics sink (optional).
    std::function<void(const std::string&)> log;

private:
    Device() = default;

    // Where a queued permission is on its way to an answer.
    enum class RequestStage { Queued, DialogShowing, Answered };

    struct QueuedRequest {
        std::string name;
        std::shared_ptr<const PermissionCallbacks> callbacks;
        std::uint64_t duePoll = 0;  // first Poll number allowed to answer it
        RequestStage stage = RequestStage::Queued;
        PermissionAnswer userAnswer = PermissionAnswer::Deny;  // meaningful when Answered
    };

    // What one step of Poll found for the head of the queue.
    struct PollStep {
        std::optional<PermissionState> outcome;  // empty: nothing to deliver now
        std::string name;
        std::shared_ptr<const PermissionCallbacks> callbacks;
        std::vector<std::string> messages;
    };

    void RestoreDefaultsLocked();
    PollStep NextStepLocked(std::uint64_t pollNumber);
    PermissionState StateLocked(const std::string& name) const;
    // Sets a state and, when it changed, rewrites the kept file; a message when that failed.
    std::optional<std::string> SetStateLocked(const std::string& name, PermissionState state);
    std::optional<std::string> SaveStatesLocked() const;
    void Deliver(const PollStep& step);
    void NotifyBackground(bool inBackground);
    bool Launch(const std::string& program, const std::string& url);
    void ReapLaunchedProcesses();
    void Log(const std::string& message);

    mutable std::mutex mutex_;
    int sdkInt_ = 34;
    std::map<std::string, PermissionState> states_;
    std::string statesPath_;  // empty: the states live only as long as the process
    std::map<std::string, PermissionAnswer> answers_;
    PermissionAnswer defaultAnswer_ = PermissionAnswer::Grant;
    DialogMode dialogMode_ = DialogMode::Scripted;
    std::deque<QueuedRequest> queue_;
    std::vector<std::string> requestLog_;
    std::uint64_t pollCount_ = 0;  // never reset, so a request made inside a Poll is never due in it
    bool polling_ = false;
    std::vector<Intent> intents_;
    bool settingsPageOpen_ = false;
    std::vector<std::string> openedUrls_;
    UrlLaunching urlLaunching_ = UrlLaunching::Off;
    std::string urlLauncher_ = "xdg-open";
    std::vector<pid_t> launchedProcesses_;  // kept across ResetForTests so they are still reaped
    NetworkOverride networkOverride_ = NetworkOverride::Auto;
};

}  // namespace platform
