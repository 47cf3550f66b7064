/*
 * Simulates a phone's permission dialogs, settings page, browser launches and network state in one
 * process-wide object. Permission requests enter a queue that Poll works through: NextStepLocked
 * settles the head under the mutex, then Deliver runs the app's callback with the mutex released.
 * The resulting states live in a map that is written to a file on change when a path is set.
 * Methods ending in Locked need the caller to hold the mutex; it is not recursive, so they hand
 * messages back to be logged after unlocking. Launched browser processes are tracked by pid until
 * a Poll reaps them.
 */
#include "platform/device/Device.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <sstream>
#include <utility>

#include "platform/Files.h"

extern char** environ;

namespace platform {

namespace {

constexpr const char* kPackageName = "com.tolvane.quillet";

// The final return is reached only for a value outside the enumerators and falls back to the plain
// refusal, which lets a later request ask again.
PermissionState StateForAnswer(PermissionAnswer answer) {
    switch (answer) {
        case PermissionAnswer::Grant: return PermissionState::Granted;
        case PermissionAnswer::Deny: return PermissionState::Denied;
        case PermissionAnswer::Never: return PermissionState::DeniedDontAskAgain;
    }
    return PermissionState::Denied;
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

// The words of the kept permission file: one "<name> <state>" line per permission.
const char* StateWord(PermissionState state) {
    switch (state) {
        case PermissionState::Granted: return "granted";
        case PermissionState::Denied: return "denied";
        case PermissionState::DeniedDontAskAgain: return "never";
    }
    return "denied";
}

// Reverses StateWord. The match is exact, so "Granted" with a capital gives nullopt and
// KeepPermissionStates skips that line.
std::optional<PermissionState> StateFromWord(const std::string& word) {
    if (word == "granted") return PermissionState::Granted;
    if (word == "denied") return PermissionState::Denied;
    if (word == "never") return PermissionState::DeniedDontAskAgain;
    return std::nullopt;
}

// Writes `text` to `path` so that a reader finds the old file or the new one, never a part:
// a temporary file beside it, flushed to disk, then renamed over it.
std::optional<std::string> ReplaceFile(const std::string& path, const std::string& text) {
    // The name differs only by process, so two writers of one path in the same process would share
    // it; SaveStatesLocked runs under the device's mutex, which keeps them apart. Staying in the
    // same directory lets the rename replace the target in one step.
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0) return "cannot write " + temporary + ": " + ErrorText(errno);
    size_t written = 0;
    // Holds the first failure only. Later calls may overwrite errno, so the cause is copied at
    // once and the steps after it do not replace it.
    int error = 0;
    while (written < text.size() && error == 0) {
        // A write may take only part of the text: if 60 of 100 bytes go through, the next call
        // starts at offset 60 with 40 left. An interrupted call is simply repeated.
        const ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
        if (count > 0) written += static_cast<size_t>(count);
        else if (count < 0 && errno != EINTR) error = errno;
    }
    // The data must reach the disk before the rename, or a power loss could leave the final name
    // on an empty or partial file.
    if (error == 0 && ::fsync(descriptor) != 0) error = errno;
    if (::close(descriptor) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return "cannot write " + path + ": " + ErrorText(error);
    }
    return std::nullopt;
}

// Describes how a launcher process ended, or an empty text when it ended well.
std::string ExitProblem(int status) {
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0) return {};
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) return "was killed by signal " + std::to_string(WTERMSIG(status));
    return "ended abnormally";
}

// Owns the spawn attribute objects so every exit path destroys them.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    // These flags record which init calls succeeded, because destroying an object that was never
    // initialised is undefined.
    bool actionsReady = false;
    bool attributesReady = false;
    ~SpawnSetup() {
        if (actionsReady) posix_spawn_file_actions_destroy(&actions);
        if (attributesReady) posix_spawnattr_destroy(&attributes);
    }
};

}  // namespace

// --- instance ---

