#include "platform/tracking/Tracking.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>

#include <nlohmann/json.hpp>

#include "platform/Files.h"
#include "platform/signing/RequestSigning.h"
#include "platform/tracking/TrackerData.h"

namespace platform {

// --- values --------------------------------------------------------------------

Pose Pose::Centred(float width, float height) {
    Pose pose;
    pose.m = {width, 0, 0, 0.5f, 0, height, 0, 0.5f, 0, 0, 1, 0, 0, 0, 0, 1};
    return pose;
}

Vec2 Pose::Project(Vec2 p) const {
    const float x = m[0] * p.x + m[1] * p.y + m[3];
    const float y = m[4] * p.x + m[5] * p.y + m[7];
    const float w = m[12] * p.x + m[13] * p.y + m[15];
    if (std::fabs(w) < 1e-6f) return {x, y};
    return {x / w, y / w};
}

const char* ToString(TrackerKind kind) {
    switch (kind) {
        case TrackerKind::Image: return "image";
        case TrackerKind::Cloud: return "cloud";
    }
    return "image";
}

const char* ToString(TrackingOption option) {
    switch (option) {
        case TrackingOption::Normal: return "normal";
        case TrackingOption::Extended: return "extended";
        case TrackingOption::Multi: return "multi";
    }
    return "normal";
}

// --- camera --------------------------------------------------------------------

namespace {

std::shared_ptr<FrameSource> DarkSource() {
    static const std::shared_ptr<const Image> dark = std::make_shared<const Image>(Camera::DarkPicture());
    return MakeStillSource(dark, "dark");
}

}  // namespace

Camera::Camera() : source_(DarkSource()), thread_([this](std::stop_token stop) { CaptureLoop(stop); }) {}

Camera::~Camera() {
    thread_.request_stop();
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Camera::Start() {
    std::lock_guard lock(mutex_);
    if (running_) return;
    running_ = true;
    ++wanted_;
    lastFrameAt_ = std::chrono::steady_clock::now();
    stallReported_ = false;
    changed_.notify_all();
}

void Camera::Stop() {
    std::lock_guard lock(mutex_);
    running_ = false;
    frameTimes_.clear();
    changed_.notify_all();  // the capture thread lets a device go
    published_.notify_all();
}

bool Camera::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void Camera::SetView(std::shared_ptr<const Image> picture) {
    SetSource(picture ? std::shared_ptr<FrameSource>(MakeStillSource(std::move(picture), "picture")) : nullptr);
}

void Camera::SetSource(std::shared_ptr<FrameSource> source) {
    if (!source) source = DarkSource();
    std::lock_guard lock(mutex_);
    source_ = std::move(source);
    ++wanted_;
    lastFrameAt_ = std::chrono::steady_clock::now();
    frameTimes_.clear();
    stallReported_ = false;
    changed_.notify_all();
}

void Camera::Refresh() {
    std::lock_guard lock(mutex_);
    ++wanted_;
    changed_.notify_all();
}

std::shared_ptr<FrameSource> Camera::source() const {
    std::lock_guard lock(mutex_);
    return source_;
}

std::string Camera::sourceName() const {
    std::lock_guard lock(mutex_);
    return source_->name();
}

void Camera::SetStallMilliseconds(int milliseconds) {
    std::lock_guard lock(mutex_);
    stallMilliseconds_ = std::max(1, milliseconds);
}

int Camera::fps() const {
    const auto since = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(frameTimes_.begin(), frameTimes_.end(), [&](auto at) { return at > since; }));
}

void Camera::SetZoom(float zoom) {
    if (!std::isfinite(zoom)) zoom = 0.f;
    zoom = std::clamp(zoom, 0.f, kMaxZoom);
    std::lock_guard lock(mutex_);
    if (zoom == zoom_) return;
    zoom_ = zoom;
    ++wanted_;
    changed_.notify_all();
}

float Camera::zoom() const {
    std::lock_guard lock(mutex_);
    return zoom_;
}

std::shared_ptr<const CameraFrame> Camera::LatestFrame() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

bool Camera::StalledLocked(std::chrono::steady_clock::time_point now) const {
    return running_ && !source_->still() && now - lastFrameAt_ > std::chrono::milliseconds(stallMilliseconds_);
}

bool Camera::WaitForCurrentFrame(int milliseconds) const {
    std::unique_lock lock(mutex_);
    if (!running_) return true;
    const auto now = std::chrono::steady_clock::now();
    if (delivered_ < wanted_ && StalledLocked(now)) return false;
    // A live source is waited for only until it would count as stalled.
    auto deadline = now + std::chrono::milliseconds(milliseconds);
    if (!source_->still()) deadline = std::min(deadline, lastFrameAt_ + std::chrono::milliseconds(stallMilliseconds_));
    return published_.wait_until(lock, deadline, [this] { return !running_ || delivered_ >= wanted_; });
}

std::vector<std::string> Camera::TakeLogLines() {
    std::lock_guard lock(mutex_);
    if (!stallReported_ && StalledLocked(std::chrono::steady_clock::now())) {
        stallReported_ = true;
        logLines_.push_back("camera: " + source_->name() + " has delivered no frame for " +
                            std::to_string(stallMilliseconds_) + " ms; still waiting for it");
    }
    return std::exchange(logLines_, {});
}

Image Camera::DarkPicture() {
    Image image;
    image.width = 360;
    image.height = 640;
    image.rgba.assign(static_cast<size_t>(image.width) * image.height * 4, 0);
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        image.rgba[i] = 24;
        image.rgba[i + 1] = 26;
        image.rgba[i + 2] = 30;
        image.rgba[i + 3] = 255;
    }
    return image;
}

