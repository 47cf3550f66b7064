/*
 * Turns a still picture, a looping video file, a V4L2 device or a rendered desk into RGBA
 * pictures, handed out through Read. Opening a video or a device already decodes one frame, which
 * the first Read delivers, so a source without pictures is refused by its factory. Later failures
 * of those two become Status::Nothing with a log line, and retries are spaced by a time point.
 * Waits are cut into short sleeps so that the reading thread gets control back. The desk's setters
 * and its reader share state under one mutex, and a change counter tells the reader whether its
 * last rendering still holds.
 */
#include "platform/tracking/CameraSources.h"

#include "platform/Files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A live source never keeps the capture thread longer than this when it has nothing.
constexpr auto kLongestWait = milliseconds(250);
// How often a lost file or device is tried again.
constexpr auto kRetryEvery = std::chrono::seconds(1);

// May return before `when`: one sleep lasts at most kLongestWait, so callers look at the clock
// again. A retry due in one second therefore takes about four calls. A time already past returns
// at once.
void SleepUntil(Clock::time_point when) {
    const auto now = Clock::now();
    if (when > now) std::this_thread::sleep_for(std::min<Clock::duration>(when - now, kLongestWait));
}

// A decoded frame (grey, BGR or BGRA) as an RGBA picture; null for an empty one.
std::shared_ptr<const Image> ToPicture(const cv::Mat& frame) {
    // The picture holds one byte per channel, so deeper samples are refused just like an empty
    // frame, and callers need a single null test.
    if (frame.empty() || frame.depth() != CV_8U) return nullptr;
    auto picture = std::make_shared<Image>();
    picture->width = frame.cols;
    picture->height = frame.rows;
    // The cast comes first so that the whole product is computed as size_t and not as int.
    picture->rgba.resize(static_cast<size_t>(frame.cols) * frame.rows * 4);
    // A header over the picture's own bytes. Size and type already match what cvtColor produces,
    // so it writes into the vector instead of allocating. Resizing the vector after this would
    // leave the header pointing at freed memory.
    cv::Mat rgba(frame.rows, frame.cols, CV_8UC4, picture->rgba.data());
    // OpenCV keeps colours blue first, so these conversions also swap red and blue. Grey and BGR
    // frames get an opaque alpha of 255.
    switch (frame.channels()) {
        case 1: cv::cvtColor(frame, rgba, cv::COLOR_GRAY2RGBA); break;
        case 3: cv::cvtColor(frame, rgba, cv::COLOR_BGR2RGBA); break;
        case 4: cv::cvtColor(frame, rgba, cv::COLOR_BGRA2RGBA); break;
        default: return nullptr;
    }
    return picture;
}

// --- still picture -----------------------------------------------------------------

class StillSource final : public FrameSource {
public:
    StillSource(std::shared_ptr<const Image> picture, std::string name)
        : picture_(std::move(picture)), name_(std::move(name)) {}
    std::string name() const override { return name_; }
    bool still() const override { return true; }
    // Shares the one picture without copying it, so a caller may ask as often as it likes. A
    // source made with a null picture answers Nothing.
    Status Read(std::shared_ptr<const Image>* picture, std::vector<std::string>*) override {
        *picture = picture_;
        return picture_ ? Status::Frame : Status::Nothing;
    }

private:
    std::shared_ptr<const Image> picture_;
    std::string name_;
};

// --- video file ----------------------------------------------------------------------

class VideoFileSource final : public FrameSource {
public:
    explicit VideoFileSource(std::string path) : path_(std::move(path)) {}

