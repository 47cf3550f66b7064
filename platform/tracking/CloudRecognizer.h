#pragma once
// Cloud recognition: a recognition source that asks the recognition service which page the
// camera sees, and then follows that page on the device without asking again.
//
//   platform::CloudOptions options;
//   options.serviceUrl = "https://127.0.0.1:9443";       // the load balancer; "/v1/query" is added
//   options.knownNames = {"1a_snack_dolls", "2a_magnet", ...};
//   options.clock = [] { return engineClockSeconds(); };
//   tracker.SetSource(std::make_unique<platform::CloudRecognitionSource>(options));
//   tracker.SetCloudRecognitionSecretIdAndSecretKey(id, key);  // 32 lowercase hex each
//   tracker.StartTracker(platform::TrackerKind::Cloud);
//
// Querying. While no page is followed, the newest camera frame is sent at most
// `maxQueriesPerSecond` times a second, never more than one request in flight. The source's
// own thread shrinks the frame (long side at most `maxSide`), encodes it as JPEG, signs it and
// posts it through the platform HTTP client (its own client, on that thread: the TLS handshake
// of a new connection costs tens of milliseconds of processor time, which the frame loop must
// not pay). The frame loop only hands work over and reads answers. The query's deadline runs on
// the caller's clock: past `timeoutSeconds` the frame loop calls it failed and the thread drops
// the transfer; the next query waits until it has. A failed query (no connection, the deadline,
// an HTTP error, an answer that is not understood) is logged and retried after a pause that
// doubles up to kMaxRetrySeconds.
//
// Signing. Each query carries the secret id, a timestamp (seconds since 1970) and the
// signature of platform/signing/RequestSigning.h in headers. The key itself never leaves the
// device and is never written to a log.
//
// Following. A page the service names is reported every frame with the pose its corners give,
// and no query is sent while it stays in view. There is no feature tracker behind it: the page
// counts as in view while the camera picture stays close to the one it was found in (a small
// grey thumbnail compared on the source's thread); once the picture changes past
// kLostDifference the page is lost and querying starts again.
//
// Names. Only the names in `knownNames` are reported: any other name from the service is
// logged and treated as no page found.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/signing/RequestSigning.h"
#include "platform/tracking/Tracking.h"

namespace platform {

class HttpClient;
class HttpRequest;

// --- the source ------------------------------------------------------------------

struct CloudOptions {
    std::string serviceUrl;                 // base address, https://host:port (no path)
    std::string caFile;                     // trusted in addition to the system's certificates
    std::vector<std::string> knownNames;    // the pages the scene knows
    double maxQueriesPerSecond = 2.0;
    double timeoutSeconds = 5.0;            // on the caller's clock, until the answer begins
    int maxSide = 640;
    int jpegQuality = 80;
    std::function<double()> clock;          // the caller's clock (frame loop seconds); required
    std::function<int64_t()> wallSeconds;   // the timestamp; empty: the system clock
    std::function<void(const std::string&)> log;
};

// Counters of the queries since the source was made.
struct CloudRequestStats {
    int sent = 0;      // POSTs started
    int answered = 0;  // understood answers (a page or none)
    int failed = 0;    // everything else
};

class CloudRecognitionSource final : public RecognitionSource {
public:
    static constexpr double kMaxRetrySeconds = 8.0;
    static constexpr double kFirstRetrySeconds = 1.0;
    // Mean absolute difference (0..255) of the grey thumbnails past which a followed page is lost.
    static constexpr double kLostDifference = 18.0;
    // Real seconds that Settle (headless frames) waits for one query in all. A service that is
    // slower than that gets no more waiting: the frames run on at their own pace until the
    // query's deadline on the caller's clock, as they would in a window.
    static constexpr double kSettlePatienceSeconds = 2.0;

    explicit CloudRecognitionSource(CloudOptions options);
    ~CloudRecognitionSource() override;  // ends the request in flight and the encoder thread

    // The credentials queries are signed with (checked by the tracker before it starts).
    void Authorise(const std::string& secretId, const std::string& secretKey) override;
    void Offer(std::shared_ptr<const CameraFrame> frame, const std::vector<std::string>& loadedNames) override;
    std::vector<TrackableResult> Poll() override;
    void Settle(int milliseconds) override;
    // Cancels the query in flight and lets go of the followed page.
    void Forget() override;

    CloudRequestStats stats() const;
    // A query is being encoded or is on the network.
    bool busy() const { return phase_ != Phase::Idle; }
    // The page followed now, if any.
    std::optional<std::string> followed() const;

private:
    enum class Phase { Idle, Busy };
    // What the thread made of one query.
    struct Outcome {
        bool skipped = false;          // the same picture within the same second: not sent
        std::string encodeError;       // the picture could not be made into a query
        bool cancelled = false;
        int result = 0;                // HttpResult
        long status = 0;
        std::string error;
        std::string body;
        int width = 0;                 // of the picture as sent
        int height = 0;
        std::shared_ptr<const CameraFrame> frame;
    };
    struct LossCheck {
        uint64_t serial = 0;
        double difference = 0;
    };

    void Work(std::stop_token stop);
    Outcome Query(const std::shared_ptr<const CameraFrame>& frame, const std::string& secretId, const std::string& key,
                  HttpClient& http, std::stop_token stop);
    void Drive();
    void StartQuery(const std::shared_ptr<const CameraFrame>& frame);
    void Finish(Outcome outcome);
    void Fail(const std::string& why);
    void Log(const std::string& line) const;
    double Now() const;

    CloudOptions options_;
    // Frame loop only.
    Phase phase_ = Phase::Idle;
    bool dropAnswer_ = false;       // the query under way timed out or was forgotten
    double queryStartedAt_ = 0;
    std::chrono::steady_clock::time_point queryStartedReal_;
    double nextQueryAt_ = 0;
    double retryPause_ = 0;
    std::shared_ptr<const CameraFrame> newest_;
    std::optional<TrackableResult> followed_;
    uint64_t followedSerial_ = 0;
    uint64_t lossCheckedSerial_ = 0;
    CloudRequestStats stats_;

    // Shared with the worker.
    mutable std::mutex mutex_;
    std::string secretId_;
    std::string secretKey_;
    bool cancel_ = false;
    int posted_ = 0;
    std::condition_variable_any wake_;
    std::condition_variable_any done_;
    std::shared_ptr<const CameraFrame> toEncode_;
    std::shared_ptr<const CameraFrame> toCompare_;
    std::shared_ptr<const CameraFrame> reference_;  // the frame the followed page was found in
    std::optional<Outcome> outcome_;
    // The worker's own.
    std::string lastHash_;
    int64_t lastTimestamp_ = 0;
    std::optional<LossCheck> lossChecked_;
    std::jthread thread_;
};

}  // namespace platform