Image Camera::Capture(const Image& picture, float zoom) {
    Image out;
    if (picture.Empty() || picture.rgba.size() < static_cast<size_t>(picture.width) * picture.height * 4) return out;
    const float magnification = 1.f + std::clamp(zoom, 0.f, kMaxZoom) / 2.f;
    const int cropWidth = std::max(1, static_cast<int>(std::lround(picture.width / magnification)));
    const int cropHeight = std::max(1, static_cast<int>(std::lround(picture.height / magnification)));
    const int left = (picture.width - cropWidth) / 2;
    const int top = (picture.height - cropHeight) / 2;
    // Shrink (nearest sample) so that the long side stays within a preview's size.
    const int longSide = std::max(cropWidth, cropHeight);
    const float shrink = longSide > kMaxFrameSide ? static_cast<float>(kMaxFrameSide) / longSide : 1.f;
    out.width = std::max(1, static_cast<int>(std::lround(cropWidth * shrink)));
    out.height = std::max(1, static_cast<int>(std::lround(cropHeight * shrink)));
    out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
    for (int y = 0; y < out.height; ++y) {
        const int sourceY = top + std::min(cropHeight - 1, static_cast<int>(y / shrink));
        for (int x = 0; x < out.width; ++x) {
            const int sourceX = left + std::min(cropWidth - 1, static_cast<int>(x / shrink));
            const uint8_t* from = &picture.rgba[(static_cast<size_t>(sourceY) * picture.width + sourceX) * 4];
            std::copy(from, from + 4, &out.rgba[(static_cast<size_t>(y) * out.width + x) * 4]);
        }
    }
    return out;
}

void Camera::CaptureLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        std::shared_ptr<FrameSource> source;
        float zoom = 0.f;
        uint64_t wanted = 0;
        {
            std::unique_lock lock(mutex_);
            // A still picture gives a new frame only when something changed; a live source is
            // read at its own pace for as long as the camera runs.
            changed_.wait(lock, stop, [this] {
                return (running_ && (delivered_ < wanted_ || !source_->still())) || (!running_ && holding_);
            });
            if (stop.stop_requested()) return;
            if (!running_) {
                holding_ = false;
                std::shared_ptr<FrameSource> held = source_;
                lock.unlock();
                held->Release();
                continue;
            }
            source = source_;
            zoom = zoom_;
            wanted = wanted_;
            holding_ = true;
        }
        std::shared_ptr<const Image> picture;
        std::vector<std::string> notes;
        const FrameSource::Status status = source->Read(&picture, &notes);
        std::shared_ptr<CameraFrame> frame;
        if (status == FrameSource::Status::Frame && picture) {
            frame = std::make_shared<CameraFrame>();
            frame->image = Capture(*picture, zoom);
            if (frame->image.Empty()) frame = nullptr;
        }
        std::lock_guard lock(mutex_);
        for (std::string& note : notes) logLines_.push_back(std::move(note));
        if (source != source_) continue;  // replaced while it was read: its picture is stale
        if (!frame) {
            if (source->still()) delivered_ = std::max(delivered_, wanted);  // nothing to show: do not spin
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        frame->serial = ++serial_;
        latest_ = std::move(frame);
        delivered_ = std::max(delivered_, wanted);
        lastFrameAt_ = now;
        std::erase_if(frameTimes_, [&](auto at) { return at < now - std::chrono::seconds(1); });
        frameTimes_.push_back(now);
        if (stallReported_) {
            stallReported_ = false;
            logLines_.push_back("camera: " + source->name() + " delivers frames again");
        }
        published_.notify_all();
    }
}