Device& Device::Instance() {
    // Built on first use; the language runs this initialisation once even when several threads
    // arrive together.
    static Device device;
    return device;
}

void Device::ResetForTests() {
    Device& device = Instance();
    {
        std::lock_guard lock(device.mutex_);
        device.RestoreDefaultsLocked();
    }
    // The callbacks are not guarded by the mutex, so no other thread may be using them during a
    // reset.
    device.onBackground = nullptr;
    device.log = nullptr;
}

// The poll counter, the polling flag and the launched processes are left alone. Clearing the flag
// would let a reset made inside a callback open the way for a nested Poll. The kept file is not
// touched either: only its path is forgotten, so a later KeepPermissionStates can load it again.
void Device::RestoreDefaultsLocked() {
    sdkInt_ = 34;
    states_.clear();
    statesPath_.clear();
    answers_.clear();
    defaultAnswer_ = PermissionAnswer::Grant;
    dialogMode_ = DialogMode::Scripted;
    queue_.clear();
    requestLog_.clear();
    intents_.clear();
    settingsPageOpen_ = false;
    openedUrls_.clear();
    urlLaunching_ = UrlLaunching::Off;
    urlLauncher_ = "xdg-open";
    networkOverride_ = NetworkOverride::Auto;
}

// --- build and package ---

int Device::sdkInt() const {
    std::lock_guard lock(mutex_);
    return sdkInt_;
}

void Device::SetSdkInt(int sdkInt) {
    std::lock_guard lock(mutex_);
    sdkInt_ = sdkInt;
}

std::string Device::packageName() const {
    return kPackageName;
}

// --- permissions ---

PermissionState Device::StateLocked(const std::string& name) const {
    auto found = states_.find(name);
    return found == states_.end() ? PermissionState::Denied : found->second;
}

bool Device::IsPermissionGranted(const std::string& name) const {
    return permissionState(name) == PermissionState::Granted;
}

PermissionState Device::permissionState(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return StateLocked(name);
}

void Device::SetPermissionState(const std::string& name, PermissionState state) {
    // Carried out of the locked block because Log runs the sink, which may call back into the
    // device and would then block on a mutex its own thread holds.
    std::optional<std::string> problem;
    {
        std::lock_guard lock(mutex_);
        problem = SetStateLocked(name, state);
    }
    if (problem) Log("device: " + *problem);
}

std::optional<std::string> Device::SetStateLocked(const std::string& name, PermissionState state) {
    const auto found = states_.find(name);
    // An unchanged state costs no file write. A name missing from the map does not count as
    // unchanged, so setting Denied on a new permission still stores it and adds a "denied" line.
    if (found != states_.end() && found->second == state) return std::nullopt;
    states_[name] = state;
    return SaveStatesLocked();
}

std::optional<std::string> Device::SaveStatesLocked() const {
    if (statesPath_.empty()) return std::nullopt;
    std::string text = "# permission states of the simulated phone: name, then granted, denied or never\n";
    // The whole file is rebuilt from the map in name order, so lines skipped while loading are not
    // carried over.
    for (const auto& [name, state] : states_) text += name + " " + StateWord(state) + "\n";
    return ReplaceFile(statesPath_, text);
}

