/*
 * Runs the title scene as one coroutine: intro, permission wait, legacy cleanup, version check,
 * popup wait, then the consent popup or the camera scene. Two of its waits end on flags:
 * Data::CheckPermissions, set by the permission callbacks, and isUpdate, set by CheckUpdateCo or
 * the updateAnswered hook. The hooks find the controller through instance(), and termsAccepted
 * resumes the path by calling GoHomeScene. A return from the system settings reloads the active
 * scene and so starts the sequence over.
 */
#include "app/startup/TitleControl.h"

#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/core/AppHooks.h"
#include "app/core/AppServices.h"
#include "app/core/Data.h"
#include "app/core/PlayManager.h"
#include "app/popups/Popups.h"
#include "app/startup/Permissions.h"
#include "engine/Tweens.h"
#include "engine/Web.h"
#include "engine/ui/Build.h"
#include "platform/Files.h"

namespace quillet {

// --- version file ---------------------------------------------------------------

bool ParseVersionCheck(const std::string& text, VersionCheck* out, std::string* error) {
    // The false argument turns parse exceptions off, so malformed text gives a discarded value to
    // test instead of a throw.
    nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        *error = "version file is not a JSON object";
        return false;
    }
    // Filled locally and moved to *out only at the end, so a failure leaves the caller's record
    // untouched.
    VersionCheck check;
    for (auto [key, field] : {std::pair{"force_update", &check.force_update}, {"version", &check.version},
                              {"update", &check.update}}) {
        // A server that writes null for a member it has no value for means the same as leaving it out.
        auto found = document.find(key);
        if (found == document.end() || found->is_null()) continue;
        if (!found->is_string()) {
            *error = std::string("version file member \"") + key + "\" is not a string";
            return false;
        }
        *field = found->get<std::string>();
    }
    *out = std::move(check);
    return true;
}

// An update of exactly "0", an empty version or one equal to the installed version rules the popup
// out; everything else asks for it. With 1.2.0 installed, "1.3.0" gives true and so does "1.1.0",
// because the texts are compared for equality and not for order. A record with no members gives
// true as well.
bool NeedsUpdate(const VersionCheck& check, const std::string& installedVersion) {
    if (check.update && *check.update == "0") return false;
    if (check.version && check.version->empty()) return false;
    if (check.version && *check.version == installedVersion) return false;
    return true;
}

namespace {

// Writes the version file; false with *reason when any of it did not reach the disk.
bool StoreVersionFile(const std::string& folder, const std::string& path, const std::string& text,
                      std::string* reason) {
    // folderError is not read: if the folder could not be made, the write below fails and supplies
    // the reason.
    std::error_code folderError;
    std::filesystem::create_directories(folder, folderError);
    return platform::WriteWholeFile(path, text, reason);
}

}  // namespace

// --- controller -----------------------------------------------------------------

TitleControl* TitleControl::instance() {
    // The cached handle is weak and gives null once its controller is destroyed; then the loaded
    // scenes are searched again. A miss stores null, so the next call searches too.
    if (TitleControl* cached = _instance.Get()) return cached;
    engine::World* world = engine::World::Current();
    if (!world) return nullptr;
    TitleControl* found = nullptr;
    for (engine::Scene* scene : world->loadedScenes()) {
        for (auto& root : scene->rootObjects()) {
            if (found) break;
            // Roots already marked for destruction are skipped, so a controller about to go is not
            // cached.
            if (!root->pendingDestroy()) found = root->GetComponentInChildren<TitleControl>(true);
        }
    }
    _instance = found;
    return found;
}

void TitleControl::OnCreated() {
    _instance = this;
    PlayManager::Instance()->InItializedAnalytics();
    engine::Time::setTargetFrameRate(60);
    // The pieces start invisible, and the mark also at scale 0, so that StartCo has something to
    // fade and grow.
    if (engine::Text* version = textVer.Get()) {
        version->setText(engine::Application::version());
        version->setAlpha(0.f);
    }
    if (engine::Graphic* maker = imgTolvane.Get()) maker->setAlpha(0.f);
    if (engine::Graphic* mark = logo.Get()) {
        mark->setAlpha(0.f);
        mark->rect().scale = {0.f, 0.f};
    }
}

void TitleControl::OnFirstFrame() { StartCoroutine(StartCo(), "TitleControl.StartCo"); }

