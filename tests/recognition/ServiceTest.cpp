// The query service in process, with a clock the tests set: every refusal of the protocol,
// its log line, replays, the rate limit, the bounded replay cache, and real pictures of
// registered pages.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "platform/tracking/PageFeatures.h"
#include "server/recognition/QueryService.h"
#include "tests/tracking/SyntheticViews.h"

namespace recognition {
namespace {

// Make registers A and B, each id with its own key; kStrangerKey belongs to no registered user.
// The id_uppercase case below spells kIdA out in capitals, so the two have to change together.
constexpr const char* kIdA = "0123456789abcdef0123456789abcdef";
constexpr const char* kKeyA = "ffeeddccbbaa99887766554433221100";
constexpr const char* kIdB = "fedcba9876543210fedcba9876543210";
constexpr const char* kKeyB = "00112233445566778899aabbccddeeff";
constexpr const char* kStrangerKey = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
constexpr int64_t kNow = 1800000000;
// Has to stay above 5, since the tests ask for pages 0, 2, 3 and 5 by number.
constexpr int kPages = 6;

std::string PageName(int page) { return "1a_page" + std::to_string(page); }

// The registered pages: made once for all the tests of this file.
const PageDatabase& Pages() {
    // Built on the first call and kept until the program ends, so extracting the features is paid
    // for once and each fixture hands its service the same database.
    static const std::unique_ptr<PageDatabase> pages = [] {
        auto out = std::make_unique<PageDatabase>();
        std::vector<platform::PageFeatures> features;
        for (int i = 0; i < kPages; ++i)
            features.push_back(platform::ExtractPageFeatures(quillet::test::ToImage(quillet::test::MakePage(1, i)), PageName(i)));
        out->Add(std::move(features));
        return out;
    }();
    return *pages;
}

std::string Jpeg(const cv::Mat& picture) {
    std::vector<uint8_t> bytes;
    cv::imencode(".jpg", picture, bytes, {cv::IMWRITE_JPEG_QUALITY, 85});
    return std::string(bytes.begin(), bytes.end());
}

// A moderate camera view of page `page`, as JPEG, and where its corners landed.
std::string ViewOf(int page, uint32_t seed, std::array<cv::Point2d, 4>* corners = nullptr) {
    // The generator restarts from the seed on each call, so a page and seed name one view and a
    // failure can be repeated.
    std::mt19937 random(seed);
    auto view = quillet::test::MakeView(quillet::test::MakePage(1, page), quillet::test::ViewSettings::Moderate(), random);
    if (corners) *corners = view.corners;
    return Jpeg(view.frame);
}

// The fixture owns the clock and the log that the service reaches through its two callbacks. A
// test moves time by assigning `now` and reads refusals from `log`.
class Service : public ::testing::Test {
protected:
    void SetUp() override { Make(ServiceSettings{}); }
    // A test calls this again to swap in a service with other settings. It replaces only the
    // service: `now` and the lines already in `log` stay as they are.
    void Make(ServiceSettings settings) {
        Credentials credentials;
        credentials.Add(kIdA, kKeyA);
        credentials.Add(kIdB, kKeyB);
        // The clock callback reads `now` at each call, so a change made between two queries counts
        // for the second one.
        service = std::make_unique<QueryService>(
            Pages(), std::move(credentials), settings, [this] { return now; },
            [this](const std::string& line) { log.push_back(line); });
    }
    // No log line names a key, a whole secret id or a signature.
    void ExpectLogNamesNoSecret(const std::vector<std::string>& signatures) {
        for (const auto& line : log) {
            for (const char* secret : {kKeyA, kKeyB, kStrangerKey, kIdA, kIdB})
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
            for (const auto& signature : signatures) {
                // An empty signature, as in the signature_missing case, would be found at position
                // 0 of every line and fail the check for nothing.
                if (!signature.empty()) {
                    EXPECT_EQ(line.find(signature), std::string::npos) << line;
                }
            }
        }
    }

