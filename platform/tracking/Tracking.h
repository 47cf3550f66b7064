#pragma once
// Page tracking: a camera whose frames arrive on their own thread, a tracker fed with
// tracker data files, and a recognition source that says which of the loaded pages the
// camera sees. The frame loop asks once per frame for the tracking state and never waits
// for the camera, the loader or a recogniser: each works on its own thread and leaves a
// finished result that the frame loop picks up.
//
//   platform::Tracker tracker;                           // one per app run
//   tracker.SetPackagedDataDirectory(contentDir);
//   tracker.StartTracker(platform::TrackerKind::Image);
//   tracker.AddTrackerData(contentDir + "/TrackerData/1_snack.json", false);
//   tracker.LoadTrackerData();                           // IsTrackerDataLoadCompleted() is false now
//   tracker.camera().Start();
//   ... every frame, on the frame loop:
//   tracker.Poll(0);                                     // finished loads and extractions land here
//   if (auto state = tracker.UpdateTrackingState())
//       for (const platform::TrackableResult& found : state->results) Show(found.name, found.pose);
//
// Threads. The camera captures on its own thread (the newest frame wins, older ones are
// dropped); tracker data loads on a worker; a recogniser that looks at pictures
// (BackgroundRecognizer) works on the newest frame on its own thread. Everything else,
// including every callback, runs on the thread that calls Poll and UpdateTrackingState:
// the frame loop. No lock is held across a frame.
//
// Recognition sources. ScriptedSource reports the names it was given, every frame, until
// told otherwise (the tests' and automation's stand-in for a camera pointed at a page).
// BackgroundRecognizer runs a FrameRecognizer over camera frames off the frame loop. Either
// way the tracker reports only the pages whose tracker data it has loaded, as a real one would.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Image.h"
#include "platform/Types.h"
#include "platform/tracking/CameraSources.h"
#include "platform/tracking/PageFeatures.h"

namespace platform {

// --- values --------------------------------------------------------------------

// Where a page lies in the camera picture: a 4x4 matrix, row-major, that maps a point of
// the page (x and y from -0.5 to 0.5 across the page, z = 0, w = 1) to picture coordinates
// (x and y from 0 to 1 across the picture, y downwards) after the division by w.
struct Pose {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The page's centre in the middle of the picture, `width` and `height` of it across.
    static Pose Centred(float width, float height);
    // A point of the page in picture coordinates.
    Vec2 Project(Vec2 pagePoint) const;
    bool operator==(const Pose&) const = default;
};

// One page recognised in a frame.
struct TrackableResult {
    std::string id;    // the tracker's identifier of the page, stable while its data stays loaded
    std::string name;  // the trackable name from its tracker data
    Pose pose;
    // The page's top-left, top-right, bottom-right and bottom-left corners in the camera
    // picture's pixels (a recogniser that looks at pictures fills them; else all zero).
    std::array<Vec2, 4> corners{};
    bool tracked = false;  // followed from the frame before; false: found by a search of the frame
};

// One picture from the camera, already zoomed.
struct CameraFrame {
    Image image;
    uint64_t serial = 0;  // grows by one with every frame the camera delivers
};

// What one frame of tracking found: the pages, and the camera picture they were found in.
struct TrackingState {
    std::vector<TrackableResult> results;
    std::shared_ptr<const CameraFrame> frame;  // null while the camera has delivered nothing
    int count() const { return static_cast<int>(results.size()); }
    const TrackableResult& trackable(int index) const { return results.at(static_cast<size_t>(index)); }
};

// Image: pages from tracker data on the device. Cloud: pages named by the recognition service
// (reported by cloud name, whatever data is loaded).
enum class TrackerKind { Image, Cloud };
enum class TrackingOption { Normal, Extended, Multi };
const char* ToString(TrackerKind kind);
const char* ToString(TrackingOption option);

// --- camera --------------------------------------------------------------------

// The device camera. What it looks at is a frame source (CameraSources.h): a still picture,
// a video file, a capture device or the virtual desk; with none, a plain dark picture. A
// capture thread reads the source while the camera runs (a still picture once per change, a
// live source at its own pace), crops every picture around the centre by the digital zoom and
// publishes it as the newest frame: older frames are dropped, never queued. A source that
// stops delivering is logged (through the tracker's Poll, on the frame loop) and read on; the
// frame loop never waits for it.
class Camera {
public:
    // Zoom z shows the middle 1 / (1 + z / 2) of the picture: 0 is all of it, 4 a third.
    static constexpr float kMaxZoom = 4.f;
    // Frames are at most this many pixels on their long side (a phone's preview size).
    static constexpr int kMaxFrameSide = 1280;
    // A live source that gives no frame for this long is reported as stalled.
    static constexpr int kStallMilliseconds = 1500;

