/*
 * Builds the camera scene and decides which pages it can recognise and by what means. The
 * configured recognition value picks the path: "cloud" gives one cloud trackable per shipped name
 * and a CloudTrackerListener, while other values give image trackables grouped by grade and an
 * ARListener. The builder creates the controller and the listener switched off, fills in their
 * references and activates them last. The remaining functions produce the page names, find feature
 * files and set the tracker's source; the local recogniser is swapped in and out, while the cloud
 * source, once configured, is left in place.
 */
#include "app/camera/CameraScene.h"

#include <filesystem>

#include "app/camera/ARListener.h"
#include "app/camera/CameraControl.h"
#include "app/camera/CloudTrackerListener.h"
#include "app/core/AppServices.h"
#include "app/camera/PinchZoom.h"
#include "app/camera/PopupVideoTwoSelect.h"
#include "app/camera/VirtualDesk.h"
#include "app/core/Data.h"
#include "app/core/PlayManager.h"
#include "engine/Engine.h"
#include "engine/ar/Tracking.h"
#include "engine/ui/Build.h"
#include "engine/ui/Image.h"
#include "engine/ui/PolygonOutline.h"
#include "platform/Files.h"
#include "platform/http/Address.h"
#include "platform/tracking/CloudRecognizer.h"
#include "platform/tracking/PageRecognizer.h"
#include "platform/tracking/TrackerData.h"

