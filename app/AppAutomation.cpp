// What automation may ask of the app: its commands (grammar and handler, one row each) and
// the members it adds to every dump. The engine's generic commands come first.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include "app/App.h"
#include "app/catalogue/list/VideoControl.h"
#include "app/camera/ARListener.h"
#include "app/camera/CameraControl.h"
#include "app/camera/CameraScene.h"
#include "app/camera/CloudTrackerListener.h"
#include "platform/tracking/CloudRecognizer.h"
#include "app/camera/VirtualDesk.h"
#include "app/catalogue/offline/VideoDownloader.h"
#include "app/core/AppConfig.h"
#include "app/core/AppServices.h"
#include "app/core/PlayManager.h"
#include "app/player/Video.h"
#include "app/startup/Permissions.h"
#include "engine/ar/Tracking.h"
#include "engine/automation/Automation.h"
#include "engine/ui/PolygonOutline.h"
#include "platform/device/Device.h"

namespace quillet {
namespace {

using engine::ArgumentKind;
using engine::ArgumentRule;
using engine::Automation;
using engine::ScriptCommand;
using Outcome = std::optional<std::string>;

// Shared by the permission and permissions commands. A word other than the three gives nullopt,
// which both callers turn into an error text instead of changing the device.
std::optional<platform::PermissionAnswer> AnswerFromWord(const std::string& word) {
    if (word == "grant") return platform::PermissionAnswer::Grant;
    if (word == "deny") return platform::PermissionAnswer::Deny;
    if (word == "never") return platform::PermissionAnswer::Never;
    return std::nullopt;
}

// Gives the word a dump shows for a permission. "never" is also the word the permission commands
// accept, while the other two differ from theirs: a script says "grant" and the dump shows
// "granted". The return after the switch covers a value outside the enumeration, which is reported
// as denied.
const char* StateWord(platform::PermissionState state) {
    switch (state) {
        case platform::PermissionState::Granted: return "granted";
        case platform::PermissionState::Denied: return "denied";
        case platform::PermissionState::DeniedDontAskAgain: return "never";
    }
    return "denied";
}

platform::Device& Phone() { return platform::Device::Instance(); }

// As with the other handlers here, nullopt means success and a string is the error text. kNetwork
// lists none, data and wifi, so the last branch stands for wifi; a word added to that list without
// a branch here would also select LocalNetwork.
Outcome Network(Automation&, const ScriptCommand& command) {
    const std::string& word = command.args.at(0);
    Phone().SetNetworkOverride(word == "none"   ? platform::NetworkOverride::None
                               : word == "data" ? platform::NetworkOverride::CarrierData
                                                : platform::NetworkOverride::LocalNetwork);
    return std::nullopt;
}

Outcome Sdk(Automation&, const ScriptCommand& command) {
    // kSdk holds the number between kMinSdkInt and kMaxSdkInt; 34 is used only when the text does
    // not parse as an integer.
    Phone().SetSdkInt(static_cast<int>(engine::ParseInteger(command.args.at(0)).value_or(34)));
    return std::nullopt;
}

// Stores the answer to give for one permission, not the permission's state; SettingsReturn is the
// handler that sets a state directly. The name goes to the device as written, and only the answer
// word is checked.
Outcome Permission(Automation&, const ScriptCommand& command) {
    auto answer = AnswerFromWord(command.args.at(1));
    if (!answer) return "unknown answer " + command.args.at(1);
    Phone().SetAnswer(command.args.at(0), *answer);
    return std::nullopt;
}

// Sets the default answer and then the same answer for the app's three permissions by name. The
// named step matters after an earlier permission command: with "permission" having set deny for
// the camera, "permissions grant" must replace that entry as well as the default.
Outcome AllPermissions(Automation&, const ScriptCommand& command) {
    auto answer = AnswerFromWord(command.args.at(0));
    if (!answer) return "unknown answer " + command.args.at(0);
    Phone().SetDefaultAnswer(*answer);
    for (const char* name : {kPermissionCamera, kPermissionReadStorage, kPermissionNotifications})
        Phone().SetAnswer(name, *answer);
    return std::nullopt;
}

// Plays the user's visit to the system settings page, so it fails unless that page is open. The
// camera state is set before the return, so that whatever reacts to coming back already reads the
// new state. "deny" stores Denied, not DeniedDontAskAgain, so the dump then shows "denied" and not
// "never".
Outcome SettingsReturn(Automation& automation, const ScriptCommand& command) {
    if (!Phone().settingsPageOpen()) return std::string("the system settings page is not open");
    Phone().SetPermissionState(kPermissionCamera, command.args.at(0) == "grant" ? platform::PermissionState::Granted
                                                                               : platform::PermissionState::Denied);
    Phone().ReturnFromSettings();
    // One frame runs before the next command, so that the script does not go on before the app has
    // had an update after the return.
    automation.AdvanceFrames(1);
    return std::nullopt;
}

// The scripted tracker sees these pages every frame from now on (only the loaded ones count);
// "none": it sees nothing, and stays scripted until the camera is given a picture again.
Outcome Recognize(Automation&, const ScriptCommand& command) {
    platform::Tracker& tracker = engine::TrackerManager::tracker();
    // A script that names pages stands in for the page recogniser or the recognition service.
    if (!tracker.scripted()) tracker.SetSource(std::make_unique<platform::ScriptedSource>());
    // Asked for again because the source may just have been replaced; a pointer taken before the
    // check could be null.
    platform::ScriptedSource* scripted = tracker.scripted();
    // "none" empties the list only when it stands alone. Beside other words it is passed on as a
    // page name like the rest.
    if (command.args.size() == 1 && command.args[0] == "none") scripted->SetNames({});
    else scripted->SetNames(command.args);
    return std::nullopt;
}

// What the camera looks at: a picture file, a video file, a capture device, the virtual desk
// (with the first of its pages), or nothing (a plain dark picture). A picture to look at is
// searched for pages by the page recogniser (with image recognition), not by a script; nothing
// to look at is searched by nothing.
Outcome Camera(Automation&, const ScriptCommand& command) {
    const std::string& file = command.args.at(0);
    if (file == "none") {
        // The dark picture and the stopped recogniser go together: this branch is the only one
        // that does not end in UseCameraRecognizer.
        engine::CameraDevice::ShowDarkPicture();
        StopCameraRecognizer();
        return std::nullopt;
    }
    if (file == "desk") {
        // Only the first picture found is put on the desk. With no pictures the desk is still
        // asked for, with an empty path.
        const auto pages = DeskPagePictures(engine::Resources::ContentRoot());
        engine::CameraDevice::ShowDesk(pages.empty() ? std::string() : pages.front().string());
        UseCameraRecognizer();
        return std::nullopt;
    }
    std::string error;
    // A source that cannot be opened returns its error text before UseCameraRecognizer runs, so a
    // failed command does not change what looks for pages.
    if (!engine::CameraDevice::Open(file, &error)) return error;
    UseCameraRecognizer();
    return std::nullopt;
}

// The app goes to the background and comes back, as when the user switches apps.
Outcome Background(Automation&, const ScriptCommand&) {
    // With no running engine there is nothing to pause, and the command still succeeds. Unlike
    // Foreground it advances no frame.
    if (engine::Engine* running = engine::Engine::Current()) running->SetBackground(true);
    return std::nullopt;
}

Outcome Foreground(Automation& automation, const ScriptCommand&) {
    if (engine::Engine* running = engine::Engine::Current()) running->SetBackground(false);
    // A frame is run after the engine leaves the background, so the next command meets an app that
    // has been updated since its return.
    automation.AdvanceFrames(1);
    return std::nullopt;
}

// How the simulated phone is held from now on.
Outcome Orientation(Automation&, const ScriptCommand& command) {
    const std::string& word = command.args.at(0);
    using engine::DeviceOrientation;
    // The chain names five positions and leaves FaceDown for the sixth word of kOrientation. The
    // two lists must change together, or a new word would be taken as face-down.
    const DeviceOrientation held = word == "portrait"               ? DeviceOrientation::Portrait
                                   : word == "portrait-upside-down" ? DeviceOrientation::PortraitUpsideDown
                                   : word == "landscape-left"       ? DeviceOrientation::LandscapeLeft
                                   : word == "landscape-right"      ? DeviceOrientation::LandscapeRight
                                   : word == "face-up"              ? DeviceOrientation::FaceUp
                                                                    : DeviceOrientation::FaceDown;
    engine::Input::SetDeviceOrientation(held);
    return std::nullopt;
}

// These tables are the grammar that kCommands refers to: each entry describes one argument. The
// handlers that end in a default branch depend on the word lists given here.
constexpr std::array<ArgumentRule, 1> kNetwork{{{"", ArgumentKind::Choice, "none|data|wifi"}}};
// The same levels a configuration file may give.
constexpr std::array<ArgumentRule, 1> kSdk{{{"N", ArgumentKind::PositiveInteger, {}, {kMinSdkInt, kMaxSdkInt}}}};
// The name is free text, while the answer is limited to the same three words that AnswerFromWord
// knows.
constexpr std::array<ArgumentRule, 2> kPermission{{{"NAME"}, {"", ArgumentKind::Choice, "grant|deny|never"}}};
constexpr std::array<ArgumentRule, 1> kPermissions{{{"", ArgumentKind::Choice, "grant|deny|never"}}};
// Has no "never", because SettingsReturn tells only "grant" from everything else.
constexpr std::array<ArgumentRule, 1> kSettingsReturn{{{"", ArgumentKind::Choice, "grant|deny"}}};
constexpr std::array<ArgumentRule, 1> kNames{{{"NAME"}}};
constexpr std::array<ArgumentRule, 1> kCameraFile{{{"FILE|desk|none"}}};
constexpr std::array<ArgumentRule, 1> kOrientation{
    {{"", ArgumentKind::Choice, "portrait|portrait-upside-down|landscape-left|landscape-right|face-up|face-down"}}};

// Each row joins a command's word, argument rules and least and greatest argument count to its
// handler. The handlers index their arguments by these counts: Permission reads two, so its row
// demands exactly two, and Background reads none. The array size must grow with the rows; a size
// larger than the list would leave empty rows at the end.
const std::array<engine::AutomationCommand, 10> kCommands{{
    {{"network", kNetwork, 1, 1}, Network},
    {{"sdk", kSdk, 1, 1}, Sdk},
    {{"permission", kPermission, 2, 2}, Permission},
    {{"permissions", kPermissions, 1, 1}, AllPermissions},
    {{"settings-return", kSettingsReturn, 1, 1}, SettingsReturn},
    {{"recognize", kNames, 1, engine::kUnlimitedArguments, engine::TextMode::Words, "none"}, Recognize},
    {{"camera", kCameraFile, 1, 1}, Camera},
    {{"background", {}, 0, 0}, Background},
    {{"foreground", {}, 0, 0}, Foreground},
    {{"orientation", kOrientation, 1, 1}, Orientation},
}};

// The tracker, the camera and the camera screen's recognition timer.
void DumpCamera(nlohmann::json& dump) {
    // Works in scenes without a camera too: the listener, cloud listener, desk and control are
    // each tested before use, and missing ones leave empty lists, false or null in the dump.
    platform::Tracker& tracker = engine::TrackerManager::tracker();
    ARListener* listener = ARListener::instance();
    nlohmann::json tracking;
    tracking["state"] = tracker.trackerRunning() ? "running" : "stopped";
    // Null while the tracker has no kind, so a script can tell that from a named kind.
    tracking["kind"] = tracker.trackerKind() ? nlohmann::json(platform::ToString(*tracker.trackerKind())) : nlohmann::json();
    std::vector<std::string> registered = listener ? listener->registrationOrder() : std::vector<std::string>{};
    // Cloud pages are appended after the listener's own, in the order of the map they are kept in
    // rather than the order of registration.
    if (CloudTrackerListener* cloud = CloudTrackerListener::instance())
        for (const auto& [name, group] : cloud->cloudTrackablesMap) registered.push_back(name);
    tracking["registered"] = registered;
    // "registered" is what the listeners hold and "targets" is what the tracker has loaded, so the
    // two can differ, for instance for a page whose data is not loaded.
    tracking["targets"] = tracker.loadedNames();
    tracking["loaded"] = tracker.IsTrackerDataLoadCompleted();
    tracking["loads"] = tracker.loadsAsked();
    tracking["option"] = platform::ToString(tracker.trackingOption());
    // False both when there is no listener and when there is one that does not yet act on pages.
    tracking["listening"] = listener && listener->isListener;
    nlohmann::json shown = nlohmann::json::array();
    if (listener)
        for (const std::string& name : listener->registrationOrder()) {
            // Walks the names in registration order, which keeps the list in a steady order, and
            // looks each one up in the map. The reference is tested as well as the entry, since an
            // entry may outlast the object it refers to.
            auto found = listener->imageTrackablesMap.find(name);
            if (found != listener->imageTrackablesMap.end() && found->second && found->second->shown()) shown.push_back(name);
        }
    tracking["shown"] = shown;
    // Where the shown pages' outlines are drawn: their corners in screen pixels.
    nlohmann::json outlines = nlohmann::json::array();
    if (listener)
        for (const std::string& name : listener->registrationOrder()) {
            auto page = listener->imageTrackablesMap.find(name);
            // The same test as for "shown", so that only pages on screen give outlines.
            if (page == listener->imageTrackablesMap.end() || !page->second || !page->second->shown()) continue;
            std::vector<engine::PolygonOutline*> drawn;
            page->second->gameObject()->GetComponentsInChildren<engine::PolygonOutline>(drawn);
            // A page may have several outlines among its children. Each becomes an entry of its
            // own, so one name can occur more than once.
            for (const engine::PolygonOutline* outline : drawn) {
                nlohmann::json points = nlohmann::json::array();
                for (const engine::Vec2& point : outline->ScreenPoints()) points.push_back({point.x, point.y});
                outlines.push_back({{"name", name}, {"points", points}});
            }
        }
    tracking["outlines"] = outlines;
    // The pages the last frame found: where they are in the camera picture, and whether they
    // were followed from the frame before or found by a search.
    nlohmann::json found = nlohmann::json::array();
    for (const platform::TrackableResult& page : tracker.lastFound()) {
        nlohmann::json corners = nlohmann::json::array();
        for (const platform::Vec2& c : page.corners) corners.push_back({c.x, c.y});
        found.push_back({{"name", page.name}, {"corners", corners}, {"tracked", page.tracked}});
    }
    tracking["found"] = found;
    // This member is left out, not null, when the source is not a script. A scripted source that
    // sees nothing gives an empty list instead.
    if (platform::ScriptedSource* scripted = tracker.scripted()) tracking["scripted"] = scripted->names();
    // What looks for pages: the page recogniser on camera pictures, a script, nothing, the service.
    const platform::RecognitionSource& source = tracker.source();
    // The kind is told from the source's class. Whatever is none of the three tested classes is
    // called "cloud", so a new kind of source needs its own branch here.
    tracking["recognizer"] = dynamic_cast<const platform::BackgroundRecognizer*>(&source) ? "pictures"
                             : dynamic_cast<const platform::ScriptedSource*>(&source) ? "scripted"
                             : dynamic_cast<const platform::IdleSource*>(&source)     ? "none"
                                                                                       : "cloud";
    // The request counts and the followed page are written only for the cloud source; "followed"
    // is null while it follows no page.
    if (auto* cloud = dynamic_cast<platform::CloudRecognitionSource*>(&tracker.source())) {
        const platform::CloudRequestStats stats = cloud->stats();
        tracking["requests"] = {{"sent", stats.sent}, {"answered", stats.answered}, {"failed", stats.failed}};
        tracking["followed"] = cloud->followed() ? nlohmann::json(*cloud->followed()) : nlohmann::json();
    }
    dump["tracking"] = tracking;
    dump["camera"] = {{"running", engine::CameraDevice::running()},
                      {"zoom", engine::CameraDevice::zoom()},
                      {"max_zoom", engine::CameraDevice::GetMaxZoomValue()},
                      {"source", engine::CameraDevice::sourceName()},
                      {"fps", engine::CameraDevice::fps()}};
    // The desk member exists only while the camera shows the virtual desk, and gives the page and
    // the view it is seen from.
    if (auto desk = engine::CameraDevice::desk()) {
        const platform::DeskView view = desk->view();
        dump["camera"]["desk"] = {{"page", desk->pageName()},
                                  {"x", view.x}, {"y", view.y}, {"tilt_x", view.tiltX}, {"tilt_y", view.tiltY},
                                  {"rotation", view.rotation}, {"distance", view.distance}};
    }
    CameraControl* control = CameraControl::instance();
    std::optional<float> left = control ? control->TimerSecondsLeft() : std::nullopt;
    // Rounded to milliseconds, so 2.34567 seconds left is written as 2.346. Null means that there
    // is no camera control or that it reports no time left to count.
    dump["timer"] = left ? nlohmann::json(std::round(*left * 1000.f) / 1000.f) : nlohmann::json();
}

// The video scene's player; null when no player exists.
void DumpPlayer(nlohmann::json& dump) {
    std::optional<PlayerState> state = CurrentPlayerState();
    if (!state) {
        dump["player"] = nullptr;
        return;
    }
    // Times are kept to milliseconds: 12.34567 becomes 12.346.
    auto rounded = [](double seconds) { return std::round(seconds * 1000.0) / 1000.0; };
    dump["player"] = {{"source", state->source},   {"prepared", state->prepared}, {"playing", state->playing},
                      {"time", rounded(state->time)}, {"length", rounded(state->length)},
                      {"fullscreen", state->fullscreen}, {"overlay", state->overlay}};
}

// The download in flight (its video, bytes and progress) and a semester download's queue.
nlohmann::json DumpDownloads() {
    // These defaults are the whole answer when no downloader exists, so the same keys are present
    // in each dump and readers need not test for them.
    nlohmann::json downloads = {{"active", false}, {"isAllDownload", false}, {"request", nullptr},
                                {"queue", nlohmann::json::array()}, {"allSize", 0}};
    engine::World* world = engine::World::Current();
    VideoDownloader* downloader = nullptr;
    if (world)
        world->ForEachObject([&](engine::GameObject* object) {
            // The first downloader found is kept and later objects are passed over by the first
            // test. Objects about to be destroyed are skipped, so one on its way out does not hide
            // its replacement.
            if (!downloader && !object->pendingDestroy()) downloader = object->GetComponent<VideoDownloader>();
        });
    if (!downloader) return downloads;
    downloads["active"] = downloader->isDownload;
    downloads["isAllDownload"] = downloader->isAllDownload;
    downloads["allSize"] = downloader->allSize;
    downloads["queue"] = downloader->QueuedIds();
    // Both tests are needed: www must exist to be read, and isDownload says that it is in use.
    // Otherwise "request" keeps its null.
    if (downloader->www && downloader->isDownload)
        downloads["request"] = {{"id", downloader->currentId()},
                                {"url", downloader->www->url()},
                                {"progress", downloader->www->downloadProgress()},
                                {"received", downloader->www->downloadedBytes()},
                                {"expected", downloader->www->expectedBytes()}};
    return downloads;
}

// Every file of the offline folder with its size, and whether the playable copy exists.
nlohmann::json DumpOffline() {
    namespace fs = std::filesystem;
    // Starts as an empty object, so a missing or empty folder gives {} rather than null.
    nlohmann::json files = nlohmann::json::object();
    std::error_code error;
    // A folder that does not exist makes is_directory answer false through the error code, and the
    // listing is skipped. Only regular files directly in the folder are listed, by bare file name;
    // subfolders are neither listed nor entered.
    const fs::path folder = engine::Application::persistentDataPath() + "/Video";
    if (fs::is_directory(folder, error))
        for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
            if (entry.is_regular_file(error)) files[entry.path().filename().string()] = entry.file_size(error);
    // "temp" is tested apart from the folder, so it is reported even when the folder is missing.
    return {{"files", files}, {"temp", fs::exists(VideoDownloader::TempPath(), error)}};
}

// Runs for each dump and adds the app's members to the object the automation passes in. It only
// reads the app's state. DumpCamera and DumpPlayer write their own members, while the download and
// offline parts return a value that is stored here.
void DumpApp(nlohmann::json& dump) {
    // Popups: built resources under Popup/ (the loading overlay is not one), oldest first.
    dump["popups"] = nlohmann::json::array();
    // rfind with position 0 tests for a prefix: "Popup/Popup_VideoList" is listed, and a path that
    // begins with "Popup/Canvas" is left out.
    for (const std::string& path : engine::Resources::LiveInstances())
        if (path.rfind("Popup/", 0) == 0 && path.rfind("Popup/Canvas", 0) != 0) dump["popups"].push_back(path);

    // Existing may give null, in which case the flags are false and the names are empty strings.
    PlayManager* manager = PlayManager::Existing();
    dump["popupOn"] = manager && manager->popupOn;
    dump["direct"] = {{"isDirectPlay", manager && manager->isDirectPlay},
                      {"directName", manager ? manager->directName : ""},
                      {"directGrade", manager ? manager->directGrade : ""},
                      {"taggingName", manager ? manager->taggingName : ""}};
    dump["version"] = engine::Application::version();
    nlohmann::json settings = nlohmann::json::object();
    nlohmann::json events = nlohmann::json::array();
    // The store and the analytics are read only once the services have started; before that both
    // members stay empty.
    if (AppServices::Started()) {
        for (const auto& [key, value] : AppServices::store().All()) {
            // The type tag says which field of the value holds the setting. Numbers therefore stay
            // numbers in the dump: an integer 2 is written as 2, not as "2".
            switch (value.type) {
                case platform::SettingType::Integer: settings[key] = value.integer; break;
                case platform::SettingType::Float: settings[key] = value.real; break;
                case platform::SettingType::Text: settings[key] = value.text; break;
            }
        }
        for (const std::string& event : AppServices::analytics().Events()) events.push_back(event);
    }
    dump["settings"] = settings;
    dump["events"] = events;

    platform::Device& device = Phone();
    nlohmann::json states = nlohmann::json::object();
    // The three permissions of the app are reported even if they were never requested. Any other
    // name in the request log is added once: a log of camera, camera and one unknown name gives
    // four states.
    std::vector<std::string> names{kPermissionCamera, kPermissionReadStorage, kPermissionNotifications};
    for (const std::string& requested : device.requestLog())
        if (std::find(names.begin(), names.end(), requested) == names.end()) names.push_back(requested);
    for (const std::string& name : names) states[name] = StateWord(device.permissionState(name));
    // "requests" keeps the log as it is, repeats included, so a script can count how often a
    // permission was asked for.
    dump["permissions"] = {{"states", states}, {"requests", device.requestLog()}};
    nlohmann::json intents = nlohmann::json::array();
    for (const platform::Intent& intent : device.intents())
        intents.push_back({{"action", intent.action}, {"data", intent.data}, {"category", intent.category},
                           {"flags", intent.flags}});
    dump["intents"] = intents;
    dump["opened_urls"] = device.openedUrls();
    dump["quit"] = engine::Application::quitRequested();
    DumpCamera(dump);
    DumpPlayer(dump);
    dump["downloads"] = DumpDownloads();
    dump["offline"] = DumpOffline();
}

}  // namespace

// The span points at a table that lives as long as the program, so callers may keep it.
std::span<const engine::AutomationCommand> AutomationCommands() { return kCommands; }

// Adds the same table that scripts are parsed with, so a command that parses also has its handler
// here.
void InstallAutomation(engine::Automation& automation) {
    automation.AddCommands(AutomationCommands());
    automation.AddDumpMember(DumpApp);
    automation.AddDumpMember(DumpVideoList);
}

}  // namespace quillet