// --- scripted source -----------------------------------------------------------

void ScriptedSource::SetNames(std::vector<std::string> names) { names_ = std::move(names); }

std::vector<TrackableResult> ScriptedSource::Poll() {
    std::vector<TrackableResult> results;
    for (const std::string& name : names_) results.push_back({"", name, Pose::Centred(0.6f, 0.45f)});
    return results;
}

// --- background recogniser -----------------------------------------------------

BackgroundRecognizer::BackgroundRecognizer(std::unique_ptr<FrameRecognizer> recognizer)
    : recognizer_(std::move(recognizer)), thread_([this](std::stop_token stop) { Work(stop); }) {}

BackgroundRecognizer::~BackgroundRecognizer() {
    thread_.request_stop();
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void BackgroundRecognizer::Offer(std::shared_ptr<const CameraFrame> frame, const std::vector<std::string>& names) {
    if (!frame) return;
    std::lock_guard lock(mutex_);
    if (frame->serial < offeredSerial_) return;  // older: the newest stays
    // The same frame again: looked at once more, once the last look is answered.
    if (frame->serial == offeredSerial_ && (pending_ || answeredLooks_ < offeredLooks_)) return;
    pending_ = std::move(frame);
    offeredSerial_ = pending_->serial;
    ++offeredLooks_;
    names_ = names;
    wake_.notify_all();
}

std::vector<TrackableResult> BackgroundRecognizer::Poll() {
    std::lock_guard lock(mutex_);
    return answer_;
}

std::shared_ptr<const CameraFrame> BackgroundRecognizer::AnsweredFrame() const {
    std::lock_guard lock(mutex_);
    return answeredFrame_;
}

void BackgroundRecognizer::Settle(int milliseconds) {
    std::unique_lock lock(mutex_);
    std::stop_token none;
    answered_.wait_for(lock, none, std::chrono::milliseconds(milliseconds),
                       [this] { return answeredLooks_ >= offeredLooks_; });
}

uint64_t BackgroundRecognizer::answeredSerial() const {
    std::lock_guard lock(mutex_);
    return answeredSerial_;
}

void BackgroundRecognizer::Work(std::stop_token stop) {
    while (!stop.stop_requested()) {
        std::shared_ptr<const CameraFrame> frame;
        std::vector<std::string> names;
        uint64_t looks = 0;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, stop, [this] { return pending_ != nullptr; });
            if (stop.stop_requested()) return;
            frame = std::move(pending_);
            pending_ = nullptr;
            names = names_;
            looks = offeredLooks_;
        }
        std::vector<TrackableResult> found = recognizer_->Recognize(frame->image, names);
        std::lock_guard lock(mutex_);
        answer_ = std::move(found);
        answeredSerial_ = frame->serial;
        answeredFrame_ = std::move(frame);
        answeredLooks_ = looks;
        answered_.notify_all();
    }
}

// --- tracker -------------------------------------------------------------------

// Work handed to a worker thread: a load of data files or the extraction of one file.
struct Tracker::Job {
    enum class Kind { Load, Reference, Extract } kind = Kind::Load;
    std::future<void> done;
    // Load: what was read.
    std::vector<std::string> paths;
    std::vector<std::string> names;
    std::vector<PageFeatures> pages;
    // Extract: the copy.
    std::string source;
    std::string target;
    bool copied = false;
    std::function<void(const std::string&)> completed;
    // Both: lines for the log, written on the frame loop.
    std::vector<std::string> messages;
};

Tracker::Tracker() : source_(std::make_unique<ScriptedSource>()) {}

Tracker::~Tracker() {
    for (auto& job : jobs_)
        if (job->done.valid()) job->done.wait();
    camera_.Stop();
}

void Tracker::Log(const std::string& line) const {
    if (log) log(line);
}

bool Tracker::StartTracker(TrackerKind kind) {
    if (kind_ && *kind_ != kind) {
        Log(std::string("tracker: a tracker of kind ") + ToString(*kind_) + " exists; destroy it first");
        return false;
    }
    if (kind == TrackerKind::Cloud) {
        if (cloudSecretId_.empty()) {
            Log("tracker: the cloud recogniser does not start: it has no accepted secret id and secret key");
            return false;
        }
        source_->Authorise(cloudSecretId_, cloudSecretKey_);
    }
    kind_ = kind;
    running_ = true;
    return true;
}