void Device::KeepPermissionStates(const std::string& path) {
    std::vector<std::string> messages;
    // Parsing fills a local map before the lock is taken, so disk reading holds up no other thread
    // and the new states replace the old ones in one move.
    std::map<std::string, PermissionState> kept;
    std::error_code missing;
    // This overload returns false instead of throwing, so a path that cannot be examined is
    // treated like a missing file.
    if (!path.empty() && std::filesystem::exists(path, missing)) {
        std::string reason;
        if (const auto text = ReadFile(path, &reason)) {
            std::istringstream lines(*text);
            std::string line;
            for (int number = 1; std::getline(lines, line); ++number) {
                if (line.empty() || line.front() == '#') continue;
                std::istringstream words(line);
                std::string name;
                std::string word;
                std::string extra;
                // The third word is read only to detect surplus text: "X granted" passes, "X
                // granted now" fills extra and is skipped, and "X" alone leaves word empty, which
                // matches no state. If a name is repeated, its last valid line wins.
                words >> name >> word >> extra;
                const auto state = StateFromWord(word);
                if (name.empty() || !state || !extra.empty()) {
                    messages.push_back("device: " + path + ":" + std::to_string(number) +
                                       ": not a permission state, skipped");
                    continue;
                }
                kept[name] = *state;
            }
        } else {
            messages.push_back("device: cannot read " + path + ": " + reason + "; no permission is remembered");
        }
    }
    {
        std::lock_guard lock(mutex_);
        statesPath_ = path;
        // With an empty path the states in memory stay as they are and only saving stops. Nothing
        // is written here; the file is first rewritten when a state changes.
        if (!path.empty()) states_ = std::move(kept);
    }
    for (const std::string& message : messages) Log(message);
}

void Device::SetAnswer(const std::string& name, PermissionAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_[name] = answer;
}

void Device::SetDefaultAnswer(PermissionAnswer answer) {
    std::lock_guard lock(mutex_);
    defaultAnswer_ = answer;
}

void Device::SetDialogMode(DialogMode mode) {
    std::lock_guard lock(mutex_);
    dialogMode_ = mode;
}

std::optional<std::string> Device::PendingDialog() const {
    std::lock_guard lock(mutex_);
    if (queue_.empty() || queue_.front().stage != RequestStage::DialogShowing) return std::nullopt;
    return queue_.front().name;
}

void Device::AnswerPendingDialog(PermissionAnswer answer) {
    std::optional<std::string> problem;
    bool answered = false;
    {
        std::lock_guard lock(mutex_);
        if (!queue_.empty() && queue_.front().stage == RequestStage::DialogShowing) {
            QueuedRequest& head = queue_.front();
            // The request stays in the queue for NextStepLocked to deliver, but PendingDialog
            // turns empty at once and a second answer finds no dialog.
            head.stage = RequestStage::Answered;
            head.userAnswer = answer;
            // The system holds the answer from the moment the user taps; the app hears of it next Poll.
            problem = SetStateLocked(head.name, StateForAnswer(answer));
            answered = true;
        }
    }
    if (problem) Log("device: " + *problem);
    if (answered) return;
    Log("device: no permission dialog is showing; the answer is ignored");
}

void Device::RequestPermissionsAsync(const std::vector<std::string>& names, PermissionCallbacks callbacks) {
    // One shared copy serves all names of the request and lives until the last queue entry or poll
    // step using it is gone.
    auto shared = std::make_shared<const PermissionCallbacks>(std::move(callbacks));
    std::lock_guard lock(mutex_);
    for (const std::string& name : names) {
        requestLog_.push_back(name);
        // With pollCount_ at 7 the request is due in Poll 8; one made by a callback during Poll 8
        // gets 9 and waits for the next call. Repeated names are queued separately, and each gets
        // its own answer.
        queue_.push_back(QueuedRequest{.name = name, .callbacks = shared, .duePoll = pollCount_ + 1});
    }
}

std::vector<std::string> Device::requestLog() const {
    std::lock_guard lock(mutex_);
    return requestLog_;
}

