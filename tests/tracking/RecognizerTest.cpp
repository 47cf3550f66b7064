// The page recogniser on made-up pages seen through known homographies: found where it is,
// not found when not registered, reported only after several wins in a row, followed while it
// moves, and safe on pictures of any size or content.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <unordered_set>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/tracking/PageFeatures.h"
#include "platform/tracking/PageRecognizer.h"
#include "platform/tracking/TrackerData.h"
#include "tests/tracking/SyntheticViews.h"
#include "tests/support/TestNames.h"

namespace platform {
namespace {

using quillet::test::MakePage;
using quillet::test::ToImage;
using quillet::test::WarpOnto;

std::string PageName(uint32_t book, uint32_t page) {
    std::string name = "b";
    name += std::to_string(book);
    name += "_p";
    name += std::to_string(page);
    return name;
}

std::vector<PageFeatures> Pages(uint32_t book, uint32_t from, uint32_t to) {
    std::vector<PageFeatures> pages;
    for (uint32_t p = from; p < to; ++p) pages.push_back(ExtractPageFeatures(ToImage(MakePage(book, p)), PageName(book, p)));
    return pages;
}

// The page turned by `degrees`, scaled to `height` pixels tall, centred at `centre`, tilted a little.
cv::Matx33d Placement(double degrees, double height, cv::Point2d centre, double tilt = 0.0004) {
    const double s = height / 877.0, a = degrees * 3.14159265358979 / 180;
    const cv::Matx33d toCentre(1, 0, -310, 0, 1, -438.5, 0, 0, 1);
    const cv::Matx33d turn(s * std::cos(a), -s * std::sin(a), 0, s * std::sin(a), s * std::cos(a), 0, 0, 0, 1);
    const cv::Matx33d perspective(1, 0, 0, 0, 1, 0, tilt / s, 0, 1);
    const cv::Matx33d place(1, 0, centre.x, 0, 1, centre.y, 0, 0, 1);
    return place * perspective * turn * toCentre;
}

std::array<cv::Point2d, 4> TrueCorners(const cv::Matx33d& h) {
    std::array<cv::Point2d, 4> out;
    const double xs[4] = {0, 620, 620, 0}, ys[4] = {0, 0, 877, 877};
    for (size_t i = 0; i < 4; ++i) {
        const cv::Vec3d p = h * cv::Vec3d(xs[i], ys[i], 1);
        out[i] = {p[0] / p[2], p[1] / p[2]};
    }
    return out;
}

double WorstCornerError(const std::array<Vec2, 4>& found, const cv::Matx33d& truth) {
    const auto expected = TrueCorners(truth);
    double worst = 0;
    for (size_t i = 0; i < 4; ++i) worst = std::max(worst, std::hypot(found[i].x - expected[i].x, found[i].y - expected[i].y));
    return worst;
}

std::vector<std::string> Names(const std::vector<PageFeatures>& pages) {
    std::vector<std::string> names;
    for (const auto& p : pages) names.push_back(p.name);
    return names;
}

TEST(PageFeaturesTest, SpreadOverThePageAndTheSameEveryTime) {
    const Image picture = ToImage(MakePage(1, 3));
    const PageFeatures page = ExtractPageFeatures(picture, "page");
    EXPECT_EQ(page.name, "page");
    EXPECT_EQ(page.width, 620);
    EXPECT_EQ(page.height, 877);
    ASSERT_TRUE(page.Consistent());
    ASSERT_GT(page.count(), 300);
    // Points in the top, middle and bottom thirds, not only in the densest place.
    int thirds[3] = {0, 0, 0};
    for (const PageKeypoint& k : page.keypoints) {
        ASSERT_GE(k.x, 0);
        ASSERT_LT(k.x, 620);
        ++thirds[std::clamp(static_cast<int>(k.y * 3 / 877), 0, 2)];
    }
    for (int third : thirds) EXPECT_GT(third, page.count() / 8);
    EXPECT_EQ(ExtractPageFeatures(picture, "page"), page);
}

TEST(PageFeaturesTest, EmptyAndFeaturelessPicturesGiveNoPoints) {
    Image blank;
    blank.width = 300;
    blank.height = 400;
    blank.rgba.assign(300 * 400 * 4, 200);
    EXPECT_EQ(ExtractPageFeatures(blank, "blank").count(), 0);
    EXPECT_EQ(ExtractPageFeatures(Image{}, "none").count(), 0);
    EXPECT_TRUE(ExtractPageFeatures(blank, "blank").descriptors.empty());
}

TEST(PageDetectorTest, FindsAPageWarpedByAKnownHomographyWithItsCorners) {
    PageDetector detector;
    detector.Add(Pages(1, 0, 6));
    const struct { double degrees, height; cv::Point2d centre; } placements[] = {
        {0, 380, {320, 240}}, {18, 300, {300, 250}}, {-25, 250, {360, 230}}, {90, 200, {320, 240}}};
    for (const auto& p : placements) {
        const cv::Matx33d h = Placement(p.degrees, p.height, p.centre);
        const std::vector<PageDetection> found = detector.Detect(ToImage(WarpOnto(MakePage(1, 4), h, 7)));
        ASSERT_FALSE(found.empty()) << "turned " << p.degrees;
        EXPECT_EQ(found.front().name, PageName(1, 4));
        EXPECT_LT(WorstCornerError(found.front().corners, h), 4.0) << "turned " << p.degrees;
        EXPECT_GE(found.front().inliers, 14);
    }
}

TEST(PageDetectorTest, CornersAreInTheGivenPicturesPixelsWhenItIsScaledDown) {
    PageDetector detector;
    detector.Add(Pages(1, 0, 3));
    // A 1920x1440 picture is searched at 640x480; the corners still come in its own pixels.
    const cv::Matx33d h = Placement(10, 1000, {960, 720});
    const auto found = detector.Detect(ToImage(WarpOnto(MakePage(1, 1), h, 3, {1920, 1440})));
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front().name, PageName(1, 1));
    EXPECT_LT(WorstCornerError(found.front().corners, h), 8.0);
}

TEST(PageDetectorTest, ASmallPageIsFoundEnlargedWithCornersInThePicturesOwnPixels) {
    // Slightly blurred pages 85-130 pixels tall at the working size in a 1280x960 picture
    // (searched at 640x480): the smallest gives too few points at that size and takes the
    // second, enlarged look at the part where the points crowd; that look's crop and
    // enlargement, and the picture's own scale, are undone in the corners.
    std::vector<PageFeatures> pages = Pages(1, 0, 6);
    PageDetector detector;
    detector.Add(pages);
    DetectorSettings once;
    once.zoom = 1;
    PageDetector firstLookOnly(once);
    firstLookOnly.Add(pages);
    const struct { double degrees, height; cv::Point2d centre; uint32_t page; } placements[] = {
        {-60, 170, {300, 650}, 2}, {30, 240, {900, 300}, 4}, {140, 250, {640, 480}, 5}, {10, 220, {1000, 700}, 1}, {75, 260, {380, 260}, 3}};
    int onlyEnlarged = 0;
    for (const auto& p : placements) {
        const cv::Matx33d h = Placement(p.degrees, p.height, p.centre, 0.0002);
        cv::Mat bgr = WarpOnto(MakePage(1, p.page), h, p.page, {1280, 960});
        cv::GaussianBlur(bgr, bgr, {0, 0}, 1.2);
        const Image picture = ToImage(bgr);
        const std::vector<PageDetection> found = detector.Detect(picture);
        ASSERT_FALSE(found.empty()) << "turned " << p.degrees;
        EXPECT_EQ(found.front().name, PageName(1, p.page));
        EXPECT_LT(WorstCornerError(found.front().corners, h), 8.0) << "turned " << p.degrees;
        if (firstLookOnly.Detect(picture).empty()) ++onlyEnlarged;
    }
    EXPECT_GE(onlyEnlarged, 1) << "every page was found at the picture's own size: the enlarged look went untested";
}

TEST(PageDetectorTest, PagesNotRegisteredAreNotFound) {
    PageDetector detector;
    detector.Add(Pages(1, 0, 6));
    // Other pages of the same book share the header, margins and page-number band; pages of
    // another book and pictures that are no page share nothing.
    int frames = 0;
    for (uint32_t p = 6; p < 14; ++p)
        for (double degrees : {0.0, 15.0}) {
            const cv::Matx33d h = Placement(degrees, 360, {320, 240});
            EXPECT_TRUE(detector.Detect(ToImage(WarpOnto(MakePage(1, p), h, p))).empty()) << "page " << p;
            EXPECT_TRUE(detector.Detect(ToImage(WarpOnto(MakePage(2, p), h, p))).empty()) << "other book, page " << p;
            ++frames;
        }
    for (uint32_t seed = 0; seed < 10; ++seed)
        EXPECT_TRUE(detector.Detect(ToImage(quillet::test::MakeClutter(seed, {640, 480}))).empty()) << "clutter " << seed;
    EXPECT_EQ(frames, 16);
}

// The book's own pages (drawn by the build): pages of the other grades share the layout, the
// stock diagrams and set phrases with grade 1's, in the same places.
Image BookPage(const std::string& name) {
    const char* bin = std::getenv("QUILLET_BIN_DIR");
    const cv::Mat picture = cv::imread(std::string(bin ? bin : ".") + "/../share/quillet/pages/" + name + ".png", cv::IMREAD_COLOR);
    return picture.empty() ? Image{} : ToImage(picture);
}

TEST(PageDetectorTest, APageOfAnotherGradeIsNotFoundThroughWhatItShares) {
    // Grade 1's pages and the always-registered ones are asked for, as the camera scene
    // registers them; the other grades' pages are known too (the scene hands the whole book
    // over), never reported.
    const char* bin = std::getenv("QUILLET_BIN_DIR");
    std::vector<std::string> book;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(bin ? bin : ".") + "/../share/quillet/pages", error))
        if (entry.path().extension() == ".png") book.push_back(entry.path().stem().string());
    std::sort(book.begin(), book.end());
    std::unordered_set<std::string> registered;
    for (const std::string& name : book)
        if (name.rfind("1_", 0) == 0 || name.rfind("ad_", 0) == 0 || name == "icon_quillet" || name == "qr_quillet")
            registered.insert(name);
    ASSERT_GT(registered.size(), 20u) << "the build draws the book's pages";
    std::vector<PageFeatures> pages;
    for (const std::string& name : book) {
        const Image picture = BookPage(name);
        ASSERT_FALSE(picture.Empty()) << "page " << name << " is drawn by the build";
        pages.push_back(ExtractPageFeatures(picture, name));
    }
    PageDetector detector;
    detector.Add(pages);
    const auto view = [](const Image& page, double degrees) {
        cv::Mat bgr;
        cv::cvtColor(cv::Mat(page.height, page.width, CV_8UC4, const_cast<uint8_t*>(page.rgba.data())), bgr, cv::COLOR_RGBA2BGR);
        cv::Mat small;
        cv::resize(bgr, small, {620, 877}, 0, 0, cv::INTER_AREA);
        return ToImage(WarpOnto(small, Placement(degrees, 380, {320, 240}), 2));
    };
    // These were found as grade 1 pages (2_can as 1_g1s2_melting with over 100 inliers, 2_silver
    // as 1_dolls1: they share an apparatus diagram in the same place) when the points that
    // pages share in place counted like the page's own, or when the other grades were unknown.
    for (const std::string name : {"2_can", "2_silver", "2_g2s2_density", "3_g3s1_cloud", "2_temp2_gas2"})
        for (const double degrees : {3.0, -20.0}) {
            const Image picture = BookPage(name);
            ASSERT_FALSE(picture.Empty());
            const auto found = detector.Detect(view(picture, degrees), &registered);
            EXPECT_TRUE(found.empty()) << name << " found as " << found.front().name;
        }
    for (const std::string name : {"1_g1s2_melting", "1_dolls1", "1_g1s1_gravity"}) {
        const auto found = detector.Detect(view(BookPage(name), 3.0), &registered);
        ASSERT_FALSE(found.empty()) << name;
        EXPECT_EQ(found.front().name, name);
    }
}