    Camera();
    ~Camera();  // stops the capture thread
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // Starts delivering frames (the first one at once); starting a running camera does nothing.
    void Start();
    // Stops delivering frames; the last one stays readable. A device is let go.
    void Stop();
    bool running() const;

    // What the camera looks at from now on; null: a plain dark picture.
    void SetView(std::shared_ptr<const Image> picture);
    // The same, from any source; null: a plain dark picture. The source in use before is
    // dropped once the capture thread is done with it.
    void SetSource(std::shared_ptr<FrameSource> source);
    // The source in use (never null: the dark picture when none was set).
    std::shared_ptr<FrameSource> source() const;
    // The source changed what it shows (a new page on the desk): the next frame must show it,
    // as after SetSource.
    void Refresh();
    // What the camera looks at, as the source names itself ("picture:/p.png", "desk", "dark", ...).
    std::string sourceName() const;
    // Frames delivered in the last second.
    int fps() const;
    // How long a live source may give no frame before it counts as stalled (kStallMilliseconds).
    void SetStallMilliseconds(int milliseconds);
    // The largest zoom value SetZoom takes.
    float maxZoom() const { return kMaxZoom; }
    // Sets the zoom, clamped into 0 ... maxZoom(); the next frame shows it.
    void SetZoom(float zoom);
    float zoom() const;

    // The newest frame, or null before the first one. Any thread; never waits.
    std::shared_ptr<const CameraFrame> LatestFrame() const;
    // Waits up to `milliseconds` for a frame that shows the latest SetView, SetZoom and Start
    // (headless runs call this so that virtual time does not outrun the capture thread).
    // True when such a frame is there. A live source that has stalled is not waited for.
    bool WaitForCurrentFrame(int milliseconds) const;
    // Lines for the log since the last call: what the sources said, and a stall of a live
    // source (once, until it delivers again). Frame loop.
    std::vector<std::string> TakeLogLines();

    // The plain dark picture a camera with no view shows (a dim grey, portrait).
    static Image DarkPicture();
    // The middle of `picture` as zoom `zoom` shows it, no larger than kMaxFrameSide.
    static Image Capture(const Image& picture, float zoom);

private:
    void CaptureLoop(std::stop_token stop);
    bool StalledLocked(std::chrono::steady_clock::time_point now) const;

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    mutable std::condition_variable published_;
    std::shared_ptr<FrameSource> source_;
    float zoom_ = 0.f;
    bool running_ = false;
    bool holding_ = false;     // the source was read since the camera last let it go
    uint64_t wanted_ = 0;      // grows with every change the frames must show
    uint64_t delivered_ = 0;   // the change the newest frame shows
    uint64_t serial_ = 0;
    std::shared_ptr<const CameraFrame> latest_;
    std::chrono::steady_clock::time_point lastFrameAt_{};  // or since the source or start, when later
    std::vector<std::chrono::steady_clock::time_point> frameTimes_;  // of the last second
    bool stallReported_ = false;
    int stallMilliseconds_ = kStallMilliseconds;
    std::vector<std::string> logLines_;
    std::jthread thread_;
};

// --- recognition sources -------------------------------------------------------

// Says which pages a camera frame shows. Offer and Poll are called on the frame loop.
class RecognitionSource {
public:
    virtual ~RecognitionSource() = default;
    // The newest camera frame and the names the tracker has loaded (the only ones worth finding).
    virtual void Offer(std::shared_ptr<const CameraFrame> frame, const std::vector<std::string>& loadedNames) = 0;
    // The newest finished answer, or none when nothing has been found yet; never waits.
    virtual std::vector<TrackableResult> Poll() = 0;
    // The camera frame the newest answer was found in, for a source that looks at pictures and
    // answers a little after the frame came (null for the others). Showing that frame with the
    // answer keeps what is drawn over a page on the page while it moves.
    virtual std::shared_ptr<const CameraFrame> AnsweredFrame() const { return nullptr; }
    // Headless runs: waits up to `milliseconds` for work under way on the newest frame.
    virtual void Settle(int /*milliseconds*/) {}
    // The cloud recogniser's credentials, when the tracker starts as one (sources that ask no
    // service ignore them).
    virtual void Authorise(const std::string& /*secretId*/, const std::string& /*secretKey*/) {}
    // The tracker stopped: drop work under way and what was found (a scripted source keeps its names).
    virtual void Forget() {}
    // The features of pages the tracker has loaded, for a source that looks at pictures
    // (the others need names only and ignore them).
    virtual void AddPages(const std::vector<PageFeatures>& /*pages*/) {}
};

// Reports the names it was given, every frame, until given others. Pose: the page centred,
// covering most of the picture.
class ScriptedSource final : public RecognitionSource {
public:
    void SetNames(std::vector<std::string> names);
    const std::vector<std::string>& names() const { return names_; }
    void Offer(std::shared_ptr<const CameraFrame>, const std::vector<std::string>&) override {}
    std::vector<TrackableResult> Poll() override;

private:
    std::vector<std::string> names_;
};

// Finds nothing and does no work: the source for a camera that looks at nothing, so that no
// recogniser keeps searching a dark picture (nor hands out what it found before).
class IdleSource final : public RecognitionSource {
public:
    void Offer(std::shared_ptr<const CameraFrame>, const std::vector<std::string>&) override {}
    std::vector<TrackableResult> Poll() override { return {}; }
};

// Finds pages in one picture. Called on the recogniser's own thread, one picture at a time.
class FrameRecognizer {
public:
    virtual ~FrameRecognizer() = default;
    virtual std::vector<TrackableResult> Recognize(const Image& picture, const std::vector<std::string>& names) = 0;
    // Pages to look for from the next picture on. Called on the frame loop while Recognize may
    // run: an implementation that keeps them takes them in between pictures.
    virtual void AddPages(const std::vector<PageFeatures>& /*pages*/) {}
};

// Runs a FrameRecognizer on its own thread over the newest frame offered: frames offered
// while it works replace each other, and Poll hands out the answer for the newest frame
// that has been looked at. The same frame offered again once it has been answered (a still
// picture: the camera delivers no new one) is looked at again, as a camera pointed at a
// still scene would deliver it again, so that a recogniser that wants several looks in a row
// before it reports a page gets them.
class BackgroundRecognizer final : public RecognitionSource {
public:
    explicit BackgroundRecognizer(std::unique_ptr<FrameRecognizer> recognizer);
    ~BackgroundRecognizer() override;  // stops the thread after the picture in hand
    void Offer(std::shared_ptr<const CameraFrame> frame, const std::vector<std::string>& loadedNames) override;
    std::vector<TrackableResult> Poll() override;
    std::shared_ptr<const CameraFrame> AnsweredFrame() const override;
    void Settle(int milliseconds) override;
    void AddPages(const std::vector<PageFeatures>& pages) override { recognizer_->AddPages(pages); }
    // Serial of the frame the last answer came from (0 before the first).
    uint64_t answeredSerial() const;

private:
    void Work(std::stop_token stop);