void Tracker::SetCloudRecognitionSecretIdAndSecretKey(const std::string& secretId, const std::string& secretKey) {
    const bool idOk = IsCloudSecret(secretId);
    const bool keyOk = IsCloudSecret(secretKey);
    if (!idOk || !keyOk) {
        // Neither value is shown: a key pasted into the wrong field would end up in the log.
        std::string which = !idOk && !keyOk ? "the secret id and the secret key are" : !idOk ? "the secret id is" : "the secret key is";
        Log("tracker: cloud recognition credentials refused: " + which +
            " not 32 lowercase hexadecimal characters; the cloud recogniser will not start");
        cloudSecretId_.clear();
        cloudSecretKey_.clear();
        return;
    }
    cloudSecretId_ = secretId;
    cloudSecretKey_ = secretKey;
}

void Tracker::StopTracker() {
    running_ = false;
    source_->Forget();
}

void Tracker::DestroyTracker() {
    running_ = false;
    source_->Forget();
    kind_.reset();
    queued_.clear();
    names_.clear();
    pages_.clear();
}

void Tracker::AddTrackerData(const std::string& path, bool isAndroidAsset) {
    if (isAndroidAsset) Log("tracker: no Android assets on this platform; reading " + path + " as a file");
    queued_.push_back(path);
}

bool Tracker::ParseTrackerData(const std::string& text, std::vector<std::string>* names, std::string* error) {
    nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        *error = "not a JSON object";
        return false;
    }
    if (document.value("format", std::string()) != kTrackerDataFormat) {
        *error = std::string("not tracker data (format is not ") + kTrackerDataFormat + ")";
        return false;
    }
    const auto targets = document.find("targets");
    if (targets == document.end() || !targets->is_array()) {
        *error = "no list of targets";
        return false;
    }
    std::vector<std::string> found;
    for (const auto& target : *targets) {
        if (!target.is_object() || !target.contains("name") || !target["name"].is_string() ||
            target["name"].get<std::string>().empty()) {
            *error = "a target without a name";
            return false;
        }
        found.push_back(target["name"].get<std::string>());
    }
    *names = std::move(found);
    return true;
}

void Tracker::LoadTrackerData() {
    auto job = std::make_unique<Job>();
    job->kind = Job::Kind::Load;
    job->paths = std::exchange(queued_, {});
    Job* raw = job.get();
    raw->done = std::async(std::launch::async, [raw] {
        for (const std::string& path : raw->paths) {
            std::string reason;
            std::optional<std::string> text = ReadFile(path, &reason);
            if (!text) {
                raw->messages.push_back("tracker: cannot read tracker data " + path + ": " + reason);
                continue;
            }
            if (text->size() >= sizeof kTrackerDataMagic &&
                std::equal(kTrackerDataMagic, kTrackerDataMagic + sizeof kTrackerDataMagic, text->begin())) {
                PageFeatures page;
                if (!DecodeTrackerData(*text, &page, &reason)) {
                    raw->messages.push_back("tracker: tracker data " + path + " skipped: " + reason);
                    continue;
                }
                raw->names.push_back(page.name);
                raw->pages.push_back(std::move(page));
                continue;
            }
            std::vector<std::string> names;
            if (!ParseTrackerData(*text, &names, &reason)) {
                raw->messages.push_back("tracker: " + path + " is no tracker data: " + reason);
                continue;
            }
            raw->names.insert(raw->names.end(), names.begin(), names.end());
        }
    });
    loading_ = true;
    ++loadsAsked_;
    jobs_.push_back(std::move(job));
}

void Tracker::AddReferencePages(const std::vector<std::string>& paths) {
    auto job = std::make_unique<Job>();
    job->kind = Job::Kind::Reference;
    for (const std::string& path : paths) {
        if (std::find(referencePaths_.begin(), referencePaths_.end(), path) != referencePaths_.end()) continue;
        referencePaths_.push_back(path);
        job->paths.push_back(path);
    }
    if (job->paths.empty()) return;
    Job* raw = job.get();
    raw->done = std::async(std::launch::async, [raw] {
        for (const std::string& path : raw->paths) {
            std::string reason;
            std::optional<std::string> text = ReadFile(path, &reason);
            PageFeatures page;
            if (!text) {
                raw->messages.push_back("tracker: cannot read the reference page " + path + ": " + reason);
            } else if (!DecodeTrackerData(*text, &page, &reason)) {
                raw->messages.push_back("tracker: reference page " + path + " skipped: " + reason);
            } else {
                raw->pages.push_back(std::move(page));
            }
        }
    });
    jobs_.push_back(std::move(job));
}

