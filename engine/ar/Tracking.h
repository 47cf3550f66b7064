#pragma once
// Page tracking in the engine's terms: the tracker manager and the camera device (static
// facades over the engine's platform tracker, polled once per frame by the engine), the AR
// behaviour base, image-trackable components that show the content attached to their page
// while it is tracked, and the camera background that draws the camera picture.
//
//   class Listener : public engine::ARBehaviour {
//       void OnUpdate() override {
//           for (auto* page : pages) page->OnTrackFail();
//           auto state = engine::TrackerManager::UpdateTrackingState();
//           if (!state) return;
//           background->UpdateCameraImage(*state);
//           for (int i = 0; i < state->count(); ++i) Find(state->trackable(i).name)->OnTrackSuccess(...);
//       }
//   };
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Object.h"
#include "platform/tracking/Tracking.h"

namespace engine {

class RawImage;
class Texture;

using platform::Pose;
using platform::TrackableResult;
using platform::TrackerKind;
using platform::TrackingOption;
using platform::TrackingState;

// The single tracker manager. Every call is on the frame loop.
class TrackerManager {
public:
    static bool StartTracker(TrackerKind kind);
    static void StopTracker();
    static void DestroyTracker();
    // Queues a data file; `isAndroidAsset` is always false here.
    static void AddTrackerData(const std::string& path, bool isAndroidAsset = false);
    static void LoadTrackerData();
    // Pages of the book the recogniser should know without ever reporting them (see
    // platform::Tracker::AddReferencePages); read on a worker, not counted as a load.
    static void AddReferencePages(const std::vector<std::string>& paths);
    // False from LoadTrackerData until the load has finished (at the earliest, the next frame).
    static bool IsTrackerDataLoadCompleted();
    static void SetTrackingOption(TrackingOption option);
    // The cloud recogniser's credentials (32 lowercase hex each; another form is refused, logged
    // without the values, and the cloud recogniser then does not start).
    static void SetCloudRecognitionSecretIdAndSecretKey(const std::string& secretId, const std::string& secretKey);
    // This frame's state; none while the tracker is stopped or the camera has no picture yet.
    static std::optional<TrackingState> UpdateTrackingState();
    // Copies a packaged data file to where it reads as an ordinary file; `completed` gets its
    // path (empty on failure) in a later frame.
    static void ExtractPackagedFile(const std::string& fileName, std::function<void(const std::string& path)> completed);
    // The folder of the data files packaged with the app (the content folder).
    static std::string PackagedDataDirectory();
    // The engine's tracker (dumps, automation, tests).
    static platform::Tracker& tracker();
};

// The camera device: start, stop and the digital zoom.
class CameraDevice {
public:
    static void Start();
    static void Stop();
    static bool running();
    static float GetMaxZoomValue();
    static void SetZoom(float zoom);
    static float zoom();
    // The camera looks at a picture file from now on; false with *error when it cannot be read.
    static bool ShowPicture(const std::string& path, std::string* error);
    // The camera looks at nothing: a plain dark picture.
    static void ShowDarkPicture();
    // The camera looks at `path` from now on: a capture device ("/dev/video0"), a picture file
    // or a video file (played at its own pace, from the start again when it ends). False with
    // *error, the camera unchanged, when it is none of these.
    static bool Open(const std::string& path, std::string* error);
    // The first webcam that delivers a frame; false with *error when there is none.
    static bool OpenWebcam(std::string* error);
    // The camera looks at the virtual desk (kept when it already does), with the picture file
    // `pagePath` on it when given (read off the frame loop; logged).
    static std::shared_ptr<platform::DeskSource> ShowDesk(const std::string& pagePath = {});
    // The virtual desk when the camera looks at it, else null.
    static std::shared_ptr<platform::DeskSource> desk();
    // What the camera looks at ("picture:/path", "video:/path", "device:/dev/video0", "desk", "dark").
    static std::string sourceName();
    // Frames the camera delivered in the last second.
    static int fps();
};

// Base of components that drive the tracker: initialise, camera on and off.
class ARBehaviour : public Component {
public:
    // Readies the tracker for this scene (its packaged data folder).
    void Init();
    void StartCamera();
    void StopCamera();
    std::string TypeName() const override { return "ARBehaviour"; }
};

// Where a trackable's data file is kept.
enum class StorageType { StreamingAssets, Absolute, Other };

// One page the tracker may recognise. Its children are the content attached to the page:
// hidden until the page is tracked, then shown over the camera picture and placed by the
// page's pose. The object lies in the camera background's object (or any rectangle that
// shows the whole picture); tracking stretches it over the bounds of the page's corners, and
// every PolygonOutline among its content stretched over it gets the page's four corners, so a
// tilted or turned page is outlined along its own edges.
class ImageTrackableBehaviour : public Component {
public:
    std::string trackableName;
    std::string trackerDataFileName;   // relative to the packaged data for StreamingAssets
    StorageType storageType = StorageType::StreamingAssets;

    // Shows the content and places it by the pose.
    void OnTrackSuccess(const std::string& id, const std::string& name, const Pose& pose);
    // Hides the content.
    void OnTrackFail();
    // The content is shown (tracked in this frame).
    bool shown() const { return shown_; }
    const std::string& lastId() const { return lastId_; }
    // The page's top-left, top-right, bottom-right and bottom-left corners at the last success, as
    // shares of the parent's rectangle ((0, 0) its top-left, (1, 1) its bottom-right).
    const std::array<Vec2, 4>& corners() const { return corners_; }
    std::string TypeName() const override { return "ImageTrackableBehaviour"; }

protected:
    void OnCreated() override;

private:
    void SetContentActive(bool active);
    bool shown_ = false;
    std::string lastId_;
    std::array<Vec2, 4> corners_{};
};

// One page of the recognition service, under its cloud name. Like an image trackable, its
// children are the content attached to the page, hidden when the page is not tracked.
class CloudTrackableBehaviour : public Component {
public:
    std::string cloudName;

    const std::string& GetCloudName() const { return cloudName; }
    // Hides the content.
    void OnTrackFail();
    bool shown() const { return shown_; }
    std::string TypeName() const override { return "CloudTrackableBehaviour"; }

protected:
    void OnCreated() override { OnTrackFail(); }

private:
    bool shown_ = false;
};

// Draws the camera picture into the raw image on its object, covering the rectangle
// (the picture is cropped to the rectangle's shape, never stretched).
class CameraBackgroundBehaviour : public Component {
public:
    void UpdateCameraImage(const TrackingState& state);
    // The serial of the frame shown (0 before the first).
    uint64_t shownSerial() const { return serial_; }
    // The part of the picture that shows, in picture coordinates (0 to 1).
    platform::RectF visibleRect() const;
    std::string TypeName() const override { return "CameraBackgroundBehaviour"; }

private:
    uint64_t serial_ = 0;
    std::shared_ptr<Texture> texture_;
};

}  // namespace engine
