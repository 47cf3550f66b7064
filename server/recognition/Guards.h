#pragma once
// The replay cache and the rate limit of one replica. Both are thread-safe; neither is shared
// between replicas (PROTOCOL.md says what that means behind the load balancer).
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace recognition {

// Requests already accepted, each kept until its timestamp leaves the time window (after
// that the timestamp check refuses it anyway). Bounded: when full of entries still inside the
// window it refuses new ones rather than forget one that a replay could then pass.
class ReplayCache {
public:
    enum class Result { Fresh, Seen, Full };
    explicit ReplayCache(size_t capacity) : capacity_(capacity) {}
    // Books `key` until `expiresAt` (seconds), unless it is booked already or the cache is full.
    Result Book(const std::string& key, int64_t expiresAt, int64_t now);
    size_t size() const;

private:
    void Purge(int64_t now);
    size_t capacity_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, int64_t> expiry_;
    std::multimap<int64_t, std::string> byExpiry_;
};

// A token bucket per secret id: `rate` requests a second, bursts of `burst`.
class RateLimiter {
public:
    RateLimiter(double rate, double burst) : rate_(rate), burst_(burst) {}
    // Takes a token for `id` at time `now` (seconds); false and *retryAfter (whole seconds, at
    // least 1) when there is none.
    bool Take(const std::string& id, double now, int* retryAfter = nullptr);

private:
    struct Bucket {
        double tokens = 0;
        double at = 0;
    };
    double rate_, burst_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace recognition