void Tracker::ExtractPackagedFile(const std::string& fileName, std::function<void(const std::string&)> completed) {
    auto job = std::make_unique<Job>();
    job->kind = Job::Kind::Extract;
    job->source = (std::filesystem::path(packagedFolder_) / fileName).string();
    job->target = (std::filesystem::path(extractFolder_) / fileName).string();
    job->completed = std::move(completed);
    Job* raw = job.get();
    raw->done = std::async(std::launch::async, [raw] {
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(raw->target).parent_path(), error);
        // Copied beside its place and renamed, so that a reader never sees half a file.
        const std::string part = raw->target + ".part";
        std::filesystem::copy_file(raw->source, part, std::filesystem::copy_options::overwrite_existing, error);
        if (!error) std::filesystem::rename(part, raw->target, error);
        if (error) {
            std::filesystem::remove(part, error);
            raw->messages.push_back("tracker: cannot extract " + raw->source + ": " + error.message());
            return;
        }
        raw->copied = true;
    });
    jobs_.push_back(std::move(job));
}

void Tracker::Finish(Job& job) {
    for (const std::string& line : job.messages) Log(line);
    if (job.kind == Job::Kind::Load) {
        for (std::string& name : job.names)
            if (std::find(names_.begin(), names_.end(), name) == names_.end()) names_.push_back(std::move(name));
        if (!job.pages.empty()) {
            source_->AddPages(job.pages);
            for (PageFeatures& page : job.pages) pages_.push_back(std::move(page));
        }
    } else if (job.kind == Job::Kind::Reference) {
        if (!job.pages.empty()) source_->AddPages(job.pages);
        for (PageFeatures& page : job.pages) {
            referenceNames_.push_back(page.name);
            referencePages_.push_back(std::move(page));
        }
    } else if (job.completed) {
        job.completed(job.copied ? job.target : std::string());
    }
}

void Tracker::Poll(int waitMilliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, waitMilliseconds));
    // Only the jobs there now: a callback may start more, which finish in a later frame.
    std::vector<std::unique_ptr<Job>> finished;
    for (auto it = jobs_.begin(); it != jobs_.end();) {
        Job& job = **it;
        if (job.done.wait_until(deadline) == std::future_status::ready) {
            job.done.get();
            finished.push_back(std::move(*it));
            it = jobs_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& job : finished) Finish(*job);
    loading_ = std::any_of(jobs_.begin(), jobs_.end(), [](const auto& job) { return job->kind == Job::Kind::Load; });
    for (const std::string& line : camera_.TakeLogLines()) Log(line);
    if (waitMilliseconds > 0) {
        camera_.WaitForCurrentFrame(waitMilliseconds);
        source_->Settle(waitMilliseconds);
    }
}

std::optional<TrackingState> Tracker::UpdateTrackingState() {
    lastFound_.clear();
    if (!running_) return std::nullopt;
    TrackingState state;
    state.frame = camera_.LatestFrame();
    if (!state.frame) return std::nullopt;
    source_->Offer(state.frame, names_);
    if (kind_ == TrackerKind::Cloud) {
        // The service names its pages itself; no tracker data is involved.
        state.results = source_->Poll();
        for (TrackableResult& result : state.results)
            if (result.id.empty()) result.id = result.name;
        return state;
    }
    for (TrackableResult& result : source_->Poll()) {
        const auto found = std::find(names_.begin(), names_.end(), result.name);
        if (found == names_.end()) continue;  // not loaded: a real tracker could not see it
        result.id = std::to_string(found - names_.begin());
        state.results.push_back(std::move(result));
    }
    // A found page's pose is that of the frame it was found in: that frame is the one to show
    // under it (one camera frame behind at most while the page is followed), or the outline
    // trails a moving page. With nothing found the newest frame shows, with no delay.
    if (!state.results.empty())
        if (std::shared_ptr<const CameraFrame> answered = source_->AnsweredFrame(); answered && answered->serial <= state.frame->serial)
            state.frame = std::move(answered);
    lastFound_ = state.results;
    return state;
}

void Tracker::SetSource(std::unique_ptr<RecognitionSource> source) {
    source_ = source ? std::move(source) : std::make_unique<ScriptedSource>();
    if (kind_ == TrackerKind::Cloud && !cloudSecretId_.empty()) source_->Authorise(cloudSecretId_, cloudSecretKey_);
    if (!referencePages_.empty()) source_->AddPages(referencePages_);
    if (!pages_.empty()) source_->AddPages(pages_);
}

}  // namespace platform
