#include "server/recognition/QueryService.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "server/recognition/Signing.h"

namespace recognition {
namespace {

bool Digits(const std::string& text) {
    if (text.empty() || text.size() > 12) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// JPEG or PNG, by their first bytes; the decoder is not asked about anything else.
bool LooksLikePicture(const std::string& body) {
    const auto at = [&](size_t i) { return static_cast<unsigned char>(body[i]); };
    if (body.size() >= 3 && at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF) return true;
    return body.size() >= 8 && body.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

}  // namespace

QueryService::QueryService(const PageDatabase& pages, Credentials credentials, ServiceSettings settings, Clock clock,
                           Log log)
    : pages_(pages),
      credentials_(std::move(credentials)),
      settings_(settings),
      clock_(std::move(clock)),
      log_(std::move(log)),
      replay_(settings.replayEntries),
      rate_(settings.rate, settings.burst),
      searching_(std::max(1, settings.searches)) {}

void FairGate::Enter() {
    std::unique_lock lock(mutex_);
    const uint64_t ticket = next_++;
    changed_.wait(lock, [&] { return ticket == serving_ && free_ > 0; });
    ++serving_;
    --free_;
    changed_.notify_all();
}

void FairGate::Leave() {
    std::lock_guard lock(mutex_);
    ++free_;
    changed_.notify_all();
}

Answer QueryService::Refuse(int status, const std::string& reason, const Query& query, const std::string& detail) {
    if (log_) {
        std::string line = std::to_string(status) + " " + reason;
        if (IsLowerHex(query.id, kCredentialChars)) line += " (id " + IdForLog(query.id) + ")";
        if (!detail.empty()) line += " " + detail;
        if (!query.peer.empty()) line += " from " + query.peer;
        log_(line);
    }
    return Answer{status, nlohmann::json{{"error", reason}}.dump(), 0};
}

Answer QueryService::Handle(const Query& query) {
    if (query.path != kQueryPath) return Refuse(404, "no such path", query);
    if (query.method != "POST") return Refuse(405, "only POST", query);
    if (query.body.size() > kMaxBodyBytes) return Refuse(413, "body over 1 MB", query);
    if (!IsLowerHex(query.id, kCredentialChars)) return Refuse(400, "secret id missing or malformed", query);
    if (!Digits(query.timestamp)) return Refuse(400, "timestamp missing or malformed", query);
    if (!IsLowerHex(query.signature, kSignatureChars)) return Refuse(400, "signature missing or malformed", query);

    const std::string* key = credentials_.KeyOf(query.id);
    if (!key) return Refuse(401, "unknown secret id", query);
    const double now = clock_();
    const int64_t stamp = std::stoll(query.timestamp);
    if (std::fabs(now - static_cast<double>(stamp)) > kTimeWindowSeconds)
        return Refuse(401, "timestamp outside the time window", query,
                      "(" + std::to_string(static_cast<int64_t>(std::llround(now)) - stamp) + " s off)");
    const std::string expected = Sign(*key, query.method, query.path, query.timestamp, query.body);
    if (!ConstantTimeEquals(expected, query.signature)) return Refuse(401, "bad signature", query);
    int retryAfter = 1;
    if (!rate_.Take(query.id, now, &retryAfter)) {
        Answer answer = Refuse(429, "rate limit", query);
        answer.retryAfter = retryAfter;
        return answer;
    }
    switch (replay_.Book(query.id + ":" + query.signature, stamp + kTimeWindowSeconds,
                         static_cast<int64_t>(std::floor(now)))) {
        case ReplayCache::Result::Fresh: break;
        case ReplayCache::Result::Seen: return Refuse(401, "request already seen", query);
        case ReplayCache::Result::Full: return Refuse(503, "replay cache full", query);
    }

    if (!LooksLikePicture(query.body)) return Refuse(400, "body is not a JPEG or PNG picture", query);
    const cv::Mat bytes(1, static_cast<int>(query.body.size()), CV_8U, const_cast<char*>(query.body.data()));
    cv::Mat gray;
    try {
        gray = cv::imdecode(bytes, cv::IMREAD_GRAYSCALE);
    } catch (const cv::Exception&) {
        gray.release();
    }
    if (gray.empty()) return Refuse(400, "body is not a picture that can be decoded", query);
    if (static_cast<int64_t>(gray.cols) * gray.rows > settings_.maxPixels)
        return Refuse(400, "picture too large", query);

    searching_.Enter();
    const auto found = pages_.Find(gray);
    searching_.Leave();
    nlohmann::json out;
    if (found) {
        nlohmann::json corners = nlohmann::json::array();
        for (const auto& c : found->corners) corners.push_back({c.x, c.y});
        out["found"] = {{"name", found->name}, {"corners", corners}, {"score", found->score}};
    } else {
        out["found"] = nullptr;
    }
    return Answer{200, out.dump(), 0};
}

Query SignedQuery(const std::string& id, const std::string& key, int64_t timestamp, std::string body) {
    Query query;
    query.id = id;
    query.timestamp = std::to_string(timestamp);
    query.signature = Sign(key, query.method, query.path, query.timestamp, body);
    query.body = std::move(body);
    return query;
}

}  // namespace recognition