Device::PollStep Device::NextStepLocked(std::uint64_t pollNumber) {
    PollStep step;
    // Entries are appended and the counter only rises, so due numbers never fall along the queue
    // and checking the head is enough. This also ends the loop in Poll when a callback keeps
    // asking again.
    if (queue_.empty() || queue_.front().duePoll > pollNumber) return step;
    QueuedRequest& head = queue_.front();
    const PermissionState current = StateLocked(head.name);

    // Tested before the current state: after a plain Deny that state is Denied, and falling
    // through would show the dialog again instead of delivering the answer.
    if (head.stage == RequestStage::Answered) {
        step.outcome = StateForAnswer(head.userAnswer);
    } else if (current != PermissionState::Denied) {
        // Granted, or denied for good: the system answers without asking the user.
        step.outcome = current;
    } else if (dialogMode_ == DialogMode::Interactive) {
        // The head stays queued without an outcome, which ends this Poll and makes the entries
        // behind it wait, even for permissions already granted. The stage check logs the dialog
        // once rather than every frame. If SetPermissionState changes the state to something other
        // than Denied meanwhile, the branch above answers and the dialog disappears.
        if (head.stage != RequestStage::DialogShowing) {
            head.stage = RequestStage::DialogShowing;
            step.messages.push_back("device: permission dialog for " + head.name);
        }
        return step;
    } else {
        auto own = answers_.find(head.name);
        const PermissionAnswer answer = own == answers_.end() ? defaultAnswer_ : own->second;
        step.outcome = StateForAnswer(answer);
        // Stored before the callback runs, so IsPermissionGranted called inside it already agrees
        // with the answer.
        if (auto problem = SetStateLocked(head.name, *step.outcome)) step.messages.push_back("device: " + *problem);
    }
    step.name = head.name;
    step.callbacks = head.callbacks;
    // Removed before delivery, so the step carries its own name and callbacks. A callback may then
    // queue more requests or reset the device without invalidating what is being delivered.
    queue_.pop_front();
    return step;
}

void Device::Deliver(const PollStep& step) {
    // Needs a step with an outcome, which Poll checks first; a step with an outcome also has its
    // callbacks set.
    const PermissionCallbacks& callbacks = *step.callbacks;
    const std::function<void(const std::string&)>* chosen = &callbacks.denied;
    if (*step.outcome == PermissionState::Granted) chosen = &callbacks.granted;
    if (*step.outcome == PermissionState::DeniedDontAskAgain) chosen = &callbacks.deniedAndDontAskAgain;
    if (!*chosen) return;
    try {
        (*chosen)(step.name);
    } catch (const std::exception& error) {
        Log("device: permission callback for " + step.name + " threw: " + error.what());
    } catch (...) {
        Log("device: permission callback for " + step.name + " threw");
    }
}

// --- frame ---

void Device::Poll() {
    std::uint64_t pollNumber = 0;
    {
        std::lock_guard lock(mutex_);
        // An ignored call leaves before the counter moves, so poll numbers advance only for calls
        // that do the work. Calls from another thread during a Poll are dropped in the same way.
        if (polling_) return;
        polling_ = true;
        pollNumber = ++pollCount_;
    }
    // Clears the flag however the loop ends, so one bad frame does not stop every later Poll.
    struct PollingFlag {
        Device& device;
        ~PollingFlag() {
            std::lock_guard lock(device.mutex_);
            device.polling_ = false;
        }
    } pollingFlag{*this};

    ReapLaunchedProcesses();
    // The lock is taken afresh for each step and released before logging and delivery. Three due
    // requests in scripted mode are all answered in this one call; the loop stops at an empty
    // queue, a head not yet due or a waiting dialog.
    for (;;) {
        PollStep step;
        {
            std::lock_guard lock(mutex_);
            step = NextStepLocked(pollNumber);
        }
        for (const std::string& message : step.messages) Log(message);
        if (!step.outcome) break;
        Deliver(step);
    }
}

// --- intents and the settings page ---

void Device::StartActivity(const Intent& intent) {
    const bool opensSettings =
        intent.action == kApplicationDetailsSettingsAction && intent.data == std::string("package:") + kPackageName;
    // Decided under the lock and acted on after it. If two threads open the page together, only
    // one finds it closed, so the app hears of going to the background once per opening.
    bool wentToBackground = false;
    {
        std::lock_guard lock(mutex_);
        intents_.push_back(intent);
        if (opensSettings && !settingsPageOpen_) {
            settingsPageOpen_ = true;
            wentToBackground = true;
        }
    }
    if (wentToBackground) {
        NotifyBackground(true);
    } else if (opensSettings) {
        Log("device: the settings page is already open");
    }
}