engine::Task TitleControl::StartCo() {
    using engine::Ease;
    engine::Log::Info("시작");
    co_await engine::WaitSeconds(0.2f);

    if (engine::Graphic* mark = logo.Get()) {
        engine::FadeTo(mark, 1.f, 0.25f)->SetEase(Ease::OutSine);
        engine::ScaleTo(&mark->rect(), 1.f, 0.2f)->SetEase(Ease::OutBack);
    }
    // The tweens are not awaited: after 0.1 seconds the mark's 0.25 second fade is still running
    // when the next pieces begin theirs.
    co_await engine::WaitSeconds(0.1f);

    if (textVer) engine::FadeTo(textVer.Get(), 1.f, 0.3f)->SetEase(Ease::OutSine);
    if (imgTolvane) engine::FadeTo(imgTolvane.Get(), 1.f, 0.3f)->SetEase(Ease::OutSine);
    if (loading) loading->SetActive(true);
    co_await engine::WaitSeconds(0.3f);

    engine::Log::Info("퍼미션 체크하기");
    co_await CheckPermissionCo();

    CheckOldDataFile();
    co_await engine::WaitSeconds(0.5f);

    // Cleared before the check because CheckUpdateCo may set it on its way. Clearing it afterwards
    // would lose that answer, and the wait below would not end.
    isUpdate = false;
    engine::Log::Info("업데이트 Check");
    co_await CheckUpdateCo();

    // Passes at once when CheckUpdateCo has set the flag itself; after the update popup, the
    // updateAnswered hook has to set it.
    co_await engine::WaitUntil([this] { return isUpdate; });

    engine::Log::Info("팝업 열려있는상태 체크");
    // A null manager ends this wait instead of prolonging it.
    co_await engine::WaitWhile([] {
        PlayManager* manager = PlayManager::Instance();
        return manager && manager->popupOn;
    });

    co_await engine::WaitSeconds(0.5f);

    // Without a network the consent is passed over but not recorded here, so a later start with a
    // connection still asks for it.
    if (Data::Terms() || engine::Application::internetReachability() == engine::NetworkReachability::NotReachable) {
        GoHomeScene();
    } else {
        // This coroutine ends here; the termsAccepted hook carries on with GoHomeScene.
        engine::Resources::Instantiate("Popup/Popup_Term");
    }
}

engine::Task TitleControl::CheckPermissionCo() {
    // Cleared before asking, so an answer left from an earlier run cannot end the loop, and a
    // quick new answer is not wiped out.
    Data::SetCheckPermissions(false);
    if (_Permissions) _Permissions->OnGrantButtonPress();
    while (!Data::CheckPermissions()) {
        engine::Log::Info("권한 체크중");
        co_await engine::WaitSeconds(0.5f);
    }
}

void TitleControl::CheckOldDataFile() {
    for (const char* name : kLegacyFolders) {
        bookTitle = name;
        // Each folder name doubles as its own preference key, where 1 means already handled, so a
        // renamed entry would count as new.
        if (Prefs::GetInt(bookTitle, 0) == 1) continue;
        // Marked first: a folder that cannot be removed is not looked for again either.
        Prefs::SetInt(bookTitle, 1);
        DeleteFolder();
    }
}

void TitleControl::DeleteFolder() {
    // The legacy names bring their own leading slash. bookTitle must be set before this call: an
    // empty one would make the path the whole data folder, which remove_all would then delete.
    dataDirectory = engine::Application::persistentDataPath() + bookTitle;
    std::error_code error;
    // The error_code forms report through error instead of throwing; a folder that is not there is
    // passed over without a log line.
    if (!std::filesystem::is_directory(dataDirectory, error)) return;
    std::filesystem::remove_all(dataDirectory, error);
    if (error) engine::Log::Warning("cannot remove the old data folder " + dataDirectory + ": " + error.message());
}

engine::Task TitleControl::CheckUpdateCo() {
    // Each early return in this coroutine sets isUpdate first, because StartCo waits on it. A new
    // exit must do the same or the launch stops there. The popup path leaves the flag to the
    // updateAnswered hook.
    if (engine::Application::internetReachability() == engine::NetworkReachability::NotReachable) {
        isUpdate = true;
        co_return;
    }
    auto request = engine::WebRequest::Get(Data::url_ver());
    co_await request->Send();
    if (!request->succeeded()) {
        engine::Log::Warning(request->error());
        isUpdate = true;
        co_return;
    }
    // The file is kept in the data folder and read back from there.
    const std::string folder = PlayManager::Instance()->dataDirectory;
    // fileName starts with a slash, so the two are joined without a separator.
    const std::string path = folder + fileName;
    if (std::string reason; !StoreVersionFile(folder, path, request->text(), &reason)) {
        // A full disk is not a broken version file: the check is skipped as for a failed request.
        engine::Log::Warning("version check skipped: cannot store " + path + ": " + reason);
        isUpdate = true;
        co_return;
    }
    std::string readError;
    const auto stored = platform::ReadFile(path, &readError);
    std::string parseError;
    VersionCheck check;
    if (!stored || !ParseVersionCheck(*stored, &check, &parseError)) {
        // A version file that cannot be read counts as a failed check.
        engine::Log::Warning("version check skipped: " +
                             (stored ? parseError : "cannot read " + path + ": " + readError));
        isUpdate = true;
        co_return;
    }
    versionCheck = check;
    if (!NeedsUpdate(versionCheck, engine::Application::version())) {
        isUpdate = true;
        co_return;
    }
    engine::GameObject* popup = engine::Resources::Instantiate("Popup/Popup_Update");
    // Only "0" leaves the update optional. A missing or null force_update, or any other text,
    // forces it: {"version":"2.0"} on an installed 1.0 gives a forced update.
    if (auto* update = popup ? popup->GetComponent<PopupUpdate>() : nullptr)
        update->SetForceUpdate(!(versionCheck.force_update && *versionCheck.force_update == "0"));
}

