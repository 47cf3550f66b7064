#pragma once
// What the camera looks at: a still picture, a video file, a capture device (a V4L2 webcam),
// or the virtual desk, a book page lying on a desk seen in perspective, moved by the user.
// The camera's capture thread reads one source at a time; nothing here runs on the frame loop
// apart from the desk's setters, which any thread may call.
//
//   auto video = platform::OpenVideoFile("clip.mp4", &error);   // null with error when unreadable
//   camera.SetSource(std::move(video));                         // frames at the file's pace, looped
//
// Every source says what it is in one word and a path ("picture:/p/page.png", "video:/p/clip.mp4",
// "device:/dev/video0", "desk", "dark"), which the dump reports.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Image.h"

namespace platform {

class FrameSource {
public:
    enum class Status {
        Frame,    // *picture holds the next picture
        Nothing,  // no picture this time (not yet, or the source is down); ask again
    };
    virtual ~FrameSource() = default;
    virtual std::string name() const = 0;
    // A still picture changes only when told: the camera captures it once per change (and per
    // zoom), instead of reading it at a camera's pace.
    virtual bool still() const { return false; }
    // The next picture. A live source keeps its own pace here (a device blocks until its next
    // frame, a file sleeps until its next frame is due) but returns within about a quarter of a
    // second when it has nothing. Lines for the log (a file that ended, a device lost or back)
    // go to *notes. Capture thread only.
    virtual Status Read(std::shared_ptr<const Image>* picture, std::vector<std::string>* notes) = 0;
    // The camera stopped: a device lets go of the hardware (the next Read opens it again).
    virtual void Release() {}
};

// A picture that never changes. `name` names it in the dump ("picture:/path", "dark").
std::unique_ptr<FrameSource> MakeStillSource(std::shared_ptr<const Image> picture, std::string name);

// A video file, read at its own frame rate and started again from the beginning when it ends
// (logged each time, with the frames it gave). Null with *error when the file cannot be opened
// or gives no first frame (not a video, broken, empty). A file that breaks in the middle ends
// there; one that no longer opens is retried once a second, logged once.
std::unique_ptr<FrameSource> OpenVideoFile(const std::string& path, std::string* error);

// A capture device ("/dev/video0") through V4L2. Null with *error when it does not open or gives
// no frame within a few seconds. While running, a device that stops delivering (unplugged) is
// released, logged, and opened again once a second until it delivers again (logged as well).
std::unique_ptr<FrameSource> OpenCaptureDevice(const std::string& device, std::string* error);
// The first of /dev/video0 ... /dev/video9 that opens and delivers a frame, or null
// (*error says what was tried).
std::unique_ptr<FrameSource> OpenFirstCaptureDevice(std::string* error);

// Where the virtual desk's camera is and how the page lies under it.
struct DeskView {
    float x = 0.f;         // page centre, sideways, in page heights (0: the middle of the picture)
    float y = 0.f;         // page centre, towards the bottom of the picture, in page heights
    float tiltX = 0.f;     // degrees the page leans back (its top away from the camera); -60 ... 60
    float tiltY = 0.f;     // degrees the page turns about its upright axis; -60 ... 60
    float rotation = 0.f;  // degrees the page turns on the desk, clockwise
    float distance = 1.5f; // camera height in page heights; 0.6 ... 6 (1.5: the page fills ~70 %)
    bool operator==(const DeskView&) const = default;
    // How the desk starts (and how R puts it back): the page lying a little away from the
    // camera, leaning back as a book on a desk does under a phone held over it.
    static DeskView Resting() {
        DeskView view;
        view.tiltX = 20.f;
        view.distance = 1.8f;
        return view;
    }
    // The same view with every value in its range (non-numbers become the defaults).
    DeskView Clamped() const;
};

// The virtual desk: a procedural wooden desk with the page lying on it, seen by a camera above
// it, rendered with a perspective warp whenever the page or the view changes and delivered at
// 30 frames per second like a camera's preview.
class DeskSource final : public FrameSource {
public:
    static constexpr int kWidth = 480;   // portrait, the shape of a phone's preview
    static constexpr int kHeight = 854;
    static constexpr int kFramesPerSecond = 30;
    // Focal length of the desk's camera in pixels: a page 1.5 page heights away fills 70 % of
    // the picture's height.
    static constexpr float kFocal = 0.7f * kHeight * 1.5f;

    DeskSource();
    std::string name() const override { return "desk"; }
    Status Read(std::shared_ptr<const Image>* picture, std::vector<std::string>* notes) override;

    // The page on the desk (null: an empty desk). `pageName` is only for the log.
    void SetPage(std::shared_ptr<const Image> page, std::string pageName);
    // Puts the picture file `path` on the desk: read on the capture thread (the frame loop never
    // waits for a large picture), logged; a file that is no picture leaves the page as it was.
    void RequestPage(std::string path);
    std::string pageName() const;
    void SetView(DeskView view);
    DeskView view() const;

    // One picture of the desk with `page` lying on it as `view` says (any thread).
    static Image Render(const Image* page, const DeskView& view);
    // Where the page's corners (top-left, top-right, bottom-right, bottom-left) fall in the
    // picture; false when a corner is behind the camera.
    static bool PageCorners(int pageWidth, int pageHeight, const DeskView& view, float corners[4][2]);

private:
    mutable std::mutex mutex_;
    std::string requested_;
    std::shared_ptr<const Image> page_;
    std::string pageName_;
    DeskView view_ = DeskView::Resting();
    uint64_t changes_ = 1;
    uint64_t rendered_ = 0;
    std::shared_ptr<const Image> picture_;
    std::chrono::steady_clock::time_point next_{};
};

}  // namespace platform