    // Opens the file and reads its first frame, which the first Read hands out.
    bool Open(std::string* error) {
        if (!capture_.open(path_, cv::CAP_FFMPEG)) {
            *error = "cannot open video " + path_;
            return false;
        }
        cv::Mat frame;
        // Some files open but decode to nothing, so one frame is tried here. It is kept in first_
        // because the capture has already moved past it.
        if (!capture_.read(frame) || !(first_ = ToPicture(frame))) {
            *error = "video " + path_ + " gives no frame (broken, empty or no video)";
            // Leaves the capture closed, which is how Read knows that it has to go through Reopen.
            capture_.release();
            return false;
        }
        const double fps = capture_.get(cv::CAP_PROP_FPS);
        // The file's rate counts only between 1 and 240; NaN, 0 or 1000 falls back to 30. A file
        // of 25 frames per second gets a period of 40 ms.
        period_ = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(1.0 / (std::isfinite(fps) && fps >= 1.0 && fps <= 240.0 ? fps : 30.0)));
        return true;
    }

    std::string name() const override { return "video:" + path_; }

    Status Read(std::shared_ptr<const Image>* picture, std::vector<std::string>* notes) override {
        // Neither a waiting frame nor an open file means that the last attempt to reopen failed,
        // so this call is spent on the retry.
        if (!first_ && !capture_.isOpened()) return Reopen(notes);
        // Every frame at the file's pace, the first after a restart too (a video of one frame
        // must not be opened again as fast as the machine can).
        if (Clock::now() < next_) {
            SleepUntil(next_);
            // The sleep may have ended early. At one frame per second the caller gets Nothing a
            // few times until the frame is due.
            if (Clock::now() < next_) return Status::Nothing;
        }
        if (first_) {
            *picture = std::exchange(first_, nullptr);
            // Counting starts anew with each pass, so the note at the end tells the frames of that
            // pass alone.
            frames_ = 1;
            Paced();
            return Status::Frame;
        }
        cv::Mat frame;
        std::shared_ptr<const Image> read;
        // A frame that decodes but cannot be converted ends the pass too, just like a failed read.
        if (capture_.read(frame) && (read = ToPicture(frame))) {
            *picture = std::move(read);
            ++frames_;
            Paced();
            return Status::Frame;
        }
        // The end, or a broken part: start again. Logged the first time and then every
        // hundredth, so that a short clip does not fill the log.
        if (restarts_ % 100 == 0)
            notes->push_back("camera: video " + path_ + " ended after " + std::to_string(frames_) +
                             " frames; playing it again from the start" +
                             (restarts_ == 0 ? "" : " (" + std::to_string(restarts_ + 1) + " times so far)"));
        // Raised after the test above, so notes appear at 0, 100, 200 earlier restarts; the one at
        // 100 says 101 times.
        ++restarts_;
        // If reopening fails, the closed capture sends the following Reads back to Reopen.
        capture_.release();
        return Reopen(notes);
    }

private:
    // When the next frame is due. Behind by more than a frame (a slow machine): the file's pace
    // from now on, no rush to catch up.
    void Paced() {
        const auto now = Clock::now();
        // A zero next_ means that no frame has been given yet. With a 40 ms period, a frame due at
        // 1000 but given at 1005 sets 1040, so small delays do not add up. Given at 1200 it sets
        // 1160: one more frame is due at once and the rest of the lost time is not made up.
        next_ = next_ == Clock::time_point{} ? now + period_ : std::max(next_ + period_, now - period_);
    }

    // Returns Nothing even on success: the new frame waits in first_, so Read can apply the pace
    // to it as to every other frame. An attempt before retryAt_ only sleeps.
    Status Reopen(std::vector<std::string>* notes) {
        if (Clock::now() < retryAt_) {
            SleepUntil(retryAt_);
            return Status::Nothing;
        }
        std::string error;
        if (!Open(&error)) {
            retryAt_ = Clock::now() + kRetryEvery;
            // down_ is still false at the first failure only, which limits the log to one line per
            // outage.
            if (!down_) notes->push_back("camera: " + error + "; trying again every second");
            down_ = true;
            return Status::Nothing;
        }
        if (down_) notes->push_back("camera: video " + path_ + " gives frames again");
        down_ = false;
        return Status::Nothing;  // the first frame comes with the next Read
    }

    std::string path_;
    cv::VideoCapture capture_;
    std::shared_ptr<const Image> first_;
    Clock::duration period_ = milliseconds(33);
    // Zero until the first frame is handed out, which Paced tests for. It survives a restart, so
    // the loop keeps its rhythm.
    Clock::time_point next_{};
    Clock::time_point retryAt_{};
    uint64_t frames_ = 0;
    uint64_t restarts_ = 0;
    bool down_ = false;
};

// --- capture device --------------------------------------------------------------------

class DeviceSource final : public FrameSource {
public:
    explicit DeviceSource(std::string device) : device_(std::move(device)) {}