namespace quillet {

namespace {

using engine::Vec2;
using namespace engine::ui;

// The two-choice pages of each grade.
const std::array<std::vector<std::string>, 3> kTwoChoicePages{{
    {"1_snack1_dolls1", "1_light1_video1"},
    {"2_can2_silver2", "2_earth2_sun2", "2_temp2_gas2"},
    {},
}};

// What a tracked page shows over the camera picture: a line along the page's four edges, where
// the page lies in the picture (its trackable gives the outline the page's corners).
void AddOutline(engine::GameObject* page) {
    engine::GameObject* content = Panel(page, "outline");
    auto* outline = content->AddComponent<engine::PolygonOutline>();
    outline->color = Rgb(0x7cf3a0);
    outline->thickness = 6.f;
}

// Creates one page under the camera picture and returns its trackable. The storage type it sets
// also tells the caller whether a feature file was found: Absolute if so, StreamingAssets if not.
// In the second case the name is added to `withoutFeatures`, which must not be null.
engine::ImageTrackableBehaviour* AddPage(engine::GameObject* cameraView, const std::string& name,
                                         std::vector<std::string>* withoutFeatures) {
    engine::GameObject* page = engine::GameObject::Create(name, cameraView);
    page->rect().Stretch();
    auto* trackable = page->AddComponent<engine::ImageTrackableBehaviour>();
    trackable->trackableName = name;
    // The page's features, as the build made them; without them only its name can be loaded
    // (a scripted camera still finds it, a real one cannot).
    const std::filesystem::path features = PageTrackerDataPath(engine::Resources::ContentRoot(), name);
    if (!features.empty()) {
        trackable->trackerDataFileName = features.string();
        trackable->storageType = engine::StorageType::Absolute;
    } else {
        trackable->trackerDataFileName = TrackerDataFile(name);
        trackable->storageType = engine::StorageType::StreamingAssets;
        withoutFeatures->push_back(name);
    }
    AddOutline(page);
    // Nothing has been recognised yet, so the page begins in the state of a failed track.
    trackable->OnTrackFail();
    return trackable;
}

// The cloud counterpart of AddPage: the trackable gets only its name, with no feature file to look
// for, and the scene builder does not hand it to a listener.
engine::CloudTrackableBehaviour* AddCloudPage(engine::GameObject* cameraView, const std::string& name) {
    engine::GameObject* page = engine::GameObject::Create(name, cameraView);
    page->rect().Stretch();
    auto* trackable = page->AddComponent<engine::CloudTrackableBehaviour>();
    trackable->cloudName = name;
    AddOutline(page);
    trackable->OnTrackFail();
    return trackable;
}

// Before the services have started there is no configuration to ask, and the answer is the local
// path.
bool CloudRecognition() { return AppServices::Started() && AppServices::config().recognition == "cloud"; }

// The question shown by the back key: leave the app, or stay on the camera.
engine::GameObject* BuildBackKeyPopup(engine::GameObject* canvas, CameraControl* control) {
    engine::GameObject* root = Panel(canvas, "backKeyPopup");
    root->AddComponent<engine::Image>()->color = Rgb(0x000000, 0.55f);
    engine::Image* panel = ImageAt(root, "panel", Rgb(0xffffff), {0.5f, 0.5f}, {0, 0}, {600, 360});
    Label(panel->gameObject(), "textExit", "앱을 종료하시겠습니까?", 34, Rgb(0x2d3748), {0.5f, 0.f}, {0, 120},
          {540, 100});
    ButtonAt(panel->gameObject(), "btnStay", "취소", Rgb(0x718096), {0.5f, 1.f}, {-140, -70}, {240, 90}, "Click_Stay",
             CallWhileAlive(control, &CameraControl::Click_Stay));
    ButtonAt(panel->gameObject(), "btnQuit", "종료", Rgb(0x2f855a), {0.5f, 1.f}, {140, -70}, {240, 90}, "Click_Quit",
             CallWhileAlive(control, &CameraControl::Click_Quit));
    // Hidden until CameraControl::OnUpdate sees the back key with no popup open; Click_Stay hides
    // it again.
    root->SetActive(false);
    return root;
}

// The button's own caption stays empty because icon and text are separate children. Both have
// raycasts turned off so that a press on them reaches the button beneath. `x` is measured from the
// middle of the bottom edge: -270, -90, 90 and 270 space the four 150-wide buttons 180 apart,
// leaving gaps of 30.
engine::Button* IconButton(engine::GameObject* parent, const std::string& name, const std::string& caption,
                           const char* icon, float x, const std::string& handler, std::function<void()> action) {
    engine::Button* button = ButtonAt(parent, name, "", Rgb(0x000000, 0.45f), {0.5f, 1.f}, {x, -110}, {150, 150},
                                      handler, std::move(action));
    engine::Image* picture = ImageAt(button->gameObject(), name + "Icon", Rgb(0xffffff), {0.5f, 0.f}, {0, 55}, {64, 64});
    picture->sprite = engine::Resources::LoadTexture(icon);
    picture->preserveAspect = true;
    picture->raycastTarget = false;
    Label(button->gameObject(), name + "Caption", caption, 22, Rgb(0xffffff), {0.5f, 1.f}, {0, -30}, {150, 36})
        ->raycastTarget = false;
    return button;
}

void BuildCameraScene(engine::Scene&) {
    PlayManager* manager = PlayManager::Instance();
    // The page names are derived from the catalogue, so it has to be read before CameraPages runs.
    // A failed read is logged and the scene is still built; without a manager, an empty catalogue
    // leaves just the two-choice, advert and guide pages.
    if (manager && !manager->isDataLoad) {
        std::string error;
        if (!manager->GetData(&error)) engine::Log::Error("camera: the catalogue cannot be read: " + error);
    }
    const CameraPageSets pages = CameraPages(manager ? manager->videoDatas : VideoClassDatas{});

    engine::GameObject* canvas = CanvasRoot("Canvas");

    // The camera picture fills the screen under everything else; the pages lie on it.
    engine::GameObject* cameraView = Panel(canvas, "cameraView");
    auto* raw = cameraView->AddComponent<engine::RawImage>();
    raw->color = Rgb(0x181a1e);
    raw->raycastTarget = false;
    auto* background = cameraView->AddComponent<engine::CameraBackgroundBehaviour>();

    // Read once and used for both the pages and the listener further down, so that the two cannot
    // disagree.
    const bool cloud = CloudRecognition();
    std::array<TrackDtats, 3> trackDatas;
    TrackDtats adDatas;
    if (cloud) {
        // One cloud trackable per page of the service's database.
        std::string error;
        const std::vector<std::string> names = ShippedCloudNames(engine::Resources::ContentRoot(), &error);
        // After a failed read the list is empty: the scene opens with its controls but without a
        // cloud page.
        if (!error.empty()) engine::Log::Error("camera: " + error);
        for (const std::string& name : names) AddCloudPage(cameraView, name);
    } else {
        std::vector<std::string> withoutFeatures;
        std::vector<std::string> book;
        // Creates a page and files it under its grade or the always-registered set, in list order.
        // Only pages whose feature file exists go into `book`, since the others have no features
        // to refer to.
        auto add = [&](TrackDtats& into, const std::string& name) {
            engine::ImageTrackableBehaviour* trackable = AddPage(cameraView, name, &withoutFeatures);
            if (trackable->storageType == engine::StorageType::Absolute) book.push_back(trackable->trackerDataFileName);
            into.trackList.emplace_back(trackable);
        };
        for (size_t grade = 0; grade < pages.grades.size(); ++grade)
            for (const std::string& name : pages.grades[grade]) add(trackDatas[grade], name);
        for (const std::string& name : pages.always) add(adDatas, name);
        // The listener registers only its grade's pages; the recogniser still knows the whole
        // book, so that a page of another grade is seen as itself and not as a registered page
        // that shares a figure with it.
        engine::TrackerManager::AddReferencePages(book);
        // One warning carries the count and the first name, instead of one line per page.
        if (!withoutFeatures.empty())
            engine::Log::Warning("camera: no tracker data file (" + std::string(platform::kTrackerDataExtension) + ") for " +
                                 std::to_string(withoutFeatures.size()) + " pages, first " + withoutFeatures.front() +
                                 "; the camera picture cannot find them, only a script can");
    }

    // The scan line sweeps between its place near the bottom and posYTop.
    engine::Image* scanline = ImageAt(canvas, "imgScanline", Rgb(0xffffff), {0.5f, 0.f}, {0, 1080}, {750, 40});
    scanline->sprite = engine::Resources::LoadTexture("images/scan_line");
    scanline->raycastTarget = false;
    engine::GameObject* posYTop = Panel(canvas, "posYTop");
    // The anchor matches the scan line's, which makes the two vertical positions comparable. The
    // sweep runs from 1080 to 210, that is 870 units in 3 s or 290 units a second.
    posYTop->rect().Place({0.5f, 0.f}, {0, 210}, {10, 10});

    // The controls: title bar and buttons.
    engine::GameObject* controls = Panel(canvas, "cameraUIObject");
    engine::Image* bar = ImageAt(controls, "topBar", Rgb(0x000000, 0.5f), {0.5f, 0.f}, {0, 60}, {750, 120});
    bar->raycastTarget = false;
    engine::Text* title = Label(bar->gameObject(), "textTopBar", "교재 인식하기", 30, Rgb(0xffffff), {0.5f, 0.5f},
                                {0, 0}, {700, 100});

    engine::GameObject* controlObject = engine::GameObject::Create("CameraControl", canvas);
    // The controller's OnCreated reads references that are assigned only further down, so its
    // object stays off until they are filled in.
    controlObject->SetActive(false);
    auto* control = controlObject->AddComponent<CameraControl>();
    controlObject->AddComponent<PinchZoom>();
    // On a computer without a webcam: the virtual desk's controls, and a line that tells them.
    auto* desk = controlObject->AddComponent<VirtualDeskControl>();
    desk->hint = Label(canvas, "textDeskHint", "끌기 이동 · 오른쪽 끌기 기울기 · 휠 거리 · Q/E 회전 · 숫자/N/P 페이지",
                       20, Rgb(0xffffff), {0.5f, 0.f}, {0, 150}, {720, 40});
    desk->hint->raycastTarget = false;
    // The hint starts hidden; the desk control holds the reference needed to show it.
    desk->hint->gameObject()->SetActive(false);
    IconButton(controls, "btnReload", "다시 인식", "images/icon_camera", -270, "Click_Reload",
               CallWhileAlive(control, &CameraControl::Click_Reload));
    IconButton(controls, "btnSettings", "학년 설정", "images/icon_settings", -90, "Click_Settings",
               CallWhileAlive(control, &CameraControl::Click_Settings));
    // This button is kept because CameraControl shows it only when some semester is stored.
    engine::Button* list = IconButton(controls, "btnList", "영상 목록", "images/icon_list", 90, "Click_VideoList",
                                      CallWhileAlive(control, &CameraControl::Click_VideoList));
    IconButton(controls, "btnQuestion", "도움말", "images/icon_help", 270, "Click_Question",
               CallWhileAlive(control, &CameraControl::Click_Question));

    engine::GameObject* backKey = BuildBackKeyPopup(canvas, control);
    PopupVideoTwoSelect* twoSelect = BuildPopupVideoTwoSelect(canvas);

    // CameraControl tests each of these references before using it, so an assignment left out here
    // raises no error: the part concerned just stops working.
    control->imgScanline = scanline;
    control->posYTop = posYTop;
    control->btnList = list->gameObject();
    control->m_PopupVideoTwoSelect = twoSelect;
    control->cameraUIObject = controls;
    control->textTopBar = title;
    control->backKeyPopup = backKey;

    engine::GameObject* listenerObject = nullptr;
    // Exactly one listener is created, matching the kind of trackables made above. Like the
    // controller, it stays off until its fields are set.
    if (cloud) {
        listenerObject = engine::GameObject::Create("CloudTrackerListener", canvas);
        listenerObject->SetActive(false);
        auto* listener = listenerObject->AddComponent<CloudTrackerListener>();
        listener->cameraBackground = background;
        listener->m_PopupVideoTwoSelect = twoSelect;
        listener->secretId = AppServices::config().cloud_secret_id;
        listener->secretKey = AppServices::config().cloud_secret_key;
    } else {
        listenerObject = engine::GameObject::Create("ARListener", canvas);
        listenerObject->SetActive(false);
        auto* listener = listenerObject->AddComponent<ARListener>();
        listener->cameraBackground = background;
        // The page sets are moved into the listener, so the local ones must not be read after this
        // point.
        listener->trackDatas = std::move(trackDatas);
        listener->adDatas = std::move(adDatas);
        listener->m_PopupVideoTwoSelect = twoSelect;
    }

    // The controller goes first so that its hooks are installed before the listener starts working
    // with the screen.
    controlObject->SetActive(true);
    listenerObject->SetActive(true);
}

}  // namespace

// Names the pages for the local recogniser. Both semesters share the grade's digit, so a
// first-grade video with the id "snack1" becomes "1_snack1" whichever semester it belongs to. The
// first "_" separates grade and video, as ARListener's naming scheme expects. The catalogue's
// pages come first, then the grade's fixed two-choice pages.
CameraPageSets CameraPages(const VideoClassDatas& catalogue) {
    CameraPageSets pages;
    const VideoDatas* grades[] = {&catalogue.one, &catalogue.two, &catalogue.three};
    for (size_t grade = 0; grade < 3; ++grade) {
        const std::string digit = std::to_string(grade + 1);
        for (const auto* semester : {&grades[grade]->video_data_one, &grades[grade]->video_data_two})
            for (const VideoData& video : *semester) pages.grades[grade].push_back(digit + "_" + video.id);
        for (const std::string& name : kTwoChoicePages[grade]) pages.grades[grade].push_back(name);
    }
    // These go into the listener's adDatas and are registered whatever grade is studied.
    pages.always = {"ad_1", "ad_2", "ad_3", "icon_quillet", "qr_quillet"};
    return pages;
}

// The fallback for a page without a feature file: "ad_1" gives "TrackerData/ad_1.json".
std::string TrackerDataFile(const std::string& trackableName) { return "TrackerData/" + trackableName + ".json"; }

// Looks in the content folder's own "trackerdata" first, then in the one beside the content
// folder. With the content in /app/content that means /app/content/trackerdata, then
// /app/trackerdata. An empty path means neither holds the file, and AddPage tests for exactly
// that.
std::filesystem::path PageTrackerDataPath(const std::filesystem::path& contentRoot, const std::string& trackableName) {
    std::error_code error;
    // Made absolute first because a relative path such as "content" has an empty parent, which
    // would make the second folder depend on the working directory.
    const std::filesystem::path root = std::filesystem::absolute(contentRoot, error).lexically_normal();
    const std::string file = trackableName + platform::kTrackerDataExtension;
    for (const auto& folder : {root / "trackerdata", root.parent_path() / "trackerdata"}) {
        const std::filesystem::path path = folder / file;
        // The error-code overload makes a folder that is missing or cannot be read count as not
        // found instead of throwing.
        if (std::filesystem::is_regular_file(path, error)) return path;
    }
    return {};
}

void UseCameraRecognizer() {
    // On the cloud path the tracker keeps the source that ConfigureCloudRecognition gave it;
    // replacing it here would end cloud recognition.
    if (AppServices::Started() && AppServices::config().recognition == "cloud") return;
    // A fresh recogniser: nothing followed or half confirmed from what the camera showed before.
    engine::TrackerManager::tracker().SetSource(
        std::make_unique<platform::BackgroundRecognizer>(std::make_unique<platform::PageRecognizer>()));
}

// Puts an idle source in place of the local recogniser. UseCameraRecognizer has to be called again
// before pages can be recognised from the camera picture.
void StopCameraRecognizer() {
    if (AppServices::Started() && AppServices::config().recognition == "cloud") return;
    engine::TrackerManager::tracker().SetSource(std::make_unique<platform::IdleSource>());
}

// The same catalogue under the cloud naming, where the grade part also carries the semester:
// "snack1" of grade one becomes "1a_snack1" in the first semester and "1b_snack1" in the second.
// The result is one flat list, because cloud pages are not grouped by grade.
std::vector<std::string> CloudPages(const VideoClassDatas& catalogue) {
    std::vector<std::string> names;
    const VideoDatas* grades[] = {&catalogue.one, &catalogue.two, &catalogue.three};
    for (size_t grade = 0; grade < 3; ++grade) {
        const std::string digit = std::to_string(grade + 1);
        for (const VideoData& video : grades[grade]->video_data_one) names.push_back(digit + "a_" + video.id);
        for (const VideoData& video : grades[grade]->video_data_two) names.push_back(digit + "b_" + video.id);
    }
    // The two-choice pages, named here with a semester letter and without the digits that end the
    // ids in kTwoChoicePages.
    for (const char* name : {"1a_snack_dolls", "1b_light_video", "2a_can_silver", "2a_earth_sun", "2b_temp_gas"})
        names.emplace_back(name);
    for (const char* name : {"ad_1", "ad_2", "ad_3", "icon_quillet", "qr_quillet"}) names.emplace_back(name);
    return names;
}

// Reads one page name per line from CloudNames.txt. On failure the result is empty and `error`
// says why. On success `error` is not touched, so callers pass a string that is empty beforehand;
// it must not be null.
std::vector<std::string> ShippedCloudNames(const std::string& contentDir, std::string* error) {
    std::string reason;
    const std::string path = contentDir + "/CloudNames.txt";
    // Files are read up to a limit of 1 MiB.
    const auto text = platform::ReadRegularFile(path, 1024 * 1024, &reason);
    if (!text) {
        *error = "cannot read the cloud page names " + path + ": " + reason;
        return {};
    }
    std::vector<std::string> names;
    size_t start = 0;
    while (start < text->size()) {
        size_t end = text->find('\n', start);
        // The last line counts even without a closing line break.
        if (end == std::string::npos) end = text->size();
        std::string line = text->substr(start, end - start);
        // Moved on before the line is examined, so that skipping a line below cannot repeat it
        // forever.
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        // The text "ad_1\r\n# old\n\nad_2" yields "ad_1" and "ad_2". Only line ends are trimmed,
        // so a comment's "#" has to be the very first character.
        if (line.empty() || line[0] == '#') continue;
        names.push_back(std::move(line));
    }
    return names;
}

// Installs the cloud source on the tracker, and does nothing for other recognition values. Without
// a service URL it warns and leaves the current source in place, so the scene still builds its
// cloud pages but the camera picture is not sent anywhere from here.
void ConfigureCloudRecognition(const AppConfig& config) {
    if (config.recognition != "cloud") return;
    if (config.cloud_url.empty()) {
        engine::Log::Warning("cloud recognition: no cloud_url is configured; pages can only be scripted");
        return;
    }
    platform::CloudOptions options;
    options.serviceUrl = config.cloud_url;
    options.caFile = config.ca_file;
    std::string error;
    // A failed read of the names is logged but does not stop the setup: the source is then
    // installed with an empty list of known names.
    options.knownNames = ShippedCloudNames(config.content_dir, &error);
    if (!error.empty()) engine::Log::Error("cloud recognition: " + error);
    // Unscaled time keeps the source's timing independent of a paused or slowed game clock.
    options.clock = [] { return engine::Time::unscaledTimeAsDouble(); };
    options.log = [](const std::string& line) { engine::Log::Info(line); };
    // The options are moved away here, which is why the log line below takes the URL from
    // `config`.
    engine::TrackerManager::tracker().SetSource(std::make_unique<platform::CloudRecognitionSource>(std::move(options)));
    // The URL may carry a password, so it is masked before it reaches the log.
    engine::Log::Info("cloud recognition: pages are asked of " + platform::MaskUrlPassword(config.cloud_url));
}

// Hands over the builder only; the scene itself is built when it is loaded. This has to happen
// before the first load of Data::scene_camera, the name that Click_Reload uses as well.
void RegisterCameraScene() { engine::SceneManager::Register(Data::scene_camera, BuildCameraScene); }

}  // namespace quillet