std::vector<Intent> Device::intents() const {
    std::lock_guard lock(mutex_);
    return intents_;
}

bool Device::settingsPageOpen() const {
    std::lock_guard lock(mutex_);
    return settingsPageOpen_;
}

void Device::ReturnFromSettings() {
    {
        std::lock_guard lock(mutex_);
        if (!settingsPageOpen_) {
            // Nothing covers the app, so there is nothing to come back from.
            return;
        }
        // Cleared before the callback, which therefore sees the page closed and may open it again.
        settingsPageOpen_ = false;
    }
    NotifyBackground(false);
}

void Device::NotifyBackground(bool inBackground) {
    if (!onBackground) return;
    try {
        onBackground(inBackground);
    } catch (const std::exception& error) {
        Log(std::string("device: background callback threw: ") + error.what());
    } catch (...) {
        Log("device: background callback threw");
    }
}

// --- browser ---

bool Device::OpenUrl(const std::string& url) {
    UrlLaunching launching = UrlLaunching::Off;
    std::string program;
    {
        std::lock_guard lock(mutex_);
        // Recorded before any launch, so the list also holds URLs that were refused or whose
        // launcher did not start.
        openedUrls_.push_back(url);
        launching = urlLaunching_;
        program = urlLauncher_;
    }
    if (launching == UrlLaunching::Off) return true;
    return Launch(program, url);
}

void Device::SetUrlLaunching(UrlLaunching launching) {
    std::lock_guard lock(mutex_);
    urlLaunching_ = launching;
}

void Device::SetUrlLauncher(std::string program) {
    std::lock_guard lock(mutex_);
    urlLauncher_ = std::move(program);
}

std::vector<std::string> Device::openedUrls() const {
    std::lock_guard lock(mutex_);
    return openedUrls_;
}

// True means the launcher was started, not that it showed the page; its exit status is examined
// later by ReapLaunchedProcesses. The posix_spawn family returns error numbers instead of setting
// errno, so result passes through the setup and the first failure skips the remaining steps.
bool Device::Launch(const std::string& program, const std::string& url) {
    // A URL that looks like an option would be read by the launcher as one.
    if (url.empty() || url.front() == '-') {
        Log("device: refusing to open the URL \"" + url + "\"");
        return false;
    }

    SpawnSetup setup;
    int result = posix_spawn_file_actions_init(&setup.actions);
    setup.actionsReady = result == 0;
    if (result == 0) result = posix_spawnattr_init(&setup.attributes);
    setup.attributesReady = setup.actionsReady && result == 0;
    // The browser must not read the app's terminal.
    if (result == 0) result = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (result == 0) {
        // The child starts clean: nothing blocked, and the signals the app may ignore (a
        // network app ignores SIGPIPE) back to their defaults. Its own process group keeps
        // a Ctrl-C in the app's terminal from reaching the browser.
        sigset_t noSignals;
        sigemptyset(&noSignals);
        sigset_t defaultSignals;
        sigemptyset(&defaultSignals);
        for (int signalNumber : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD}) {
            sigaddset(&defaultSignals, signalNumber);
        }
        result = posix_spawnattr_setsigmask(&setup.attributes, &noSignals);
        if (result == 0) result = posix_spawnattr_setsigdefault(&setup.attributes, &defaultSignals);
        if (result == 0) result = posix_spawnattr_setpgroup(&setup.attributes, 0);
        if (result == 0) {
            // The mask, signal defaults and group set above take effect only with these flags.
            // Group 0 makes the child leader of a new group numbered by its own pid.
            result = posix_spawnattr_setflags(
                &setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
        }
    }
    if (result != 0) {
        Log("device: could not prepare to start " + program + ": " + ErrorText(result));
        return false;
    }

    // The argument array needs writable strings, hence the copies. No shell takes part, so a space
    // or "&" in the URL reaches the program unchanged within one argument.
    std::string programArgument = program;
    std::string urlArgument = url;
    char* arguments[] = {programArgument.data(), urlArgument.data(), nullptr};
    pid_t child = 0;
    result = posix_spawnp(&child, program.c_str(), &setup.actions, &setup.attributes, arguments, environ);
    if (result != 0) {
        Log("device: could not start " + program + ": " + ErrorText(result));
        return false;
    }
    std::lock_guard lock(mutex_);
    launchedProcesses_.push_back(child);
    return true;
}

