/*
 * Connects the engine's AR components and static facades to one platform tracker, which the engine
 * state owns. The facade calls all go through TrackerManager::tracker(), so camera and recogniser
 * settings reach the same object. In a frame, a listener fetches the tracking state, gives it to
 * the camera background, then passes each pose to the matching trackable. The background goes
 * first, because a trackable reads its visible rectangle to turn picture coordinates into shares
 * of the area on show. The functions that open a camera source build it completely before handing
 * it over, so a failure leaves the earlier source in place.
 */
#include "engine/ar/Tracking.h"

#include <algorithm>
#include <filesystem>

#include "engine/Application.h"
#include "engine/EngineState.h"
#include "engine/Graphics.h"
#include "engine/Log.h"
#include "engine/Resources.h"
#include "engine/ui/Image.h"
#include "engine/ui/PolygonOutline.h"
#include "platform/Files.h"
#include "platform/render/Renderer.h"

namespace engine {

// --- the engine's tracker ------------------------------------------------------

platform::Tracker& TrackerManager::tracker() {
    // Made on the first call, whichever facade function that comes from, even a plain query such
    // as running(). The log hook and both directories are set before the reference is handed out.
    // The reference is good only as long as the engine state keeps this tracker.
    EngineState& state = CurrentState();
    if (!state.tracker) {
        state.tracker = std::make_unique<platform::Tracker>();
        state.tracker->log = [](const std::string& line) { Log::Warning(line); };
        state.tracker->SetPackagedDataDirectory(Resources::ContentRoot());
        state.tracker->SetExtractDirectory(Application::temporaryCachePath() + "/TrackerData");
    }
    return *state.tracker;
}

bool TrackerManager::StartTracker(TrackerKind kind) { return tracker().StartTracker(kind); }
void TrackerManager::StopTracker() { tracker().StopTracker(); }
// The object in the engine state is not reset, so later calls still reach the same instance.
void TrackerManager::DestroyTracker() { tracker().DestroyTracker(); }
void TrackerManager::AddTrackerData(const std::string& path, bool isAndroidAsset) {
    tracker().AddTrackerData(path, isAndroidAsset);
}
void TrackerManager::LoadTrackerData() { tracker().LoadTrackerData(); }
void TrackerManager::AddReferencePages(const std::vector<std::string>& paths) { tracker().AddReferencePages(paths); }
bool TrackerManager::IsTrackerDataLoadCompleted() { return tracker().IsTrackerDataLoadCompleted(); }
void TrackerManager::SetTrackingOption(TrackingOption option) { tracker().SetTrackingOption(option); }
void TrackerManager::SetCloudRecognitionSecretIdAndSecretKey(const std::string& secretId, const std::string& secretKey) {
    tracker().SetCloudRecognitionSecretIdAndSecretKey(secretId, secretKey);
}
std::optional<TrackingState> TrackerManager::UpdateTrackingState() { return tracker().UpdateTrackingState(); }
// The callback runs in a later frame, so whatever it captures must outlive this call.
void TrackerManager::ExtractPackagedFile(const std::string& fileName, std::function<void(const std::string&)> completed) {
    tracker().ExtractPackagedFile(fileName, std::move(completed));
}
std::string TrackerManager::PackagedDataDirectory() { return tracker().packagedDataDirectory(); }

void CameraDevice::Start() { TrackerManager::tracker().camera().Start(); }
void CameraDevice::Stop() { TrackerManager::tracker().camera().Stop(); }
bool CameraDevice::running() { return TrackerManager::tracker().camera().running(); }
float CameraDevice::GetMaxZoomValue() { return TrackerManager::tracker().camera().maxZoom(); }
void CameraDevice::SetZoom(float zoom) { TrackerManager::tracker().camera().SetZoom(zoom); }
float CameraDevice::zoom() { return TrackerManager::tracker().camera().zoom(); }

namespace {

// Sources name their file by its whole path, wherever the app was started.
std::string Absolute(const std::string& path) {
    // Works on the text of the path alone: the file need not exist and links are not followed.
    // Started in /home/app, "pics/../a.png" becomes "/home/app/a.png". If the working folder
    // cannot be found, the path comes back unchanged.
    std::error_code error;
    std::filesystem::path whole = std::filesystem::absolute(path, error);
    return error ? path : whole.lexically_normal().string();
}

}  // namespace

// The error pointer must not be null; it is written only on failure.
bool CameraDevice::ShowPicture(const std::string& path, std::string* error) {
    // A path from a script may name anything: a FIFO or a device would never end a read.
    if (std::optional<std::string> problem = platform::RegularFileProblem(path)) {
        *error = "cannot read picture " + path + ": " + *problem;
        return false;
    }
    // Shared, because the still source keeps the picture after this function returns. A load that
    // succeeds but yields an empty picture is refused too, and then the message may have no reason
    // to add.
    auto picture = std::make_shared<platform::Image>();
    std::string reason;
    if (!platform::LoadImageFile(path, picture.get(), &reason) || picture->Empty()) {
        *error = "cannot read picture " + path + (reason.empty() ? "" : ": " + reason);
        return false;
    }
    TrackerManager::tracker().camera().SetSource(platform::MakeStillSource(std::move(picture), "picture:" + Absolute(path)));
    return true;
}

bool CameraDevice::Open(const std::string& path, std::string* error) {
    platform::Camera& camera = TrackerManager::tracker().camera();
    std::error_code code;
    // This overload reports trouble through the code instead of throwing; any error counts as a
    // missing path.
    const auto status = std::filesystem::status(path, code);
    // A capture device, or a path where one would be (an unplugged webcam says so as such).
    const bool missing = code || !std::filesystem::exists(status);
    // The rfind from position 0 is a "starts with" test. A missing "/dev/video7" is still sent to
    // the device opener, so the user reads its reason rather than one about pictures; a missing
    // "a.png" goes on to the regular-file check.
    if ((!missing && std::filesystem::is_character_file(status)) || (missing && path.rfind("/dev/video", 0) == 0)) {
        std::string reason;
        auto device = platform::OpenCaptureDevice(path, &reason);
        if (!device) {
            *error = reason;
            return false;
        }
        camera.SetSource(std::move(device));
        Log::Info("camera: looking through capture device " + path);
        return true;
    }
    // A FIFO or a socket would never end a read: only regular files from here.
    if (std::optional<std::string> problem = platform::RegularFileProblem(path)) {
        *error = "cannot read picture " + path + ": " + *problem;
        return false;
    }
    // The type is found by trying: first as a picture, then as a video. The picture's error is
    // kept aside, so *error stays untouched if the video opens, and carries both reasons if
    // neither does.
    std::string pictureError;
    if (ShowPicture(path, &pictureError)) return true;
    std::string videoError;
    auto video = platform::OpenVideoFile(Absolute(path), &videoError);
    if (!video) {
        *error = pictureError + "; " + videoError;
        return false;
    }
    camera.SetSource(std::move(video));
    Log::Info("camera: playing video file " + path);
    return true;
}

bool CameraDevice::OpenWebcam(std::string* error) {
    auto device = platform::OpenFirstCaptureDevice(error);
    if (!device) return false;
    // Copied before the move, since the device pointer is empty afterwards.
    const std::string name = device->name();
    TrackerManager::tracker().camera().SetSource(std::move(device));
    Log::Info("camera: looking through " + name);
    return true;
}

std::shared_ptr<platform::DeskSource> CameraDevice::ShowDesk(const std::string& pagePath) {
    // A desk already in view is reused, so callers share one object with the camera. An empty page
    // path requests nothing.
    std::shared_ptr<platform::DeskSource> shown = desk();
    if (!shown) {
        shown = std::make_shared<platform::DeskSource>();
        TrackerManager::tracker().camera().SetSource(shown);
        Log::Info("camera: looking at the virtual desk");
    }
    if (!pagePath.empty()) {
        shown->RequestPage(pagePath);
        TrackerManager::tracker().camera().Refresh();  // headless frames wait for the page
    }
    return shown;
}

std::shared_ptr<platform::DeskSource> CameraDevice::desk() {
    // Null when the camera has no source or one of another kind. Otherwise the result shares
    // ownership with the camera.
    return std::dynamic_pointer_cast<platform::DeskSource>(TrackerManager::tracker().camera().source());
}

std::string CameraDevice::sourceName() { return TrackerManager::tracker().camera().sourceName(); }
int CameraDevice::fps() { return TrackerManager::tracker().camera().fps(); }

void CameraDevice::ShowDarkPicture() { TrackerManager::tracker().camera().SetView(nullptr); }

// --- AR behaviour ----------------------------------------------------------------

void ARBehaviour::Init() { TrackerManager::tracker().SetPackagedDataDirectory(Resources::ContentRoot()); }
void ARBehaviour::StartCamera() { CameraDevice::Start(); }
void ARBehaviour::StopCamera() { CameraDevice::Stop(); }

// --- image trackables ------------------------------------------------------------

void ImageTrackableBehaviour::OnCreated() { SetContentActive(false); }

// Switches only the direct children; the trackable's own object stays as it is. The flag is set
// first, so code run by SetActive that asks shown() gets the new value.
void ImageTrackableBehaviour::SetContentActive(bool active) {
    shown_ = active;
    for (auto& child : gameObject()->children())
        if (child->activeSelf() != active) child->SetActive(active);
}

void ImageTrackableBehaviour::OnTrackSuccess(const std::string& id, const std::string&, const Pose& pose) {
    lastId_ = id;
    // The page's corners in the picture, then in the part of the picture the background shows.
    platform::RectF visible{0.f, 0.f, 1.f, 1.f};
    // Without a background on the parent the whole picture counts as visible, and picture
    // coordinates are used unchanged.
    if (GameObject* parent = gameObject()->parent())
        if (auto* background = parent->GetComponent<CameraBackgroundBehaviour>()) visible = background->visibleRect();
    // Starting values far outside any share, so the first corner replaces all four.
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    // The page is a unit square about its centre. The order is top-left, top-right, bottom-right,
    // bottom-left, which corners() promises.
    const Vec2 pageCorners[4] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    for (size_t i = 0; i < corners_.size(); ++i) {
        const Vec2 inPicture = pose.Project(pageCorners[i]);
        // With visible x 0.125 and width 0.75, a picture x of 0.2 becomes (0.2 - 0.125) / 0.75 =
        // 0.1. Corners in the cut-off part fall below 0 or above 1 and are not clamped, so the
        // rectangle may reach beyond its parent.
        const Vec2 shown{visible.w > 0 ? (inPicture.x - visible.x) / visible.w : inPicture.x,
                         visible.h > 0 ? (inPicture.y - visible.y) / visible.h : inPicture.y};
        corners_[i] = shown;
        left = std::min(left, shown.x);
        right = std::max(right, shown.x);
        top = std::min(top, shown.y);
        bottom = std::max(bottom, shown.y);
    }
    RectTransform& place = rect();
    // The anchors carry the whole placement; zero size and offset make the rectangle match them
    // exactly.
    place.anchorMin = {left, top};
    place.anchorMax = {right, bottom};
    place.sizeDelta = {0.f, 0.f};
    place.anchoredPosition = {0.f, 0.f};
    // The outlines follow the page's own four sides, as shares of the rectangle just placed.
    const float width = right - left, height = bottom - top;
    // With left 0.2 and right 0.6, a corner at 0.3 lands at 0.25. A page seen edge-on has no width
    // or height, and 0.5 avoids dividing by zero.
    std::vector<Vec2> inPlace;
    for (const Vec2& corner : corners_)
        inPlace.push_back({width > 0.f ? (corner.x - left) / width : 0.5f, height > 0.f ? (corner.y - top) / height : 0.5f});
    std::vector<PolygonOutline*> outlines;
    gameObject()->GetComponentsInChildren<PolygonOutline>(outlines, true);
    for (PolygonOutline* outline : outlines) outline->SetPoints(inPlace);
    // Shown last, once placed, so the content does not appear where an earlier success left it.
    SetContentActive(true);
}

void ImageTrackableBehaviour::OnTrackFail() { SetContentActive(false); }

// --- cloud trackables -------------------------------------------------------------

void CloudTrackableBehaviour::OnTrackFail() {
    shown_ = false;
    for (auto& child : gameObject()->children())
        if (child->activeSelf()) child->SetActive(false);
}

// --- camera background -----------------------------------------------------------

void CameraBackgroundBehaviour::UpdateCameraImage(const TrackingState& state) {
    // With no raw image or no picture, the last one shown stays.
    auto* raw = GetComponent<RawImage>();
    if (!raw || !state.frame || state.frame->image.Empty()) return;
    // The same camera frame can arrive in several engine frames; its pixels are copied into the
    // texture only once.
    if (state.frame->serial != serial_) {
        serial_ = state.frame->serial;
        if (!texture_) texture_ = std::make_shared<Texture>();
        texture_->SetImage(state.frame->image);
    }
    // Set on each call, even for an old frame, because the rectangle may have changed size. This
    // must follow SetImage, since visibleRect() reads the texture's size.
    raw->texture = texture_;
    raw->color = Color::White();
    raw->uvRect = visibleRect();
}

platform::RectF CameraBackgroundBehaviour::visibleRect() const {
    // Cover: the picture fills the rectangle and the overhang on one axis is cut evenly.
    if (!texture_ || texture_->width() <= 0 || texture_->height() <= 0) return {0.f, 0.f, 1.f, 1.f};
    const Vec2 size = rect().size();
    // Before layout there is no shape to fit, so the whole picture is reported and neither aspect
    // divides by zero.
    if (size.x <= 0.f || size.y <= 0.f) return {0.f, 0.f, 1.f, 1.f};
    const float boxAspect = size.x / size.y;
    const float pictureAspect = static_cast<float>(texture_->width()) / static_cast<float>(texture_->height());
    // Picture wider than the box: a 1600x900 picture in a square box shows 1 / 1.778 = 0.5625 of
    // its width, starting at 0.21875.
    if (pictureAspect > boxAspect) {
        const float width = boxAspect / pictureAspect;
        return {(1.f - width) / 2.f, 0.f, width, 1.f};
    }
    // Picture taller than the box: 4:3 in a 2:1 box shows two thirds of the height, with a sixth
    // cut from top and bottom.
    const float height = pictureAspect / boxAspect;
    return {0.f, (1.f - height) / 2.f, 1.f, height};
}

}  // namespace engine