    double now = kNow;
    std::vector<std::string> log;
    // Declared last so that it is destroyed first, while the `now` and `log` its callbacks point
    // at still exist.
    std::unique_ptr<QueryService> service;
};

// One row of the refusal table. The query comes from a function, so listing the rows renders no
// picture; that waits until a case runs.
struct Refusal {
    const char* name;
    int status;
    std::function<Query()> make;
    // The empty default is found in every answer, so rows without a reason pass that check
    // unchanged.
    const char* reason = "";  // a part of the error, when it matters which check refused
};

const std::string& SomeView() {
    static const std::string view = ViewOf(2, 7);
    return view;
}

std::vector<Refusal> Refusals() {
    return {
        {"wrong_key", 401, [] { return SignedQuery(kIdA, kStrangerKey, kNow, SomeView()); }},
        {"id_of_one_user_key_of_another", 401, [] { return SignedQuery(kIdA, kKeyB, kNow, SomeView()); }},
        {"tampered_body", 401,
         [] {
             // One flipped bit in the middle leaves the length and the JPEG start as they were, so
             // the stale signature is what must be refused.
             Query q = SignedQuery(kIdA, kKeyA, kNow, SomeView());
             q.body[q.body.size() / 2] ^= 0x10;
             return q;
         }},
        {"tampered_timestamp", 401,
         [] {
             // One second later is still well formed and inside the time window, which leaves only
             // the signature to give it away.
             Query q = SignedQuery(kIdA, kKeyA, kNow, SomeView());
             q.timestamp = std::to_string(kNow + 1);
             return q;
         }},
        {"old_timestamp", 401, [] { return SignedQuery(kIdA, kKeyA, kNow - 301, SomeView()); }},
        {"future_timestamp", 401, [] { return SignedQuery(kIdA, kKeyA, kNow + 301, SomeView()); }},
        {"unknown_id", 401, [] { return SignedQuery("00000000000000000000000000000000", kKeyA, kNow, SomeView()); }},
        {"oversized_body", 413, [] { return SignedQuery(kIdA, kKeyA, kNow, std::string(kMaxBodyBytes + 1, '\xff')); }},
        {"garbage_body", 400, [] { return SignedQuery(kIdA, kKeyA, kNow, "this is no picture at all"); }},
        {"empty_body", 400, [] { return SignedQuery(kIdA, kKeyA, kNow, ""); }},
        {"jpeg_start_then_garbage", 400,
         [] { return SignedQuery(kIdA, kKeyA, kNow, std::string("\xff\xd8\xff\xe0") + std::string(5000, 'x')); }},
        {"png_header_claims_a_huge_picture", 400,
         [] {
             // Signature, then an IHDR chunk of 100000 x 100000 pixels, then nothing.
             const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\x0dIHDR", 8) +
                                     std::string("\0\x01\x86\xa0\0\x01\x86\xa0\x08\0\0\0\0", 13);
             // The lengths are passed explicitly because a plain literal would end at its first
             // zero byte. Each side is the four bytes 00 01 86 a0, which is 65536 + 34464 =
             // 100000. The reason matters here: a picture cut off after its header could also get
             // a 400 for failing to decode.
             return SignedQuery(kIdA, kKeyA, kNow, png);
         },
         "picture too large"},
        {"jpeg_header_claims_a_huge_picture", 400,
         [] {
             // Start of image, then a baseline frame header of 60000 x 60000 pixels.
             const std::string jpeg = std::string("\xff\xd8\xff\xc0\0\x11\x08\xea\x60\xea\x60\x03", 12) + std::string(200, '\0');
             // Height and width are two bytes each, ea 60, which is 234 * 256 + 96 = 60000.
             return SignedQuery(kIdA, kKeyA, kNow, jpeg);
         },
         "picture too large"},
        {"signature_missing", 400,
         [] {
             Query q = SignedQuery(kIdA, kKeyA, kNow, SomeView());
             q.signature.clear();
             return q;
         }},
        {"signature_uppercase", 400,
         [] {
             Query q = SignedQuery(kIdA, kKeyA, kNow, SomeView());
             // The cast to unsigned char is needed because toupper is undefined for negative
             // values. The expected 400 treats capitals as a malformed field, unlike the 401 for a
             // well-formed signature that does not match.
             for (char& c : q.signature) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return q;
         }},
        {"timestamp_not_digits", 400,
         [] {
             Query q = SignedQuery(kIdA, kKeyA, kNow, SomeView());
             q.timestamp = "-1800000000";
             return q;
         }},
        {"id_uppercase", 400,
         [] {
             Query q = SignedQuery(kIdA, kKeyA, kNow, SomeView());
             q.id = "0123456789ABCDEF0123456789ABCDEF";
             return q;
         }},
        {"other_path", 404,
         [] {
             Query q = SignedQuery(kIdA, kKeyA, kNow, SomeView());
             // The signature was made before the path changed, so expecting 404 and not 401 also
             // fixes the order: the path is judged before the signature.
             q.path = "/v1/query/../admin";
             return q;
         }},
        {"other_method", 405,
         [] {
             Query q = SignedQuery(kIdA, kKeyA, kNow, SomeView());
             q.method = "GET";
             return q;
         }},
    };
}

// Service already derives from Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class ServiceRefuses : public Service, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ServiceRefuses, WithItsStatusAnErrorBodyAndOneLogLine) {
    const Query query = GetParam().make();
    const Answer answer = service->Handle(query);
    EXPECT_EQ(answer.status, GetParam().status);
    // With exceptions off, text that is no JSON gives a discarded value, so the next check fails
    // and prints the answer.
    const auto body = nlohmann::json::parse(answer.json, nullptr, false);
    ASSERT_TRUE(body.is_object()) << answer.json;
    EXPECT_TRUE(body.contains("error")) << answer.json;
    EXPECT_FALSE(body.contains("found")) << answer.json;
    EXPECT_NE(answer.json.find(GetParam().reason), std::string::npos) << answer.json;
    ASSERT_EQ(log.size(), 1u);
    // rfind with position 0 tests only the start of the line, which has to be the status and a
    // space, such as "401 ".
    EXPECT_EQ(log[0].rfind(std::to_string(GetParam().status) + " ", 0), 0u) << log[0];
    ExpectLogNamesNoSecret({query.signature});
    // The same id's next good query is still answered: a refusal books nothing.
    EXPECT_EQ(service->Handle(SignedQuery(kIdA, kKeyA, kNow, SomeView())).status, 200);
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ServiceRefuses, ::testing::ValuesIn(Refusals()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Service, FindsThePageOfARealViewWithItsCorners) {
    for (int page : {0, 3, 5}) {
        std::array<cv::Point2d, 4> truth;
        // The timestamp is the same each time, but the page and the seed (100, 103, 105) differ,
        // so no query repeats an earlier one.
        const Answer answer = service->Handle(SignedQuery(kIdA, kKeyA, kNow, ViewOf(page, 100 + page, &truth)));
        ASSERT_EQ(answer.status, 200) << answer.json;
        const auto body = nlohmann::json::parse(answer.json);
        ASSERT_TRUE(body["found"].is_object()) << answer.json;
        EXPECT_EQ(body["found"]["name"], PageName(page));
        EXPECT_GE(body["found"]["score"].get<int>(), 16);
        ASSERT_EQ(body["found"]["corners"].size(), 4u);
        for (int i = 0; i < 4; ++i) {
            // A corner is an [x, y] pair in pixels of the sent picture, in the same order as
            // MakeView's corners, and may be off by 10 on each axis.
            const double x = body["found"]["corners"][i][0], y = body["found"]["corners"][i][1];
            EXPECT_NEAR(x, truth[static_cast<size_t>(i)].x, 10) << "page " << page << " corner " << i;
            EXPECT_NEAR(y, truth[static_cast<size_t>(i)].y, 10) << "page " << page << " corner " << i;
        }
    }
    EXPECT_TRUE(log.empty());
}

TEST_F(Service, APictureOfNoPageFindsNothingAndAPngIsReadToo) {
    std::vector<uint8_t> png;
    cv::imencode(".png", quillet::test::MakeClutter(5, {640, 480}), png);
    const Answer answer = service->Handle(SignedQuery(kIdB, kKeyB, kNow, std::string(png.begin(), png.end())));
    ASSERT_EQ(answer.status, 200) << answer.json;
    // Finding nothing is a normal answer: status 200 with a null `found`, not an error.
    EXPECT_TRUE(nlohmann::json::parse(answer.json)["found"].is_null()) << answer.json;
}

TEST_F(Service, TimestampsAtTheEdgeOfTheWindowAreAccepted) {
    // The window includes both its ends: 300 seconds passes here, and 301 is refused in the table
    // above.
    EXPECT_EQ(service->Handle(SignedQuery(kIdA, kKeyA, kNow - 300, SomeView())).status, 200);
    EXPECT_EQ(service->Handle(SignedQuery(kIdA, kKeyA, kNow + 300, SomeView())).status, 200);
}

TEST_F(Service, AReplayIsRefusedEvenMuchLaterAndAnotherUsersQueryIsNotAReplay) {
    const Query query = SignedQuery(kIdA, kKeyA, kNow, SomeView());
    EXPECT_EQ(service->Handle(query).status, 200);
    EXPECT_EQ(service->Handle(query).status, 401);
    // Still inside the window, so only the memory of the first query can refuse it.
    now = kNow + 299;
    EXPECT_EQ(service->Handle(query).status, 401);
    now = kNow + 400;  // its timestamp is out of the window by now
    EXPECT_EQ(service->Handle(query).status, 401);
    EXPECT_EQ(service->Handle(SignedQuery(kIdB, kKeyB, kNow, SomeView())).status, 401);  // stale for B too
    // With the clock set back, B's very same query is answered, so its refusal as stale did not
    // mark it as seen.
    now = kNow;
    EXPECT_EQ(service->Handle(SignedQuery(kIdB, kKeyB, kNow, SomeView())).status, 200);
    // Three refusals for A and one for B; the two answered queries log nothing.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_NE(log[0].find("already seen"), std::string::npos) << log[0];
    ExpectLogNamesNoSecret({query.signature});
}

TEST_F(Service, TheRateLimitIsPerIdAndRefillsWithTime) {
    ServiceSettings settings;
    settings.rate = 1;
    settings.burst = 2;
    Make(settings);
    // These bodies start like a JPEG but cannot be decoded, so a query that gets past the limit
    // ends in 400, and that still spends a token. The last character keeps each signature
    // distinct. The literal is split because "\xff1" would read the digit as part of the escape.
    EXPECT_EQ(service->Handle(SignedQuery(kIdA, kKeyA, kNow, "\xff\xd8\xff" "1")).status, 400);
    EXPECT_EQ(service->Handle(SignedQuery(kIdA, kKeyA, kNow, "\xff\xd8\xff" "2")).status, 400);
    const Answer limited = service->Handle(SignedQuery(kIdA, kKeyA, kNow, "\xff\xd8\xff" "3"));
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.retryAfter, 1);
    // Another id has its own bucket.
    EXPECT_EQ(service->Handle(SignedQuery(kIdB, kKeyB, kNow, "\xff\xd8\xff" "1")).status, 400);
    now += 1;
    // One second at rate 1 brings back one token: "4" takes it and "5" finds none.
    EXPECT_EQ(service->Handle(SignedQuery(kIdA, kKeyA, kNow, "\xff\xd8\xff" "4")).status, 400);
    EXPECT_EQ(service->Handle(SignedQuery(kIdA, kKeyA, kNow, "\xff\xd8\xff" "5")).status, 429);
    // Refusals before the signature is checked cost no token: a stranger cannot use up an id's rate.
    now += 10;
    // Five tries are more than the burst of 2, so if they cost tokens, A's own query after them
    // would get 429.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(service->Handle(SignedQuery(kIdA, kStrangerKey, kNow + 10, "x")).status, 401);
    EXPECT_EQ(service->Handle(SignedQuery(kIdA, kKeyA, kNow + 10, "\xff\xd8\xff" "6")).status, 400);
}

TEST_F(Service, AFullReplayCacheRefusesNewQueriesUntilItsEntriesExpire) {
    ServiceSettings settings;
    settings.replayEntries = 2;
    Make(settings);
    EXPECT_EQ(service->Handle(SignedQuery(kIdA, kKeyA, kNow, "\xff\xd8\xff" "1")).status, 400);
    EXPECT_EQ(service->Handle(SignedQuery(kIdA, kKeyA, kNow, "\xff\xd8\xff" "2")).status, 400);
    // The first two queries fill both entries although their bodies were refused. The third gets
    // 503, since a query that cannot be remembered could be replayed.
    EXPECT_EQ(service->Handle(SignedQuery(kIdA, kKeyA, kNow, "\xff\xd8\xff" "3")).status, 503);
    // One second past the window the first two queries would be refused as stale anyway, so their
    // entries can go and a freshly signed "3" gets as far as its body.
    now = kNow + kTimeWindowSeconds + 1;
    EXPECT_EQ(service->Handle(SignedQuery(kIdA, kKeyA, kNow + 301, "\xff\xd8\xff" "3")).status, 400);
}

}  // namespace
}  // namespace recognition
