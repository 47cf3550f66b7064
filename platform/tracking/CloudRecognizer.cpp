/*
 * Asks a web service which page the camera sees, one signed JPEG at a time, then follows the page
 * locally until the picture has changed too much. The caller's thread owns the phase, the followed
 * page and the retry times, and moves them on in Drive, which Offer and Poll run first. A worker
 * thread encodes, transfers and compares. The two meet in slots under mutex_: toEncode_,
 * toCompare_ and reference_ go to the worker, outcome_ and lossChecked_ come back. A query stays
 * Busy until its outcome returns, even when given up, so two never overlap.
 */
#include "platform/tracking/CloudRecognizer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/http/HttpClient.h"

namespace platform {

namespace {

// A name from the network in a log line: quoted, control characters escaped, cut short.
std::string Quoted(const std::string& text) {
    std::string shown = text.size() > 80 ? text.substr(0, 80) + "..." : text;
    // The cut above counts bytes and can split a UTF-8 character. The replace handler turns such a
    // remainder into a replacement character, where the default would throw.
    return nlohmann::json(shown).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

cv::Mat Grey(const Image& image) {
    cv::Mat rgba(image.height, image.width, CV_8UC4, const_cast<uint8_t*>(image.rgba.data()));
    cv::Mat grey;
    cv::cvtColor(rgba, grey, cv::COLOR_RGBA2GRAY);
    return grey;
}

// Averaging down to 32x32 hides noise and small movements, and makes pictures of different sizes
// comparable.
cv::Mat Thumbnail(const Image& image) {
    cv::Mat small;
    cv::resize(Grey(image), small, cv::Size(32, 32), 0, 0, cv::INTER_AREA);
    return small;
}

// Must hold before a cv::Mat header is laid over the bytes, since the header itself checks no
// length.
bool Usable(const Image& image) {
    return image.width > 0 && image.height > 0 &&
           image.rgba.size() >= static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
}

// The pose that puts the page's corners (top-left, top-right, bottom-right, bottom-left) at
// `corners`, given in picture coordinates (0 to 1).
std::optional<Pose> PoseFromCorners(const std::array<cv::Point2f, 4>& corners) {
    // A page of side 1 centred on the origin, in the same order as `corners`.
    const cv::Point2f page[4] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    cv::Mat h = cv::getPerspectiveTransform(page, corners.data());
    if (h.empty()) return std::nullopt;
    // getPerspectiveTransform returns doubles, while the reads below use at<float>.
    h.convertTo(h, CV_32F);
    // Corners that span no area can lead to infinite or NaN entries, which must not reach a pose.
    // The index runs by rows: 5 is row 1, column 2.
    for (int i = 0; i < 9; ++i)
        if (!std::isfinite(h.at<float>(i / 3, i % 3))) return std::nullopt;
    Pose pose;
    const auto at = [&](int row, int column) { return h.at<float>(row, column); };
    // Widens the 3x3 matrix to 4x4, listed by rows: z gets a row and column of its own, and the
    // perspective row becomes the last. The page centre (0, 0, 0, 1) lands at (h02/h22, h12/h22)
    // after division by w.
    pose.m = {at(0, 0), at(0, 1), 0, at(0, 2), at(1, 0), at(1, 1), 0, at(1, 2), 0, 0, 1, 0, at(2, 0), at(2, 1), 0, at(2, 2)};
    return pose;
}

}  // namespace

// --- the source ------------------------------------------------------------------

CloudRecognitionSource::CloudRecognitionSource(CloudOptions options) : options_(std::move(options)) {
    while (!options_.serviceUrl.empty() && options_.serviceUrl.back() == '/') options_.serviceUrl.pop_back();
    // Started last, when options_ has its final form. Work reads options_ without a lock, so it
    // must not change after this.
    thread_ = std::jthread([this](std::stop_token stop) { Work(stop); });
}

CloudRecognitionSource::~CloudRecognitionSource() {
    thread_.request_stop();  // a transfer under way is cancelled by the thread
    wake_.notify_all();
    // The thread uses the mutex, the slots and the options, so it has to end before any member is
    // destroyed.
    if (thread_.joinable()) thread_.join();
}

void CloudRecognitionSource::Log(const std::string& line) const {
    if (options_.log) options_.log(line);
}

// Seconds on the caller's clock. Pauses and the timeout run out only if options_.clock is set and
// advances; otherwise time stands at 0.
double CloudRecognitionSource::Now() const { return options_.clock ? options_.clock() : 0.0; }

// Locked because the worker copies both values when it picks up work. A query already under way
// keeps the old pair.
void CloudRecognitionSource::Authorise(const std::string& secretId, const std::string& secretKey) {
    std::lock_guard lock(mutex_);
    secretId_ = secretId;
    secretKey_ = secretKey;
}

CloudRequestStats CloudRecognitionSource::stats() const {
    // stats_ belongs to the caller's thread and needs no lock; posted_ is raised by the worker and
    // does.
    CloudRequestStats stats = stats_;
    std::lock_guard lock(mutex_);
    stats.sent = posted_;
    return stats;
}

std::optional<std::string> CloudRecognitionSource::followed() const {
    if (!followed_) return std::nullopt;
    return followed_->name;
}

// Does one of two things with the newest frame: compares it while a page is followed, or else
// starts a query when none is running and the pause is over. A null frame still drives the state.
void CloudRecognitionSource::Offer(std::shared_ptr<const CameraFrame> frame, const std::vector<std::string>&) {
    if (frame) newest_ = std::move(frame);
    Drive();
    if (!newest_) return;
    if (followed_) {
        // Still in view? The thread compares the newest picture with the one the page was found in.
        if (newest_->serial != followedSerial_ && newest_->serial != lossCheckedSerial_) {
            // The serials keep a picture from being compared with itself or checked twice. A newer
            // picture replaces a waiting one, so the worker does not work through old frames.
            std::lock_guard lock(mutex_);
            if (!toCompare_ || toCompare_->serial != newest_->serial) {
                toCompare_ = newest_;
                wake_.notify_all();
            }
        }
        return;
    }
    if (phase_ != Phase::Idle || Now() < nextQueryAt_) return;
    {
        std::lock_guard lock(mutex_);
        // Returns before StartQuery, so missing credentials use up no query time and cause no
        // failure.
        if (secretKey_.empty() || secretId_.empty()) return;
    }
    StartQuery(newest_);
}

std::vector<TrackableResult> CloudRecognitionSource::Poll() {
    Drive();
    if (!followed_) return {};
    return {*followed_};
}

void CloudRecognitionSource::Settle(int milliseconds) {
    // Headless frames give the thread a moment, never long: a slow service must not stretch
    // every frame of a script, nor one query the script's whole run.
    auto wait = std::chrono::milliseconds(std::min(milliseconds, 100));
    // A query given up on is still waited for: the thread lets go of it at once, and the next
    // query must not be put off by frames that outrun it.
    if (phase_ == Phase::Busy && !dropAnswer_) {
        // What is left of the query's real-time allowance. With 30 ms left and a wait of 100 the
        // wait becomes 30; once it is used up, it becomes 0 and the frame goes on.
        const auto patience = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::duration<double>(kSettlePatienceSeconds) - (std::chrono::steady_clock::now() - queryStartedReal_));
        wait = std::clamp(patience, std::chrono::milliseconds(0), wait);
    }
    if (wait.count() <= 0) return;
    std::unique_lock lock(mutex_);
    std::stop_token none;
    // Only waits: the result stays in its slot for the next Drive. Having nothing pending also
    // ends the wait.
    done_.wait_for(lock, none, wait, [this] {
        return outcome_.has_value() || lossChecked_.has_value() || (phase_ == Phase::Idle && !toCompare_);
    });
}

// outcome_ is deliberately left alone, because Drive needs it to bring the phase back to Idle.
// With newest_ gone, no query starts before another frame is offered.
void CloudRecognitionSource::Forget() {
    if (phase_ == Phase::Busy) dropAnswer_ = true;  // still one in flight until the thread lets go
    followed_.reset();
    newest_.reset();
    std::lock_guard lock(mutex_);
    cancel_ = true;
    toCompare_.reset();
    reference_.reset();
    lossChecked_.reset();
    wake_.notify_all();
}

void CloudRecognitionSource::StartQuery(const std::shared_ptr<const CameraFrame>& frame) {
    phase_ = Phase::Busy;
    dropAnswer_ = false;
    queryStartedAt_ = Now();
    queryStartedReal_ = std::chrono::steady_clock::now();
    // The spacing counts from the start of a query: 2 per second gives 0.5 s. The floor of 0.1
    // avoids a division by zero and limits the gap to 10 s.
    nextQueryAt_ = queryStartedAt_ + 1.0 / std::max(0.1, options_.maxQueriesPerSecond);
    std::lock_guard lock(mutex_);
    // May be cleared here because the phase was Idle, so the worker has handed back the previous
    // query. Clearing it earlier could hide a cancel the worker has not seen.
    cancel_ = false;
    toEncode_ = frame;
    wake_.notify_all();
}

// Empties the result slots under the lock and acts on them after releasing it, since Finish and
// the branches below lock the mutex again.
void CloudRecognitionSource::Drive() {
    std::optional<Outcome> outcome;
    std::optional<LossCheck> lossCheck;
    {
        std::lock_guard lock(mutex_);
        outcome = std::move(outcome_);
        outcome_.reset();
        lossCheck = lossChecked_;
        lossChecked_.reset();
    }
    // A check that arrives after Forget finds no followed page and is ignored.
    if (lossCheck && followed_) {
        // Remembered so that Offer does not hand in the same picture again.
        lossCheckedSerial_ = lossCheck->serial;
        if (lossCheck->difference > kLostDifference) {
            Log("cloud recognition: page " + Quoted(followed_->name) + " is out of view");
            followed_.reset();
            std::lock_guard lock(mutex_);
            reference_.reset();
        }
    }
    if (outcome && phase_ == Phase::Busy) {
        phase_ = Phase::Idle;
        // An answer to a query given up on is thrown away, but it still frees the phase for the
        // next one.
        if (!dropAnswer_) Finish(std::move(*outcome));
        dropAnswer_ = false;
    }
    if (phase_ == Phase::Busy && !dropAnswer_ && Now() - queryStartedAt_ > options_.timeoutSeconds) {
        // Called failed now, on the caller's clock; the thread drops the transfer, and the next
        // query waits until it has (never two in flight).
        dropAnswer_ = true;
        {
            std::lock_guard lock(mutex_);
            cancel_ = true;
            wake_.notify_all();
        }
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.0f", options_.timeoutSeconds);
        Fail(std::string("no answer: timed out after ") + seconds + " s");
    }
}

// The pause starts at kFirstRetrySeconds and doubles with each failure in a row up to
// kMaxRetrySeconds; a valid answer resets it to 0. The max below keeps the normal query spacing
// when that is longer.
void CloudRecognitionSource::Fail(const std::string& why) {
    ++stats_.failed;
    retryPause_ = retryPause_ <= 0 ? kFirstRetrySeconds : std::min(kMaxRetrySeconds, retryPause_ * 2);
    nextQueryAt_ = std::max(nextQueryAt_, Now() + retryPause_);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.0f", retryPause_);
    Log("cloud recognition: query failed: " + why + "; trying again in " + seconds + " s");
}

// Checks the outcome step by step and changes followed_ only after the last check, so a bad answer
// cannot leave a half-filled result.
void CloudRecognitionSource::Finish(Outcome outcome) {
    if (outcome.skipped) {
        // The same picture within the same second would repeat a signature the service has
        // seen (and refuses as a replay): ask again in a moment.
        nextQueryAt_ = Now() + 0.25;
        // Counted neither as an answer nor as a failure, so the retry pause does not grow.
        return;
    }
    if (!outcome.encodeError.empty()) {
        Fail(outcome.encodeError);
        return;
    }
    const auto transfer = static_cast<HttpResult>(outcome.result);
    if (transfer == HttpResult::HttpError) {
        std::string why = "the service answered HTTP " + std::to_string(outcome.status);
        if (outcome.status == 401) why += " (the secret id or key is not accepted)";
        if (outcome.status == 429) why += " (too many queries)";
        Fail(why);
        return;
    }
    if (transfer != HttpResult::Success) {
        Fail(outcome.error.empty() ? std::string("no answer") : outcome.error);
        return;
    }
    // The false argument turns exceptions off; broken JSON comes back as a discarded value.
    const nlohmann::json answer = nlohmann::json::parse(outcome.body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object() || !answer.contains("found")) {
        Fail("the service's answer is not understood");
        return;
    }
    const nlohmann::json& found = answer["found"];
    // Null means that the service saw no known page. That is a valid answer, so it ends a row of
    // failures, and the next query follows at the normal spacing.
    if (found.is_null()) {
        ++stats_.answered;
        retryPause_ = 0;
        return;
    }
    // end() stands for a missing field here. The condition below tests is_object first, so these
    // iterators are not looked at for other types.
    const auto name = found.is_object() ? found.find("name") : found.end();
    const auto corners = found.is_object() ? found.find("corners") : found.end();
    if (!found.is_object() || name == found.end() || !name->is_string() || name->get<std::string>().empty() ||
        corners == found.end() || !corners->is_array() || corners->size() != 4 || outcome.width <= 0 ||
        outcome.height <= 0) {
        Fail("the service's answer is not understood");
        return;
    }
    std::array<cv::Point2f, 4> points;
    for (size_t i = 0; i < 4; ++i) {
        const nlohmann::json& corner = (*corners)[i];
        if (!corner.is_array() || corner.size() != 2 || !corner[0].is_number() || !corner[1].is_number() ||
            !std::isfinite(corner[0].get<double>()) || !std::isfinite(corner[1].get<double>())) {
            Fail("the service's answer is not understood");
            return;
        }
        // Corners arrive in pixels of the JPEG that was sent. Dividing by its size makes them
        // independent of any shrinking: (320, 120) in a 640x480 picture becomes (0.5, 0.25).
        points[i] = {static_cast<float>(corner[0].get<double>() / outcome.width),
                     static_cast<float>(corner[1].get<double>() / outcome.height)};
    }
    const std::string pageName = name->get<std::string>();
    if (std::find(options_.knownNames.begin(), options_.knownNames.end(), pageName) == options_.knownNames.end()) {
        Fail("the service names a page this app does not know: " + Quoted(pageName));
        return;
    }
    std::optional<Pose> pose = PoseFromCorners(points);
    if (!pose) {
        Fail("the corners of page " + Quoted(pageName) + " make no page");
        return;
    }
    ++stats_.answered;
    retryPause_ = 0;
    TrackableResult result;
    result.id = pageName;
    result.name = pageName;
    result.pose = *pose;
    followed_ = result;
    followedSerial_ = outcome.frame ? outcome.frame->serial : 0;
    // Starting both serials at the sent picture means that the first comparison uses a later one.
    lossCheckedSerial_ = followedSerial_;
    {
        std::lock_guard lock(mutex_);
        // The page was found in the picture that was sent; later pictures are compared with it.
        reference_ = outcome.frame;
    }
    Log("cloud recognition: page " + Quoted(pageName) + " found");
}

// Runs on the worker without holding the mutex. The result is an encoding error, a skip or the end
// of a transfer, and Finish tells them apart in that order.
CloudRecognitionSource::Outcome CloudRecognitionSource::Query(const std::shared_ptr<const CameraFrame>& frame,
                                                               const std::string& secretId, const std::string& key,
                                                               HttpClient& http, std::stop_token stop) {
    Outcome out;
    out.frame = frame;
    std::string body;
    std::string timestamp;
    std::string bodyHash;
    try {
        if (!Usable(frame->image)) throw std::runtime_error("the camera picture is empty");
        cv::Mat rgba(frame->image.height, frame->image.width, CV_8UC4, const_cast<uint8_t*>(frame->image.rgba.data()));
        cv::Mat bgr;
        cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
        const int longSide = std::max(bgr.cols, bgr.rows);
        // Shrinks but never enlarges: with maxSide 640, a 1920x1080 picture becomes 640x360.
        if (longSide > options_.maxSide) {
            const double scale = static_cast<double>(options_.maxSide) / longSide;
            cv::Mat small;
            cv::resize(bgr, small, cv::Size(), scale, scale, cv::INTER_AREA);
            bgr = small;
        }
        std::vector<uchar> jpeg;
        if (!cv::imencode(".jpg", bgr, jpeg, {cv::IMWRITE_JPEG_QUALITY, options_.jpegQuality}))
            throw std::runtime_error("the camera picture cannot be encoded");
        // The size after shrinking, because the service's corners refer to this picture.
        out.width = bgr.cols;
        out.height = bgr.rows;
        body.assign(jpeg.begin(), jpeg.end());
    } catch (const std::exception& error) {
        out.encodeError = error.what();
        return out;
    }
    bodyHash = Sha256Hex(body);
    const int64_t now = options_.wallSeconds ? options_.wallSeconds()
                                             : std::chrono::duration_cast<std::chrono::seconds>(
                                                   std::chrono::system_clock::now().time_since_epoch())
                                                   .count();
    // The comparison is <= so that a wall clock set back is covered as well. Both remembered
    // values are used by this thread alone.
    if (bodyHash == lastHash_ && now <= lastTimestamp_) {
        out.skipped = true;
        return out;
    }
    lastHash_ = bodyHash;
    lastTimestamp_ = now;
    timestamp = std::to_string(now);
    // Signed while `body` is still intact, as the next statement moves it away. The header must
    // carry the same timestamp string that was signed.
    const std::string signature = SignRequest(key, "POST", kCloudQueryPath, timestamp, body);
    const std::vector<std::string> headers{"Content-Type: image/jpeg", std::string(kCloudSecretIdHeader) + ": " + secretId,
                                           std::string(kCloudTimestampHeader) + ": " + timestamp,
                                           std::string(kCloudSignatureHeader) + ": " + signature};
    std::shared_ptr<HttpRequest> request =
        http.Post(options_.serviceUrl + kCloudQueryPath, std::move(body), headers, {.maxBodyBytes = 64 * 1024});
    {
        std::lock_guard lock(mutex_);
        // Raised once the request has been made, so skipped pictures and encoding errors do not
        // count as sent.
        ++posted_;
    }
    const auto started = std::chrono::steady_clock::now();
    const auto wall = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    // Cancel and stop are looked at between short polls, so a silent service cannot hold up the
    // destructor or Forget.
    while (!request->isDone()) {
        bool cancel = stop.stop_requested();
        {
            std::lock_guard lock(mutex_);
            cancel = cancel || cancel_;
        }
        if (cancel) {
            request->Cancel();
            break;
        }
        http.Poll(wall(), 20);
    }
    out.cancelled = request->result() == HttpResult::Cancelled;
    out.result = static_cast<int>(request->result());
    out.status = request->status();
    out.error = request->error();
    out.body = request->body();
    return out;
}

void CloudRecognitionSource::Work(std::stop_token stop) {
    // The thread's own HTTP client: its transfers, handshakes included, never touch the frame loop.
    // Its deadlines are a backstop in real time; the query's own deadline is the caller's.
    HttpOptions httpOptions;
    httpOptions.caFile = options_.caFile;
    // With a timeout of 10 s this gives 30 s, and never less than 3 s, so the caller's deadline
    // normally comes first.
    httpOptions.connectTimeoutSeconds = std::max(1.0, options_.timeoutSeconds) * 3;
    httpOptions.lowSpeedSeconds = std::max(1.0, options_.timeoutSeconds) * 3;
    HttpClient http(httpOptions);
    // Kept between rounds and local to this thread, so the reference picture is reduced once and
    // not for each comparison.
    cv::Mat referenceThumbnail;
    uint64_t referenceSerial = 0;
    while (!stop.stop_requested()) {
        std::shared_ptr<const CameraFrame> encode, compare, reference;
        std::string secretId, key;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, stop, [this] { return toEncode_ || toCompare_; });
            if (stop.stop_requested()) return;
            encode = std::move(toEncode_);
            toEncode_.reset();
            // Copied, not taken: toCompare_ stays set while the work runs, which is how Offer and
            // Settle see that a check is pending.
            compare = toCompare_;
            reference = reference_;
            // Copies let Query run unlocked while Authorise sets new values.
            secretId = secretId_;
            key = secretKey_;
        }
        if (encode) {
            Outcome out = Query(encode, secretId, key, http, stop);
            std::lock_guard lock(mutex_);
            // Handed back in every case, cancelled or failed too, because the phase returns to
            // Idle only when Drive receives an outcome.
            outcome_ = std::move(out);
            done_.notify_all();
        }
        if (compare) {
            LossCheck check;
            check.serial = compare->serial;
            try {
                if (reference && Usable(reference->image) && Usable(compare->image)) {
                    if (referenceSerial != reference->serial || referenceThumbnail.empty()) {
                        referenceThumbnail = Thumbnail(reference->image);
                        referenceSerial = reference->serial;
                    }
                    // The mean difference per pixel, from 0 to 255. A sum of 20480 over the 1024
                    // pixels gives 20.
                    check.difference = cv::norm(Thumbnail(compare->image), referenceThumbnail, cv::NORM_L1) /
                                       static_cast<double>(referenceThumbnail.total());
                } else {
                    // The largest possible difference: without a usable reference or picture the
                    // check reports a complete change.
                    check.difference = 255;
                }
            } catch (const std::exception&) {
                check.difference = 255;
            }
            std::lock_guard lock(mutex_);
            // Cleared only if it is still the same frame. One offered during the comparison stays
            // and is handled in the next round.
            if (toCompare_ == compare) toCompare_.reset();
            lossChecked_ = check;
            done_.notify_all();
        }
    }
}

}  // namespace platform