    std::unique_ptr<FrameRecognizer> recognizer_;
    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable_any answered_;
    std::shared_ptr<const CameraFrame> pending_;
    std::vector<std::string> names_;
    uint64_t offeredSerial_ = 0;
    uint64_t answeredSerial_ = 0;
    uint64_t offeredLooks_ = 0;   // grows with every frame handed to the thread
    uint64_t answeredLooks_ = 0;
    std::vector<TrackableResult> answer_;
    std::shared_ptr<const CameraFrame> answeredFrame_;
    std::jthread thread_;
};

// --- tracker -------------------------------------------------------------------

// Tracker data files come in two kinds. A page's features (TrackerData.h, what
// quillet-trackerdata writes): the page's name is loaded and its features go to the
// recognition source. A list of names (JSON), for sources that need names only:
//   {"format": "quillet-tracker-data", "version": 1, "targets": [{"name": "1_snack1_dolls1"}, ...]}
inline constexpr const char* kTrackerDataFormat = "quillet-tracker-data";

// The tracker manager: one tracker of a kind, its data files, its tracking option, the
// camera, and the recognition source. Frame loop only, apart from the threads it runs.
class Tracker {
public:
    Tracker();
    ~Tracker();  // waits for a load under way; stops the camera
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;

    // --- tracker ---
    // Starts recognising the loaded pages. False (logged) when a tracker of another kind runs,
    // or for the cloud recogniser without accepted credentials.
    bool StartTracker(TrackerKind kind);
    // Stops recognising; loaded data stays. The source forgets what it was doing.
    void StopTracker();
    // Stops and releases the tracker: its queued and loaded data are forgotten.
    void DestroyTracker();
    bool trackerRunning() const { return running_; }
    std::optional<TrackerKind> trackerKind() const { return kind_; }
    void SetTrackingOption(TrackingOption option) { option_ = option; }
    // The cloud recogniser's credentials: 32 lowercase hexadecimal characters each. Another form
    // is refused with a log line (that never shows the key), and the cloud recogniser then does
    // not start. The key is kept only in memory.
    void SetCloudRecognitionSecretIdAndSecretKey(const std::string& secretId, const std::string& secretKey);
    bool hasCloudSecret() const { return !cloudSecretId_.empty(); }
    TrackingOption trackingOption() const { return option_; }