void TitleControl::GoHomeScene() {
    engine::Log::Info("GoHomeScene");
    // The work runs in its own coroutine, so a caller such as the termsAccepted hook returns at
    // once.
    StartCoroutine(GoHomeSceneCo(), "TitleControl.GoHomeSceneCo");
}

engine::Task TitleControl::GoHomeSceneCo() {
    if (textVer) textVer->gameObject()->SetActive(false);
    co_await engine::WaitSeconds(0.5f);
    // The app manager outlives scenes, but the wait holds it only weakly all the same.
    engine::Ref<PlayManager> manager = PlayManager::Instance();
    manager->GetData();
    // Named, not a temporary inside the co_await: g++ 12 destroys such a temporary twice,
    // which a capture with a destructor (this weak handle) does not survive.
    const auto dataLoaded = [manager] { return !manager || manager->isDataLoad; };
    co_await engine::WaitUntil(dataLoaded);
    // The wait also ends when the manager is gone, so the handle is tested again before use.
    if (manager) manager->LoadScene(Data::scene_camera, false);
}

void TitleControl::OnFocus(bool hasFocus) {
    AppHooks& hooks = AppHooks::Get();
    // Focus changes that do not follow a trip to the settings are ignored. The flag is then
    // cleared before the reload, so one trip causes one reload.
    if (!hasFocus || !hooks.returnedFromSettings) return;
    hooks.returnedFromSettings = false;
    Data::SetCheckPermissions(AndroidPermissionsManager::IsPermissionGranted("android.permission.CAMERA"));
    // The reload gives the title scene a new controller, whose StartCo goes through the permission
    // step again.
    engine::SceneManager::LoadScene(engine::SceneManager::ActiveSceneName());
}

// --- scene ----------------------------------------------------------------------

void RegisterTitleScene() {
    // The update and consent popups answer to whichever title controller is open.
    AppHooks::Get().updateAnswered = [] {
        // Releases the isUpdate wait in StartCo; with no title controller open the answer has no
        // effect.
        if (TitleControl* title = TitleControl::instance()) title->isUpdate = true;
    };
    AppHooks::Get().termsAccepted = [] {
        if (TitleControl* title = TitleControl::instance()) title->GoHomeScene();
    };
    engine::SceneManager::Register(Data::scene_title, [](engine::Scene&) {
        using namespace engine::ui;
        engine::GameObject* canvas = CanvasRoot("Canvas");
        ImageAt(canvas, "background", Rgb(0xfdfbf6), {0, 0}, {0, 0}, {0, 0})->rect().Stretch();
        engine::Image* logo = ImageAt(canvas, "logo", Rgb(0xffffff), {0.5f, 0.5f}, {0, -120}, {420, 420});
        logo->sprite = engine::Resources::LoadTexture("images/app_logo");
        // A missing texture leaves a coloured block in the logo's place, since plain white would
        // hardly show on the near-white background.
        if (!logo->sprite) logo->color = Rgb(0x2f855a);
        engine::Text* version = Label(canvas, "textVer", "", 28, Rgb(0x718096), {0.5f, 1.f}, {0, -200}, {400, 40});
        engine::Image* maker = ImageAt(canvas, "imgTolvane", Rgb(0xffffff), {0.5f, 1.f}, {0, -110}, {300, 90});
        maker->sprite = engine::Resources::LoadTexture("images/tolvane_logo");
        maker->preserveAspect = true;
        if (!maker->sprite) maker->color = Rgb(0x1a365d);
        // The title's own loading indicator: a turning ring.
        engine::Image* ring = ImageAt(canvas, "loading", Rgb(0x2f855a), {0.5f, 0.5f}, {0, 200}, {64, 64});
        ring->sprite = engine::Resources::LoadTexture("images/loading_ring");
        // One full turn per second at constant speed, starting again from the same angle, so the
        // restart does not show.
        engine::RotateTo(&ring->rect(), 360.f, 1.f, engine::RotateMode::Exact)
            ->SetLoops(-1, engine::LoopType::Restart)
            .SetEase(engine::Ease::Linear);
        engine::GameObject* loading = ring->gameObject();
        // Stays hidden until StartCo switches it on together with the version text.
        loading->SetActive(false);

        engine::GameObject* controllerObject = engine::GameObject::Create("TitleControl", canvas);
        auto* permissions = controllerObject->AddComponent<Permissions>();
        // The controller needs its links before its creation step runs.
        controllerObject->SetActive(false);
        auto* control = controllerObject->AddComponent<TitleControl>();
        control->logo = logo;
        control->textVer = version;
        control->imgTolvane = maker;
        control->loading = loading;
        control->_Permissions = permissions;
        // Activating any earlier would let OnCreated find empty links, and the pieces would stand
        // fully visible before the intro instead of fading in.
        controllerObject->SetActive(true);
    });
}

}  // namespace quillet