    bool Open(std::string* error) {
        struct stat info {};
        // The path must be a character device. A missing node or an ordinary file is turned away
        // before OpenCV is asked to open it.
        if (::stat(device_.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) {
            *error = "no capture device " + device_;
            return false;
        }
        if (!capture_.open(device_, cv::CAP_V4L2)) {
            *error = "cannot open capture device " + device_;
            return false;
        }
        // These sizes are requests that the driver may answer with another size. Nothing relies on
        // them, because ToPicture takes the size from each frame.
        capture_.set(cv::CAP_PROP_FRAME_WIDTH, 640);
        capture_.set(cv::CAP_PROP_FRAME_HEIGHT, 480);
        return true;
    }

    // Open, then wait for the first frame (a device that opens but never delivers is no camera).
    bool OpenAndRead(std::string* error) {
        // Used by the factory alone. Read reopens with plain Open, since it reads a frame right
        // afterwards and has its own handling for a silent device.
        if (!Open(error)) return false;
        cv::Mat frame;
        if (!capture_.read(frame) || !(first_ = ToPicture(frame))) {
            *error = "capture device " + device_ + " delivers no frame";
            // Lets go of the device, so that a refused one is not kept busy.
            capture_.release();
            return false;
        }
        return true;
    }

    std::string name() const override { return "device:" + device_; }

    // There is no pacing here, because reading from the capture blocks until the device has a
    // frame. A closed device is reopened first and then read within the same call.
    Status Read(std::shared_ptr<const Image>* picture, std::vector<std::string>* notes) override {
        if (first_) {
            *picture = std::exchange(first_, nullptr);
            return Status::Frame;
        }
        // The capture is closed after a loss or after Release. Release leaves retryAt_ alone, so a
        // camera that was merely stopped opens again without the pause.
        if (!capture_.isOpened()) {
            if (Clock::now() < retryAt_) {
                SleepUntil(retryAt_);
                return Status::Nothing;
            }
            std::string error;
            if (!Open(&error)) {
                retryAt_ = Clock::now() + kRetryEvery;
                if (!lost_) notes->push_back("camera: " + error + "; trying again every second");
                lost_ = true;
                return Status::Nothing;
            }
        }
        cv::Mat frame;
        std::shared_ptr<const Image> read;
        if (capture_.read(frame) && (read = ToPicture(frame))) {
            // Reported once a frame has arrived, not when the device opens, so one that opens and
            // stays silent still counts as lost.
            if (lost_) notes->push_back("camera: capture device " + device_ + " delivers again");
            lost_ = false;
            *picture = std::move(read);
            return Status::Frame;
        }
        if (!lost_)
            notes->push_back("camera: capture device " + device_ +
                             " stopped delivering (unplugged?); trying again every second");
        lost_ = true;
        // Closing makes the next Read take the reopening branch, and retryAt_ holds that branch
        // back for a second.
        capture_.release();
        retryAt_ = Clock::now() + kRetryEvery;
        return Status::Nothing;
    }

    // lost_ stays as it is, so an ordinary stop and start writes nothing to the log.
    void Release() override { capture_.release(); }

private:
    std::string device_;
    cv::VideoCapture capture_;
    std::shared_ptr<const Image> first_;
    Clock::time_point retryAt_{};
    bool lost_ = false;
};

// --- the desk ----------------------------------------------------------------------------

// The longest side a page keeps on the desk (a print-size page is shrunk once, when set).
constexpr int kDeskPageSide = 1400;

// Wooden planks with grain and a little noise, made once.
const cv::Mat& DeskTexture() {
    // Built by the first caller; C++ makes others wait until a static local is ready. Afterwards
    // it is only read, so Render can copy it on any thread.
    static const cv::Mat texture = [] {
        cv::Mat desk(DeskSource::kHeight, DeskSource::kWidth, CV_8UC4);
        // The fixed seed gives the same grain in each run.
        cv::RNG random(20260);
        constexpr int kPlank = 150;
        for (int y = 0; y < desk.rows; ++y) {
            // 854 rows make six planks: five of 150 rows and a last one of 104.
            const int plank = y / kPlank;
            // Shifts the waves from plank to plank, so that the grain does not run on across a
            // seam.
            const float phase = static_cast<float>(plank) * 2.7f;
            for (int x = 0; x < desk.cols; ++x) {
                // The inner sine bends the lines along x while y drives the outer one, so the
                // grain runs sideways. The result lies between 0 and 1.
                const float wave = std::sin(y * 0.21f + 5.f * std::sin(x * 0.006f + phase) + phase) * 0.5f + 0.5f;
                const float fine = std::sin(x * 0.9f + y * 0.05f + phase) * 0.5f + 0.5f;
                // Without noise the shade runs from 0.72 to 0.98. The noise can lift it slightly
                // above 1, and saturate_cast below keeps the bytes in range.
                float shade = 0.72f + 0.2f * wave + 0.06f * fine + static_cast<float>(random.uniform(-0.04, 0.04));
                if (y % kPlank < 2) shade *= 0.55f;  // the seam between planks
                cv::Vec4b& pixel = desk.at<cv::Vec4b>(y, x);
                pixel = {cv::saturate_cast<uchar>(168 * shade), cv::saturate_cast<uchar>(116 * shade),
                         cv::saturate_cast<uchar>(72 * shade), 255};
            }
        }
        cv::GaussianBlur(desk, desk, cv::Size(3, 3), 0.8);
        return desk;
    }();
    return texture;
}

// Must run before std::clamp: comparisons with NaN are false, so clamp would hand a NaN through.
// Infinity also becomes the fallback and not the nearest limit.
float Finite(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

}  // namespace

std::unique_ptr<FrameSource> MakeStillSource(std::shared_ptr<const Image> picture, std::string name) {
    return std::make_unique<StillSource>(std::move(picture), std::move(name));
}

std::unique_ptr<FrameSource> OpenVideoFile(const std::string& path, std::string* error) {
    auto source = std::make_unique<VideoFileSource>(path);
    if (!source->Open(error)) return nullptr;
    return source;
}

std::unique_ptr<FrameSource> OpenCaptureDevice(const std::string& device, std::string* error) {
    auto source = std::make_unique<DeviceSource>(device);
    if (!source->OpenAndRead(error)) return nullptr;
    return source;
}

// Goes from the lowest number up and stops at the first device that delivers. Missing nodes are
// passed over silently, while those that exist but fail add their reason, joined by "; ".
std::unique_ptr<FrameSource> OpenFirstCaptureDevice(std::string* error) {
    std::string tried;
    for (int index = 0; index < 10; ++index) {
        const std::string device = "/dev/video" + std::to_string(index);
        struct stat info {};
        if (::stat(device.c_str(), &info) != 0) continue;
        std::string reason;
        if (auto source = OpenCaptureDevice(device, &reason)) return source;
        tried += (tried.empty() ? "" : "; ") + reason;
    }
    *error = tried.empty() ? "no capture device (/dev/video0 to /dev/video9)" : tried;
    return nullptr;
}

// --- desk ---------------------------------------------------------------------------------

DeskView DeskView::Clamped() const {
    DeskView out;
    out.x = std::clamp(Finite(x, 0.f), -1.5f, 1.5f);
    out.y = std::clamp(Finite(y, 0.f), -1.5f, 1.5f);
    out.tiltX = std::clamp(Finite(tiltX, 0.f), -60.f, 60.f);
    out.tiltY = std::clamp(Finite(tiltY, 0.f), -60.f, 60.f);
    // An angle wraps instead of stopping at a limit: 370 becomes 10 and 270 becomes -90, which is
    // the same position.
    out.rotation = std::remainder(Finite(rotation, 0.f), 360.f);
    out.distance = std::clamp(Finite(distance, 1.5f), 0.6f, 6.f);
    return out;
}

DeskSource::DeskSource() = default;

// The shrinking happens before the lock is taken, so a large page does not hold up Read or the
// other setters. The caller's image is left untouched, because a smaller copy replaces the local
// pointer.
void DeskSource::SetPage(std::shared_ptr<const Image> page, std::string pageName) {
    if (page && page->Empty()) page = nullptr;
    if (page && std::max(page->width, page->height) > kDeskPageSide) {
        // Shrunk once here, not in every frame.
        const double scale = static_cast<double>(kDeskPageSide) / std::max(page->width, page->height);
        auto smaller = std::make_shared<Image>();
        // A page of 2100x2800 has scale 0.5 and becomes 1050x1400. The lower limit of 1 matters
        // for thin strips: 10000x2 would otherwise round to a height of 0.
        smaller->width = std::max(1, static_cast<int>(std::lround(page->width * scale)));
        smaller->height = std::max(1, static_cast<int>(std::lround(page->height * scale)));
        smaller->rgba.resize(static_cast<size_t>(smaller->width) * smaller->height * 4);
        // The const_cast is there because cv::Mat takes a mutable pointer; resize only reads from
        // this side.
        const cv::Mat from(page->height, page->width, CV_8UC4, const_cast<uint8_t*>(page->rgba.data()));
        cv::Mat to(smaller->height, smaller->width, CV_8UC4, smaller->rgba.data());
        cv::resize(from, to, to.size(), 0, 0, cv::INTER_AREA);
        page = std::move(smaller);
    }
    std::lock_guard lock(mutex_);
    page_ = std::move(page);
    pageName_ = std::move(pageName);
    // Tells Read that its rendering is out of date. Both page and view changes must raise it.
    ++changes_;
}

void DeskSource::RequestPage(std::string path) {
    std::lock_guard lock(mutex_);
    // A newer request replaces one that Read has not taken yet, so only the last path is loaded.
    requested_ = std::move(path);
}

std::string DeskSource::pageName() const {
    std::lock_guard lock(mutex_);
    return pageName_;
}

void DeskSource::SetView(DeskView view) {
    // Clamping comes before the comparison, so dragging beyond a limit causes no new rendering. It
    // also keeps NaN out of view_, which would never compare equal.
    view = view.Clamped();
    std::lock_guard lock(mutex_);
    if (view == view_) return;
    view_ = view;
    ++changes_;
}

DeskView DeskSource::view() const {
    std::lock_guard lock(mutex_);
    return view_;
}

// Works in page heights: the page is 1 high and `aspect` wide, centred on the origin. On false
// some corners may already be written, so the array must not be used.
bool DeskSource::PageCorners(int pageWidth, int pageHeight, const DeskView& given, float corners[4][2]) {
    const DeskView view = given.Clamped();
    const float aspect = pageHeight > 0 ? static_cast<float>(pageWidth) / pageHeight : 1.f;
    const float toRadians = 3.14159265f / 180.f;
    const float rc = std::cos(view.rotation * toRadians), rs = std::sin(view.rotation * toRadians);
    const float ac = std::cos(view.tiltX * toRadians), as = std::sin(view.tiltX * toRadians);
    const float bc = std::cos(view.tiltY * toRadians), bs = std::sin(view.tiltY * toRadians);
    const float page[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    for (int i = 0; i < 4; ++i) {
        const float u = page[i][0] * aspect, v = page[i][1];
        // Turned on the desk, then leaned back about the sideways axis, then about the upright one.
        const float x1 = u * rc - v * rs, y1 = u * rs + v * rc;
        // The top edge has y1 = -0.5, so a positive tilt moves it away: 20 degrees gives z2 =
        // 0.17, and the top is drawn smaller than the bottom.
        const float y2 = y1 * ac, z2 = -y1 * as;
        const float x3 = x1 * bc, z3 = z2 + x1 * bs;
        const float depth = view.distance + z3;
        // Keeps the divisions below away from zero and from points behind the camera.
        if (depth < 0.05f) return false;
        corners[i][0] = kWidth / 2.f + kFocal * (x3 + view.x) / depth;
        // With kFocal = 896.7, a flat page at distance 1.5 reaches 896.7 * 0.5 / 1.5 = 299 pixels
        // above and below the middle, about 598 of 854.
        corners[i][1] = kHeight / 2.f + kFocal * (y2 + view.y) / depth;
    }
    return true;
}

Image DeskSource::Render(const Image* page, const DeskView& view) {
    Image out;
    out.width = kWidth;
    out.height = kHeight;
    out.rgba.resize(static_cast<size_t>(kWidth) * kHeight * 4);
    cv::Mat picture(kHeight, kWidth, CV_8UC4, out.rgba.data());
    // The target already has this size and type, so copyTo fills out.rgba in place.
    DeskTexture().copyTo(picture);
    float corners[4][2];
    // The page is checked before PageCorners uses its size. The byte count matters because the
    // header made further down reads width * height * 4 bytes. In each of these cases the bare
    // desk is the result.
    if (!page || page->Empty() || page->rgba.size() < static_cast<size_t>(page->width) * page->height * 4 ||
        !PageCorners(page->width, page->height, view, corners))
        return out;
    std::vector<cv::Point> outline;
    cv::Point2f to[4];
    for (int i = 0; i < 4; ++i) {
        to[i] = {corners[i][0], corners[i][1]};
        // The shadow is the page's outline moved 5 pixels right and 7 down.
        outline.emplace_back(static_cast<int>(std::lround(corners[i][0] + 5.f)), static_cast<int>(std::lround(corners[i][1] + 7.f)));
    }
    // A soft shadow under the page, then the page.
    cv::Mat shadow = cv::Mat::zeros(kHeight, kWidth, CV_8U);
    cv::fillConvexPoly(shadow, outline, cv::Scalar(90), cv::LINE_AA);
    cv::GaussianBlur(shadow, shadow, cv::Size(15, 15), 5.0);
    // At full strength 90 a pixel keeps 165/255, about 65 percent, of its brightness, and the blur
    // fades that towards the edge. Alpha is left out so that the picture stays opaque.
    for (int y = 0; y < kHeight; ++y) {
        const uchar* dark = shadow.ptr<uchar>(y);
        cv::Vec4b* row = picture.ptr<cv::Vec4b>(y);
        for (int x = 0; x < kWidth; ++x)
            if (dark[x])
                for (int c = 0; c < 3; ++c) row[x][c] = static_cast<uchar>(row[x][c] * (255 - dark[x]) / 255);
    }
    // Same corner order as PageCorners; another order would mirror or twist the page.
    const cv::Point2f from[4] = {{0.f, 0.f},
                                 {static_cast<float>(page->width), 0.f},
                                 {static_cast<float>(page->width), static_cast<float>(page->height)},
                                 {0.f, static_cast<float>(page->height)}};
    const cv::Mat homography = cv::getPerspectiveTransform(from, to);
    const cv::Mat source(page->height, page->width, CV_8UC4, const_cast<uint8_t*>(page->rgba.data()));
    // BORDER_TRANSPARENT leaves pixels outside the page as they are, which preserves the desk and
    // the shadow.
    cv::warpPerspective(source, picture, homography, picture.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    return out;
}

FrameSource::Status DeskSource::Read(std::shared_ptr<const Image>* picture, std::vector<std::string>* notes) {
    std::string requested;
    {
        std::lock_guard lock(mutex_);
        // Taking the path empties the slot, and the file is read after the lock is gone, so
        // setters do not wait for the disk.
        requested = std::exchange(requested_, {});
    }
    if (!requested.empty()) {
        std::string problem;
        cv::Mat read;
        if (std::optional<std::string> notFile = RegularFileProblem(requested)) {
            problem = *notFile;
        } else {
            try {
                read = cv::imread(requested, cv::IMREAD_COLOR);
            } catch (const cv::Exception& error) {
                problem = error.what();
            }
            // imread reports most failures by an empty result and not by an exception, so a reason
            // is supplied here.
            if (read.empty() && problem.empty()) problem = "not a picture OpenCV reads";
        }
        std::shared_ptr<const Image> page = read.empty() ? nullptr : ToPicture(read);
        if (page) {
            // Passes a copy of the pointer, so the note below gives the file's own size even when
            // SetPage shrinks the page.
            SetPage(page, requested);
            notes->push_back("camera: the virtual desk shows " + requested + " (" + std::to_string(page->width) + "x" +
                             std::to_string(page->height) + ")");
        } else {
            notes->push_back("camera: cannot put " + requested + " on the virtual desk: " + problem);
        }
    }
    const auto now = Clock::now();
    if (now < next_) {
        SleepUntil(next_);
        if (Clock::now() < next_) return Status::Nothing;
    }
    // One step is 33 ms. A frame due at 1000 and read at 1010 sets 1033; read at 1100 it sets
    // 1100, so a delay is not followed by a burst.
    next_ = std::max(next_ + milliseconds(1000 / kFramesPerSecond), Clock::now());
    std::shared_ptr<const Image> page;
    DeskView view;
    uint64_t changes = 0;
    {
        std::lock_guard lock(mutex_);
        // Nothing has changed, so the same picture goes out again as a new frame and the rate
        // holds without rendering.
        if (changes_ == rendered_ && picture_) {
            *picture = picture_;
            return Status::Frame;
        }
        page = page_;
        view = view_;
        // Copied together with the page and view it belongs to. If a setter runs during the
        // rendering, changes_ moves past this value and the next Read renders again.
        changes = changes_;
    }
    // Rendered without the lock; the local `page` keeps the image alive even if SetPage replaces
    // it meanwhile.
    auto rendered = std::make_shared<const Image>(Render(page.get(), view));
    std::lock_guard lock(mutex_);
    picture_ = rendered;
    rendered_ = changes;
    *picture = std::move(rendered);
    return Status::Frame;
}

}  // namespace platform