    // --- tracker data ---
    // Queues one data file. `isAndroidAsset` must be false on this platform (logged otherwise;
    // the path is still read as an ordinary file).
    void AddTrackerData(const std::string& path, bool isAndroidAsset);
    // Loads the queued files on a worker (both kinds, see kTrackerDataFormat). From this call until the load has finished and been
    // picked up by a later Poll, IsTrackerDataLoadCompleted() is false; never within the frame
    // that asked. A file that cannot be read, or is no tracker data, is logged and skipped: the
    // others still load, and the load still completes.
    void LoadTrackerData();
    // True once every load asked for has finished (also when none was ever asked for).
    bool IsTrackerDataLoadCompleted() const { return !loading_; }
    // How many loads were asked for since the tracker was made (a load asked for twice shows here).
    int loadsAsked() const { return loadsAsked_; }
    // Trackable names of the loaded data, in loading order, each once.
    const std::vector<std::string>& loadedNames() const { return names_; }
    // The book's other pages: tracker data files (of the binary kind) read on a worker and handed
    // to the recogniser so that it knows what they look like, but never reported. A page that
    // shares a figure or a layout with a registered one then wins over it when it is the page in
    // view, instead of the registered look-alike being taken for it. They do not count as loads
    // (IsTrackerDataLoadCompleted does not wait for them), stay known for the tracker's life, and
    // a file asked for before is not read again. Files that fail are logged and skipped.
    void AddReferencePages(const std::vector<std::string>& paths);
    // Names of the reference pages read so far.
    const std::vector<std::string>& referenceNames() const { return referenceNames_; }

    // --- packaged files ---
    // Where the files packaged with the app lie, and where extracted copies go.
    void SetPackagedDataDirectory(std::string folder) { packagedFolder_ = std::move(folder); }
    const std::string& packagedDataDirectory() const { return packagedFolder_; }
    void SetExtractDirectory(std::string folder) { extractFolder_ = std::move(folder); }
    // Copies a packaged file to the extract folder on a worker; a later Poll calls `completed`
    // with the copy's path, or with an empty path (logged) when the copy failed.
    void ExtractPackagedFile(const std::string& fileName, std::function<void(const std::string& path)> completed);

    // --- frame ---
    // Picks up finished loads and extractions and runs their callbacks. `waitMilliseconds` > 0
    // (headless runs) lets it wait that long for work under way, so that virtual time does not
    // outrun it.
    void Poll(int waitMilliseconds);
    // This frame's tracking state: none while the tracker is stopped or the camera has delivered
    // nothing; else the camera's newest frame and the loaded pages the source reports.
    std::optional<TrackingState> UpdateTrackingState();
    // The pages the last UpdateTrackingState reported (none when it reported no state).
    const std::vector<TrackableResult>& lastFound() const { return lastFound_; }

    // --- parts ---
    Camera& camera() { return camera_; }
    // The recognition source (a ScriptedSource reporting nothing until one is set).
    void SetSource(std::unique_ptr<RecognitionSource> source);
    RecognitionSource& source() { return *source_; }
    // The scripted source when that is the one in use, else null.
    ScriptedSource* scripted() { return dynamic_cast<ScriptedSource*>(source_.get()); }

    // Diagnostics sink (optional); lines name the file and the reason.
    std::function<void(const std::string&)> log;
    // Reads one tracker data document; false with *error when it is none.
    static bool ParseTrackerData(const std::string& text, std::vector<std::string>* names, std::string* error);

private:
    struct Job;
    void Log(const std::string& line) const;
    void Finish(Job& job);

    Camera camera_;
    std::unique_ptr<RecognitionSource> source_;
    std::optional<TrackerKind> kind_;
    bool running_ = false;
    TrackingOption option_ = TrackingOption::Normal;
    std::string cloudSecretId_;
    std::string cloudSecretKey_;
    std::vector<std::string> queued_;
    std::vector<std::string> names_;
    std::vector<PageFeatures> pages_;  // features of the loaded pages that came with them
    std::vector<PageFeatures> referencePages_;
    std::vector<std::string> referenceNames_;
    std::vector<std::string> referencePaths_;  // asked for so far
    std::vector<TrackableResult> lastFound_;
    bool loading_ = false;
    int loadsAsked_ = 0;
    std::string packagedFolder_ = ".";
    std::string extractFolder_ = ".";
    std::vector<std::unique_ptr<Job>> jobs_;
};

}  // namespace platform
