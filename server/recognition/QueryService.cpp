/*
 * Turns one signed request into a JSON answer by running checks in a fixed order: the shape of the
 * request and its headers, then key, time window and signature, then rate limit and replay cache,
 * and last the picture. A failed check leaves through Refuse, which builds the error body and logs
 * a line when a log is set. A picture that passes is decoded to grey and searched inside the
 * FairGate, which limits how many searches run at once. SignedQuery builds such a request from the
 * client's side with the same signing call.
 */
#include "server/recognition/QueryService.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "platform/signing/RequestSigning.h"

namespace recognition {
namespace {

// The limit of 12 digits keeps std::stoll in Handle from throwing: the largest text accepted,
// 999999999999, fits easily in 64 bits. An empty text, a sign or a space fails too.
bool Digits(const std::string& text) {
    if (text.empty() || text.size() > 12) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// JPEG or PNG, by their first bytes; the decoder is not asked about anything else.
bool LooksLikePicture(const std::string& body) {
    // char may be signed; without the cast a byte of 0xFF could read as -1 and never equal 0xFF.
    const auto at = [&](size_t i) { return static_cast<unsigned char>(body[i]); };
    if (body.size() >= 3 && at(0) == 0xFF && at(1) == 0xD8 && at(2) == 0xFF) return true;
    return body.size() >= 8 && body.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

// The picture's size from its header, without decoding it: PNG's IHDR, or a JPEG's first
// start-of-frame marker. False when the header is not found whole.
bool PictureSize(const std::string& body, int64_t* width, int64_t* height) {
    const auto at = [&](size_t i) { return static_cast<unsigned char>(body[i]); };
    // Width and height are big-endian at offsets 16 and 20, so 24 bytes must be there. The bytes
    // 00 00 04 00 give 1024.
    if (body.size() >= 24 && body.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && body.compare(12, 4, "IHDR") == 0) {
        *width = (int64_t{at(16)} << 24) | (at(17) << 16) | (at(18) << 8) | at(19);
        *height = (int64_t{at(20)} << 24) | (at(21) << 16) | (at(22) << 8) | at(23);
        return true;
    }
    size_t i = 2;  // after the start-of-image marker
    while (i + 4 <= body.size()) {
        if (at(i) != 0xFF) return false;
        const unsigned char marker = at(i + 1);
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a length
            i += 2;
            continue;
        }
        // The length counts its own two bytes but not the marker's two, so anything under 2 is
        // malformed. A segment at offset 2 with length 16 puts the next marker at 2 + 2 + 16 = 20.
        const size_t length = (at(i + 2) << 8) | at(i + 3);
        if (length < 2) return false;
        // C4, C8 and CC lie inside the start-of-frame range but are no frames (Huffman tables, a
        // reserved code, arithmetic conditioning), so no size may be read from them.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (i + 9 > body.size()) return false;
            *height = (at(i + 5) << 8) | at(i + 6);
            *width = (at(i + 7) << 8) | at(i + 8);
            return true;
        }
        if (marker == 0xDA || marker == 0xD9) return false;  // scan data or the end before any frame
        i += 2 + length;
    }
    return false;
}

}  // namespace

// The database is held by reference and must outlive the service. The gate gets at least one slot,
// because with none Enter would wait forever.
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

// A caller draws a ticket and sleeps until that number is served and a slot is free. With one
// slot, ticket 0 enters and moves serving_ to 1, yet ticket 1 still waits until Leave raises free_
// to 1 again.
void FairGate::Enter() {
    std::unique_lock lock(mutex_);
    const uint64_t ticket = next_++;
    changed_.wait(lock, [&] { return ticket == serving_ && free_ > 0; });
    ++serving_;
    --free_;
    // With slots left, the next ticket may enter now. It may have slept through an earlier Leave
    // because it was not its turn, so it has to be woken here.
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
        if (platform::IsCloudSecret(query.id)) line += " (id " + IdForLog(query.id) + ")";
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
    if (!platform::IsCloudSecret(query.id)) return Refuse(400, "secret id missing or malformed", query);
    if (!Digits(query.timestamp)) return Refuse(400, "timestamp missing or malformed", query);
    if (!platform::IsLowerHex(query.signature, platform::kCloudSignatureChars))
        return Refuse(400, "signature missing or malformed", query);

    const std::string* key = credentials_.KeyOf(query.id);
    if (!key) return Refuse(401, "unknown secret id", query);
    const double now = clock_();
    const int64_t stamp = std::stoll(query.timestamp);
    // The window reaches both ways: at clock 1000, stamps from 700 to 1300 pass.
    if (std::fabs(now - static_cast<double>(stamp)) > kTimeWindowSeconds)
        return Refuse(401, "timestamp outside the time window", query,
                      "(" + std::to_string(static_cast<int64_t>(std::llround(now)) - stamp) + " s off)");
    const std::string expected = platform::SignRequest(*key, query.method, query.path, query.timestamp, query.body);
    if (!platform::ConstantTimeEquals(expected, query.signature)) return Refuse(401, "bad signature", query);
    int retryAfter = 1;
    // Taken only after the signature holds, so requests signed with a wrong key do not use up the
    // id's allowance.
    if (!rate_.Take(query.id, now, &retryAfter)) {
        Answer answer = Refuse(429, "rate limit", query);
        answer.retryAfter = retryAfter;
        return answer;
    }
    // The second argument is the last second at which the time check above still accepts this
    // stamp, 1300 for a stamp of 1000. Later repeats are refused there.
    switch (replay_.Book(query.id + ":" + query.signature, stamp + kTimeWindowSeconds,
                         static_cast<int64_t>(std::floor(now)))) {
        case ReplayCache::Result::Fresh: break;
        case ReplayCache::Result::Seen: return Refuse(401, "request already seen", query);
        case ReplayCache::Result::Full: return Refuse(503, "replay cache full", query);
    }

    if (!LooksLikePicture(query.body)) return Refuse(400, "body is not a JPEG or PNG picture", query);
    int64_t width = 0, height = 0;
    if (!PictureSize(query.body, &width, &height) || width <= 0 || height <= 0)
        return Refuse(400, "body is not a picture that can be decoded", query);
    // Refused before decoding: a small file can claim a huge picture.
    if (width * height > settings_.maxPixels) return Refuse(400, "picture too large", query);
    // Wraps the body's bytes as one row without copying them. The const_cast is only for the
    // constructor's signature; imdecode just reads.
    const cv::Mat bytes(1, static_cast<int>(query.body.size()), CV_8U, const_cast<char*>(query.body.data()));
    cv::Mat gray;
    try {
        gray = cv::imdecode(bytes, cv::IMREAD_GRAYSCALE);
    } catch (const cv::Exception&) {
        gray.release();
    }
    // A decoder that threw and one that gave nothing both end here with an empty picture. The size
    // is checked again on the real pixels, as the header was read by separate code.
    if (gray.empty() || static_cast<int64_t>(gray.cols) * gray.rows > settings_.maxPixels)
        return Refuse(400, "body is not a picture that can be decoded", query);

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
    // Signed before the body is moved away; method and path are the defaults of Query.
    query.signature = platform::SignRequest(key, query.method, query.path, query.timestamp, body);
    query.body = std::move(body);
    return query;
}

}  // namespace recognition