TEST(PageDetectorTest, OnlyAllowedNamesAreFound) {
    PageDetector detector;
    detector.Add(Pages(1, 0, 3));
    const Image frame = ToImage(WarpOnto(MakePage(1, 2), Placement(5, 360, {320, 240}), 1));
    const std::unordered_set<std::string> others{PageName(1, 0), PageName(1, 1)};
    EXPECT_TRUE(detector.Detect(frame, &others).empty());
    const std::unordered_set<std::string> mine{PageName(1, 2)};
    EXPECT_EQ(detector.Detect(frame, &mine).size(), 1u);
}

TEST(PoseTest, PagePointsLandWhereTheHomographyPutsThem) {
    const cv::Matx33d h = Placement(20, 300, {330, 250}, 0.0008);
    const Pose pose = PoseFromHomography(h, 620, 877, 640, 480);
    const auto corners = TrueCorners(h);
    const Vec2 unit[4] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    for (size_t i = 0; i < 4; ++i) {
        const Vec2 p = pose.Project(unit[i]);
        EXPECT_NEAR(p.x * 640, corners[i].x, 0.05);
        EXPECT_NEAR(p.y * 480, corners[i].y, 0.05);
    }
    // A point above the page's centre (towards the camera) stays near the centre when the page
    // faces the camera squarely, and lies in front of it (positive depth).
    const Pose square = PoseFromHomography(Placement(0, 300, {320, 240}, 0), 620, 877, 640, 480);
    const auto& m = square.m;
    const float w = m[14] * 0.2f + m[15];
    EXPECT_NEAR((m[2] * 0.2f + m[3]) / w, 0.5f, 0.01f);
    EXPECT_NEAR((m[6] * 0.2f + m[7]) / w, 0.5f, 0.01f);
    EXPECT_GT(m[11], 0.f);
    EXPECT_LT(m[10] * 0.2f + m[11], m[11]);  // nearer the camera than the page
}