void Device::ReapLaunchedProcesses() {
    std::vector<pid_t> running;
    {
        std::lock_guard lock(mutex_);
        // Waiting and logging work on a copy, because Log must not run with the mutex held.
        running = launchedProcesses_;
    }
    if (running.empty()) return;

    std::vector<pid_t> finished;
    for (pid_t child : running) {
        int status = 0;
        // WNOHANG keeps the frame from blocking. A child still running gives 0, which matches
        // neither branch, so it is looked at again in a later Poll.
        const pid_t waited = waitpid(child, &status, WNOHANG);
        if (waited == child) {
            finished.push_back(child);
            const std::string problem = ExitProblem(status);
            if (!problem.empty()) Log("device: the URL launcher " + problem);
        } else if (waited < 0 && errno != EINTR) {
            // Someone else reaped it, or it is not ours: stop tracking it.
            finished.push_back(child);
        }
    }
    std::lock_guard lock(mutex_);
    // Removes by pid rather than storing the copy back, since another thread may have launched
    // something meanwhile: with 10 and 11 copied, 10 finished and 12 added, 11 and 12 remain.
    std::erase_if(launchedProcesses_, [&](pid_t child) {
        return std::find(finished.begin(), finished.end(), child) != finished.end();
    });
}

// --- network ---

Reachability Device::reachability() const {
    NetworkOverride networkOverride = NetworkOverride::Auto;
    {
        std::lock_guard lock(mutex_);
        // Copied so that detection, which asks the system, runs without the lock.
        networkOverride = networkOverride_;
    }
    switch (networkOverride) {
        case NetworkOverride::Auto: return DetectReachability();
        case NetworkOverride::None: return Reachability::NotReachable;
        // Only an override gives this answer; detection reports LocalNetwork or NotReachable.
        case NetworkOverride::CarrierData: return Reachability::CarrierData;
        case NetworkOverride::LocalNetwork: return Reachability::LocalNetwork;
    }
    return Reachability::NotReachable;
}

void Device::SetNetworkOverride(NetworkOverride networkOverride) {
    std::lock_guard lock(mutex_);
    networkOverride_ = networkOverride;
}

Reachability Device::DetectReachability() {
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) return Reachability::NotReachable;
    // The result is a plain enum value, so nothing refers to the list once it is freed.
    const Reachability result = ReachabilityFromInterfaces(interfaces);
    freeifaddrs(interfaces);
    return result;
}

Reachability Device::ReachabilityFromInterfaces(const ifaddrs* interfaces) {
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        // An interface may be listed without an address, so this test must come before the family
        // is read.
        if (entry->ifa_addr == nullptr) continue;
        const int family = entry->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        // The first entry that passes settles the answer. With only loopback up the result is
        // NotReachable; no traffic is sent, so LocalNetwork does not show that a remote host
        // answers.
        if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
        return Reachability::LocalNetwork;
    }
    return Reachability::NotReachable;
}

// --- diagnostics ---

void Device::Log(const std::string& message) {
    // Callers must have released the mutex, since the sink may call back into the device.
    if (!log) return;
    try {
        log(message);
    } catch (...) {
        // A failing diagnostics sink must not take the caller down with it.
    }
}

}  // namespace platform
