#include "platform/tracking/CloudRecognizer.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/http/HttpClient.h"

namespace platform {

namespace {

std::string Hex(const unsigned char* bytes, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text(length * 2, '0');
    for (size_t i = 0; i < length; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return text;
}

// A name from the network in a log line: quoted, control characters escaped, cut short.
std::string Quoted(const std::string& text) {
    std::string shown = text.size() > 80 ? text.substr(0, 80) + "..." : text;
    return nlohmann::json(shown).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

cv::Mat Grey(const Image& image) {
    cv::Mat rgba(image.height, image.width, CV_8UC4, const_cast<uint8_t*>(image.rgba.data()));
    cv::Mat grey;
    cv::cvtColor(rgba, grey, cv::COLOR_RGBA2GRAY);
    return grey;
}

cv::Mat Thumbnail(const Image& image) {
    cv::Mat small;
    cv::resize(Grey(image), small, cv::Size(32, 32), 0, 0, cv::INTER_AREA);
    return small;
}

bool Usable(const Image& image) {
    return image.width > 0 && image.height > 0 &&
           image.rgba.size() >= static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4;
}

// The pose that puts the page's corners (top-left, top-right, bottom-right, bottom-left) at
// `corners`, given in picture coordinates (0 to 1).
std::optional<Pose> PoseFromCorners(const std::array<cv::Point2f, 4>& corners) {
    const cv::Point2f page[4] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    cv::Mat h = cv::getPerspectiveTransform(page, corners.data());
    if (h.empty()) return std::nullopt;
    h.convertTo(h, CV_32F);
    for (int i = 0; i < 9; ++i)
        if (!std::isfinite(h.at<float>(i / 3, i % 3))) return std::nullopt;
    Pose pose;
    const auto at = [&](int row, int column) { return h.at<float>(row, column); };
    pose.m = {at(0, 0), at(0, 1), 0, at(0, 2), at(1, 0), at(1, 1), 0, at(1, 2), 0, 0, 1, 0, at(2, 0), at(2, 1), 0, at(2, 2)};
    return pose;
}

}  // namespace

// --- signing -------------------------------------------------------------------

bool IsCloudSecret(std::string_view text) {
    if (text.size() != 32) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string HexSha256(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return Hex(digest, length);
}

std::string HexHmacSha256(std::string_view key, std::string_view message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), digest, &length);
    return Hex(digest, length);
}

std::string CloudStringToSign(std::string_view method, std::string_view path, std::string_view timestamp,
                              std::string_view body) {
    std::string text;
    text.append(method).append("\n").append(path).append("\n").append(timestamp).append("\n").append(HexSha256(body));
    return text;
}

// --- the source ------------------------------------------------------------------

CloudRecognitionSource::CloudRecognitionSource(CloudOptions options) : options_(std::move(options)) {
    HttpOptions http;
    http.caFile = options_.caFile;
    http.connectTimeoutSeconds = options_.timeoutSeconds;
    http.lowSpeedSeconds = options_.timeoutSeconds;
    http.log = [this](HttpLogLevel, const std::string& line) { Log("cloud recognition: " + line); };
    http_ = std::make_unique<HttpClient>(http);
    while (!options_.serviceUrl.empty() && options_.serviceUrl.back() == '/') options_.serviceUrl.pop_back();
    thread_ = std::jthread([this](std::stop_token stop) { Work(stop); });
}

CloudRecognitionSource::~CloudRecognitionSource() {
    thread_.request_stop();
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    http_.reset();  // cancels the query in flight
}

void CloudRecognitionSource::Log(const std::string& line) const {
    if (options_.log) options_.log(line);
}

double CloudRecognitionSource::Now() const { return options_.clock ? options_.clock() : 0.0; }

void CloudRecognitionSource::Authorise(const std::string& secretId, const std::string& secretKey) {
    std::lock_guard lock(mutex_);
    secretId_ = secretId;
    secretKey_ = secretKey;
}

std::optional<std::string> CloudRecognitionSource::followed() const {
    if (!followed_) return std::nullopt;
    return followed_->name;
}

void CloudRecognitionSource::Offer(std::shared_ptr<const CameraFrame> frame, const std::vector<std::string>&) {
    if (frame) newest_ = std::move(frame);
    Drive();
    if (!newest_) return;
    if (followed_) {
        // Still in view? The worker compares the newest picture with the one the page was found in.
        if (newest_->serial != followedSerial_ && newest_->serial != lossCheckedSerial_) {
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
    {
        std::unique_lock lock(mutex_);
        std::stop_token none;
        done_.wait_for(lock, none, std::chrono::milliseconds(milliseconds),
                       [this] { return !toEncode_ && !toCompare_; });
    }
    if (phase_ == Phase::OnNetwork) http_->Poll(Now(), std::min(milliseconds, 100));
}

void CloudRecognitionSource::Forget() {
    if (request_) request_->Cancel();
    request_.reset();
    phase_ = Phase::Idle;
    followed_.reset();
    newest_.reset();
    std::lock_guard lock(mutex_);
    toEncode_.reset();
    toCompare_.reset();
    reference_.reset();
    encoded_.reset();
    lossChecked_.reset();
}

void CloudRecognitionSource::StartQuery(const std::shared_ptr<const CameraFrame>& frame) {
    phase_ = Phase::Encoding;
    nextQueryAt_ = Now() + 1.0 / std::max(0.1, options_.maxQueriesPerSecond);
    std::lock_guard lock(mutex_);
    toEncode_ = frame;
    wake_.notify_all();
}

void CloudRecognitionSource::Drive() {
    http_->Poll(Now());
    std::optional<Encoded> encoded;
    std::optional<LossCheck> lossCheck;
    {
        std::lock_guard lock(mutex_);
        encoded = std::move(encoded_);
        encoded_.reset();
        lossCheck = lossChecked_;
        lossChecked_.reset();
    }
    if (lossCheck && followed_) {
        lossCheckedSerial_ = lossCheck->serial;
        if (lossCheck->difference > kLostDifference) {
            Log("cloud recognition: page " + Quoted(followed_->name) + " is out of view");
            followed_.reset();
            std::lock_guard lock(mutex_);
            reference_.reset();
        }
    }
    if (encoded && phase_ == Phase::Encoding) SendEncoded(std::move(*encoded));
    if (phase_ == Phase::OnNetwork && request_ && request_->isDone()) Finish();
}

void CloudRecognitionSource::SendEncoded(Encoded encoded) {
    if (!encoded.error.empty()) {
        phase_ = Phase::Idle;
        Fail(encoded.error);
        return;
    }
    if (encoded.body.empty()) {
        // The same picture within the same second would repeat a signature the service has
        // seen (and refuses as a replay): wait for the next second.
        phase_ = Phase::Idle;
        nextQueryAt_ = Now() + 0.25;
        return;
    }
    std::string secretId;
    {
        std::lock_guard lock(mutex_);
        secretId = secretId_;
    }
    sentWidth_ = encoded.width;
    sentHeight_ = encoded.height;
    const std::vector<std::string> headers{
        "Content-Type: image/jpeg", "X-Quillet-Secret-Id: " + secretId, "X-Quillet-Timestamp: " + encoded.timestamp,
        "X-Quillet-Signature: " + encoded.signature};
    request_ = http_->Post(options_.serviceUrl + kCloudQueryPath, std::move(encoded.body), headers, {.maxBodyBytes = 64 * 1024});
    phase_ = Phase::OnNetwork;
    ++stats_.sent;
    if (request_->isDone()) Finish();
}

void CloudRecognitionSource::Fail(const std::string& why, double pauseSeconds) {
    ++stats_.failed;
    retryPause_ = retryPause_ <= 0 ? kFirstRetrySeconds : std::min(kMaxRetrySeconds, retryPause_ * 2);
    const double pause = std::max(retryPause_, pauseSeconds);
    nextQueryAt_ = std::max(nextQueryAt_, Now() + pause);
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.0f", pause);
    Log("cloud recognition: query failed: " + why + "; trying again in " + seconds + " s");
}

void CloudRecognitionSource::Finish() {
    std::shared_ptr<HttpRequest> request = std::move(request_);
    phase_ = Phase::Idle;
    if (request->result() == HttpResult::HttpError) {
        const long status = request->status();
        std::string why = "the service answered HTTP " + std::to_string(status);
        if (status == 401) why += " (the secret id or key is not accepted)";
        if (status == 429) why += " (too many queries)";
        Fail(why);
        return;
    }
    if (request->result() != HttpResult::Success) {
        Fail(request->error().empty() ? std::string("no answer") : request->error());
        return;
    }
    const nlohmann::json answer = nlohmann::json::parse(request->body(), nullptr, false);
    if (answer.is_discarded() || !answer.is_object() || !answer.contains("found")) {
        Fail("the service's answer is not understood");
        return;
    }
    const nlohmann::json& found = answer["found"];
    if (found.is_null()) {
        ++stats_.answered;
        retryPause_ = 0;
        return;
    }
    const auto name = found.is_object() ? found.find("name") : found.end();
    const auto corners = found.is_object() ? found.find("corners") : found.end();
    if (!found.is_object() || name == found.end() || !name->is_string() || name->get<std::string>().empty() ||
        corners == found.end() || !corners->is_array() || corners->size() != 4 || sentWidth_ <= 0 || sentHeight_ <= 0) {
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
        points[i] = {static_cast<float>(corner[0].get<double>() / sentWidth_),
                     static_cast<float>(corner[1].get<double>() / sentHeight_)};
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
    {
        std::lock_guard lock(mutex_);
        // The page was found in the picture that was sent; later pictures are compared with it.
        reference_ = lastEncodedFrame_;
        followedSerial_ = reference_ ? reference_->serial : 0;
        lossCheckedSerial_ = followedSerial_;
    }
    Log("cloud recognition: page " + Quoted(pageName) + " found");
}

void CloudRecognitionSource::Work(std::stop_token stop) {
    cv::Mat referenceThumbnail;
    uint64_t referenceSerial = 0;
    std::string lastHash;
    int64_t lastTimestamp = 0;
    while (!stop.stop_requested()) {
        std::shared_ptr<const CameraFrame> encode, compare, reference;
        std::string key;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, stop, [this] { return toEncode_ || toCompare_; });
            if (stop.stop_requested()) return;
            encode = toEncode_;
            compare = toCompare_;
            reference = reference_;
            key = secretKey_;
        }
        if (encode) {
            Encoded out;
            out.serial = encode->serial;
            try {
                if (!Usable(encode->image)) throw std::runtime_error("the camera picture is empty");
                cv::Mat rgba(encode->image.height, encode->image.width, CV_8UC4,
                             const_cast<uint8_t*>(encode->image.rgba.data()));
                cv::Mat bgr;
                cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
                const int longSide = std::max(bgr.cols, bgr.rows);
                if (longSide > options_.maxSide) {
                    const double scale = static_cast<double>(options_.maxSide) / longSide;
                    cv::Mat small;
                    cv::resize(bgr, small, cv::Size(), scale, scale, cv::INTER_AREA);
                    bgr = small;
                }
                std::vector<uchar> jpeg;
                if (!cv::imencode(".jpg", bgr, jpeg, {cv::IMWRITE_JPEG_QUALITY, options_.jpegQuality}))
                    throw std::runtime_error("the camera picture cannot be encoded");
                out.width = bgr.cols;
                out.height = bgr.rows;
                out.body.assign(jpeg.begin(), jpeg.end());
                out.bodyHash = HexSha256(out.body);
                const int64_t now = options_.wallSeconds
                                        ? options_.wallSeconds()
                                        : std::chrono::duration_cast<std::chrono::seconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count();
                if (out.bodyHash == lastHash && now <= lastTimestamp) {
                    out.body.clear();  // the frame loop tries again in a moment
                } else {
                    lastHash = out.bodyHash;
                    lastTimestamp = now;
                    out.timestamp = std::to_string(now);
                    out.signature = HexHmacSha256(key, "POST\n" + std::string(kCloudQueryPath) + "\n" + out.timestamp +
                                                           "\n" + out.bodyHash);
                }
            } catch (const std::exception& error) {
                out = Encoded{};
                out.serial = encode->serial;
                out.error = error.what();
            }
            std::lock_guard lock(mutex_);
            if (toEncode_ == encode) toEncode_.reset();
            lastEncodedFrame_ = encode;
            encoded_ = std::move(out);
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
                    check.difference = cv::norm(Thumbnail(compare->image), referenceThumbnail, cv::NORM_L1) /
                                       static_cast<double>(referenceThumbnail.total());
                } else {
                    check.difference = 255;
                }
            } catch (const std::exception&) {
                check.difference = 255;
            }
            std::lock_guard lock(mutex_);
            if (toCompare_ == compare) toCompare_.reset();
            lossChecked_ = check;
            done_.notify_all();
        }
    }
}

}  // namespace platform