class PageRecognizerTest : public ::testing::Test {
protected:
    void SetUp() override {
        pages = Pages(1, 0, 5);
        names = Names(pages);
        recognizer.AddPages(pages);
    }
    Image Frame(uint32_t page, const cv::Matx33d& h, uint32_t seed = 5) { return ToImage(WarpOnto(MakePage(1, page), h, seed)); }
    std::vector<PageFeatures> pages;
    std::vector<std::string> names;
    PageRecognizer recognizer;
};

TEST_F(PageRecognizerTest, ReportsAPageOnlyAfterThreeWinsInARow) {
    const cv::Matx33d h = Placement(8, 360, {320, 240});
    const Image page2 = Frame(2, h), page3 = Frame(3, h), nothing = ToImage(quillet::test::MakeClutter(4, {640, 480}));
    // Two wins, then another page: the count starts over; then nothing: over again.
    EXPECT_TRUE(recognizer.Recognize(page2, names).empty());
    EXPECT_TRUE(recognizer.Recognize(page2, names).empty());
    EXPECT_TRUE(recognizer.Recognize(page3, names).empty());
    EXPECT_TRUE(recognizer.Recognize(page2, names).empty());
    EXPECT_TRUE(recognizer.Recognize(page2, names).empty());
    EXPECT_TRUE(recognizer.Recognize(nothing, names).empty());
    EXPECT_TRUE(recognizer.Recognize(page2, names).empty());
    EXPECT_TRUE(recognizer.Recognize(page2, names).empty());
    const auto found = recognizer.Recognize(page2, names);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, PageName(1, 2));
    EXPECT_FALSE(found[0].tracked);
    EXPECT_LT(WorstCornerError(found[0].corners, h), 3.0);
    EXPECT_EQ(recognizer.lastStep(), PageRecognizer::Step::Searched);
}

