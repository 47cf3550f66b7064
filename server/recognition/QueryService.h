#pragma once
// One signed query, checked and answered (PROTOCOL.md), apart from any HTTP library: the
// server hands it the request's method, path, headers and body and sends back what it gives.
// Every refusal gets one log line that names at most the first characters of the secret id.
#include <cstdint>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/signing/RequestSigning.h"
#include "server/recognition/Credentials.h"
#include "server/recognition/Guards.h"
#include "server/recognition/PageDatabase.h"

namespace recognition {

inline constexpr const char* kQueryPath = platform::kCloudQueryPath;
inline constexpr size_t kMaxBodyBytes = 1024 * 1024;
inline constexpr int64_t kTimeWindowSeconds = 300;
inline constexpr const char* kIdHeader = platform::kCloudSecretIdHeader;
inline constexpr const char* kTimestampHeader = platform::kCloudTimestampHeader;
inline constexpr const char* kSignatureHeader = platform::kCloudSignatureHeader;

struct Query {
    std::string method = "POST";
    std::string path = kQueryPath;
    std::string id, timestamp, signature;  // the three headers ("" when absent)
    std::string body;
    std::string peer;  // for the log
};

struct Answer {
    int status = 200;
    std::string json;     // the body
    int retryAfter = 0;   // seconds, for 429
};

struct ServiceSettings {
    double rate = 10;       // requests a second per secret id ...
    double burst = 20;      // ... in bursts of this many
    size_t replayEntries = 200000;
    int searches = 2;       // pictures searched at the same time (the CPU work; connections wait)
    int maxPixels = 4096 * 4096;  // larger pictures are refused from their header, before decoding
};

// Lets `slots` callers in at a time, in the order they came: under load every query waits its
// turn instead of some waiting very long.
class FairGate {
public:
    explicit FairGate(int slots) : free_(slots) {}
    void Enter();
    void Leave();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t next_ = 0, serving_ = 0;
    int free_;
};

class QueryService {
public:
    using Clock = std::function<double()>;  // seconds since 1970, UTC
    using Log = std::function<void(const std::string&)>;

    QueryService(const PageDatabase& pages, Credentials credentials, ServiceSettings settings, Clock clock, Log log);

    Answer Handle(const Query& query);

    const PageDatabase& pages() const { return pages_; }

private:
    Answer Refuse(int status, const std::string& reason, const Query& query, const std::string& detail = {});

    const PageDatabase& pages_;
    Credentials credentials_;
    ServiceSettings settings_;
    Clock clock_;
    Log log_;
    ReplayCache replay_;
    RateLimiter rate_;
    FairGate searching_;
};

// The signed query a client sends (tests, benchmarks and the load script's checks).
Query SignedQuery(const std::string& id, const std::string& key, int64_t timestamp, std::string body);

}  // namespace recognition
