/*
 * Decides whether a request is new and whether its sender is within its rate, each under its own
 * mutex. ReplayCache keeps two views of its bookings, by key for lookup and by expiry for cheap
 * purging.
 */
#include "server/recognition/Guards.h"

#include <algorithm>
#include <cmath>

namespace recognition {

ReplayCache::Result ReplayCache::Book(const std::string& key, int64_t expiresAt, int64_t now) {
    std::lock_guard lock(mutex_);
    auto it = expiry_.find(key);
    if (it != expiry_.end()) {
        // The expiry second itself still counts: a booking until 100 is Seen at 100 but not at
        // 101. Purge uses the same boundary.
        if (it->second >= now) return Result::Seen;
        // Expired but not purged yet: the timestamp check would have refused its replay.
    }
    if (expiry_.size() >= capacity_) Purge(now);
    if (expiry_.count(key) == 0 && expiry_.size() >= capacity_) return Result::Full;
    auto [at, inserted] = expiry_.insert_or_assign(key, expiresAt);
    (void)at;
    (void)inserted;
    byExpiry_.emplace(expiresAt, key);
    return Result::Fresh;
}

void ReplayCache::Purge(int64_t now) {
    while (!byExpiry_.empty() && byExpiry_.begin()->first < now) {
        auto first = byExpiry_.begin();
        auto it = expiry_.find(first->second);
        // A rebooked key leaves its old pair behind. If it moved from 100 to 200, the pair for 100
        // must not erase the newer booking.
        if (it != expiry_.end() && it->second == first->first) expiry_.erase(it);
        byExpiry_.erase(first);
    }
}

size_t ReplayCache::size() const {
    std::lock_guard lock(mutex_);
    return expiry_.size();
}

bool RateLimiter::Take(const std::string& id, double now, int* retryAfter) {
    std::lock_guard lock(mutex_);
    auto [it, fresh] = buckets_.try_emplace(id, Bucket{burst_, now});
    Bucket& bucket = it->second;
    // A clock reading that goes backwards earns nothing.
    if (!fresh && now > bucket.at) {
        bucket.tokens = std::min(burst_, bucket.tokens + (now - bucket.at) * rate_);
        bucket.at = now;
    }
    if (bucket.tokens >= 1) {
        bucket.tokens -= 1;
        return true;
    }
    // With 0.25 tokens and a rate of 0.5, the missing 0.75 takes 1.5 seconds, reported as 2.
    if (retryAfter) *retryAfter = std::max(1, static_cast<int>(std::ceil((1 - bucket.tokens) / rate_)));
    return false;
}

}  // namespace recognition