TEST_F(PageRecognizerTest, FollowsAMovingPageAndSearchesAgainWhenItIsGone) {
    cv::Matx33d h = Placement(0, 340, {300, 240});
    for (int i = 0; i < 3; ++i) recognizer.Recognize(Frame(1, h), names);
    // The page slides right and turns, a few pixels per frame, on a steady background.
    for (int step = 1; step <= 20; ++step) {
        h = Placement(step * 1.0, 340 - step, {300 + step * 3.0, 240 + step * 1.5});
        const auto found = recognizer.Recognize(Frame(1, h), names);
        ASSERT_EQ(found.size(), 1u) << "step " << step;
        EXPECT_EQ(found[0].name, PageName(1, 1));
        EXPECT_TRUE(found[0].tracked);
        EXPECT_EQ(recognizer.lastStep(), PageRecognizer::Step::Tracked);
        EXPECT_LT(WorstCornerError(found[0].corners, h), 5.0) << "step " << step;
        const Vec2 centre = found[0].pose.Project({0, 0});
        const auto truth = TrueCorners(h);
        EXPECT_NEAR(centre.x * 640, (truth[0].x + truth[2].x) / 2, 25.0);
    }
    // Gone: nothing is reported, and the next frames are searched again.
    EXPECT_TRUE(recognizer.Recognize(ToImage(quillet::test::MakeClutter(9, {640, 480})), names).empty());
    EXPECT_EQ(recognizer.lastStep(), PageRecognizer::Step::Searched);
    EXPECT_TRUE(recognizer.Recognize(Frame(1, h), names).empty());  // the count starts over
}

TEST_F(PageRecognizerTest, APageLeavingTheLoadedNamesIsNoLongerReported) {
    const cv::Matx33d h = Placement(0, 340, {320, 240});
    for (int i = 0; i < 3; ++i) recognizer.Recognize(Frame(0, h), names);
    ASSERT_EQ(recognizer.Recognize(Frame(0, h), names).size(), 1u);
    EXPECT_TRUE(recognizer.Recognize(Frame(0, h), {PageName(1, 3)}).empty());
}

struct BadPicture {
    const char* name;
    int width, height;
    int kind;  // 0 one colour, 1 noise, 2 buffer too short
};

class BadPictureTest : public ::testing::TestWithParam<BadPicture> {};

TEST_P(BadPictureTest, GivesNothingAndDoesNotBreakTheRecognizer) {
    const BadPicture bad = GetParam();
    Image picture;
    picture.width = bad.width;
    picture.height = bad.height;
    const size_t bytes = static_cast<size_t>(std::max(0, bad.width)) * std::max(0, bad.height) * 4;
    picture.rgba.assign(bad.kind == 2 ? bytes / 2 : bytes, 128);
    if (bad.kind == 1) {
        cv::Mat noise(1, static_cast<int>(picture.rgba.size()), CV_8U, picture.rgba.data());
        cv::randu(noise, 0, 256);
    }
    PageRecognizer recognizer;
    const std::vector<PageFeatures> pages = Pages(1, 0, 3);
    recognizer.AddPages(pages);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(recognizer.Recognize(picture, Names(pages)).empty());
    EXPECT_EQ(ExtractPageFeatures(picture, "bad").name, "bad");
    // Still finds a page afterwards.
    const Image page = ToImage(WarpOnto(MakePage(1, 1), Placement(0, 360, {320, 240}), 2));
    for (int i = 0; i < 2; ++i) recognizer.Recognize(page, Names(pages));
    EXPECT_EQ(recognizer.Recognize(page, Names(pages)).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Pictures, BadPictureTest,
                         ::testing::Values(BadPicture{"one_pixel", 1, 1, 0}, BadPicture{"huge_one_colour", 8000, 6000, 0},
                                           BadPicture{"huge_noise", 8000, 6000, 1}, BadPicture{"one_colour", 640, 480, 0},
                                           BadPicture{"noise", 640, 480, 1}, BadPicture{"thin_line", 5000, 2, 1},
                                           BadPicture{"empty", 0, 0, 0}, BadPicture{"negative_size", -5, 10, 0},
                                           BadPicture{"short_buffer", 640, 480, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BackgroundPageRecognizerTest, FindsThePageOffTheFrameLoop) {
    auto owned = std::make_unique<PageRecognizer>();
    PageRecognizer* recognizer = owned.get();
    const std::vector<PageFeatures> pages = Pages(1, 0, 4);
    recognizer->AddPages(pages);
    BackgroundRecognizer background(std::move(owned));
    const Image picture = ToImage(WarpOnto(MakePage(1, 3), Placement(4, 350, {320, 240}), 8));
    std::vector<TrackableResult> found;
    for (uint64_t serial = 1; serial <= 5 && found.empty(); ++serial) {
        auto frame = std::make_shared<CameraFrame>();
        frame->image = picture;
        frame->serial = serial;
        background.Offer(frame, Names(pages));
        background.Settle(5000);
        EXPECT_EQ(background.answeredSerial(), serial);
        found = background.Poll();
        if (serial < 3) {
            EXPECT_TRUE(found.empty());
        }
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, PageName(1, 3));
    EXPECT_EQ(background.answeredSerial(), 3u);
}

TEST(TrackerWithPageRecognizerTest, TrackerDataFilesBringTheirPagesToTheRecognizer) {
    const auto folder = std::filesystem::temp_directory_path() / ("quillet-recognizer-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    std::vector<std::string> paths;
    for (const PageFeatures& page : Pages(1, 0, 3)) {
        std::string reason;
        paths.push_back((folder / (page.name + ".qtd")).string());
        ASSERT_TRUE(WriteTrackerDataFile(paths.back(), page, &reason)) << reason;
    }
    paths.push_back((folder / "cut.qtd").string());
    {
        std::string bytes;
        std::string reason;
        ASSERT_TRUE(EncodeTrackerData(Pages(1, 4, 5).front(), &bytes, &reason));
        std::ofstream(paths.back(), std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    Tracker tracker;
    std::vector<std::string> logged;
    tracker.log = [&](const std::string& line) { logged.push_back(line); };
    tracker.SetSource(std::make_unique<BackgroundRecognizer>(std::make_unique<PageRecognizer>()));
    ASSERT_TRUE(tracker.StartTracker(TrackerKind::Image));
    for (const auto& path : paths) tracker.AddTrackerData(path, false);
    tracker.LoadTrackerData();
    for (int frame = 0; frame < 200 && !tracker.IsTrackerDataLoadCompleted(); ++frame) tracker.Poll(50);
    EXPECT_EQ(tracker.loadedNames(), (std::vector<std::string>{PageName(1, 0), PageName(1, 1), PageName(1, 2)}));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("cut.qtd skipped"), std::string::npos) << logged[0];

    // The camera looks at page 1 on a desk: after a few frames the tracker reports it where it is.
    const cv::Matx33d h = Placement(6, 360, {320, 240});
    tracker.camera().SetView(std::make_shared<Image>(ToImage(WarpOnto(MakePage(1, 1), h, 3))));
    tracker.camera().Start();
    std::optional<TrackingState> state;
    for (int frame = 0; frame < 300; ++frame) {
        tracker.Poll(20);
        state = tracker.UpdateTrackingState();
        if (state && !state->results.empty()) break;
    }
    ASSERT_TRUE(state && state->count() == 1);
    EXPECT_EQ(state->trackable(0).name, PageName(1, 1));
    EXPECT_EQ(state->trackable(0).id, "1");
    EXPECT_LT(WorstCornerError(state->trackable(0).corners, h), 4.0);
    ASSERT_EQ(tracker.lastFound().size(), 1u) << "kept for the dump";
    EXPECT_EQ(tracker.lastFound()[0].name, PageName(1, 1));
    tracker.StopTracker();
    EXPECT_FALSE(tracker.UpdateTrackingState());
    EXPECT_TRUE(tracker.lastFound().empty());
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace platform
