// The book's pages and the camera frames made from them: pages are the same on every run and
// differ from each other; the page list is the camera scene's; a frame's ground truth is where
// the page really landed.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

#include "FrameMaker.h"
#include "PageArt.h"

namespace {

// The variable must be set before a test asks for the catalogue: std::string cannot be built from
// the null that getenv returns for an unset name.
std::string SourceDir() { return std::getenv("QUILLET_SOURCE_DIR"); }

// Reads the catalogue on the first call and shares it for the rest of the process. A failed read
// is reported once, in whichever test called first; later callers get whatever was read then, with
// no second report.
const std::vector<pages::Video>& Catalogue() {
    static const std::vector<pages::Video> videos = [] {
        std::vector<pages::Video> read;
        std::string error;
        EXPECT_TRUE(pages::ReadCatalogue(SourceDir() + "/content/VideoData.json", &read, &error)) << error;
        return read;
    }();
    return videos;
}

// Draws with the default fonts and an empty picture argument. A failure is recorded with the
// page's name but does not stop the calling test, which goes on with whatever the page holds.
cv::Mat Draw(const std::string& name) {
    cv::Mat page;
    std::string error;
    EXPECT_TRUE(pages::DrawPage(name, Catalogue(), pages::Fonts{}, cv::Mat(), &page, &error)) << name << ": " << error;
    return page;
}

// PNG is lossless, so equal bytes mean equal size and pixels; comparing them also shows that the
// encoder itself gives the same output each time.
std::vector<uchar> Png(const cv::Mat& page) {
    std::vector<uchar> bytes;
    cv::imencode(".png", page, bytes);
    return bytes;
}

// One page of each kind: direct pages of each grade, two-choice pages, adverts and guides.
const char* const kSamplePages[] = {"1_g1s1_minerals", "1_snack", "1_snack1_dolls1", "2_silver", "2_temp2_gas2",
                                    "3_g3s2_mendel", "ad_1", "ad_3", "icon_quillet", "qr_quillet"};

TEST(BookPages, SamePixelsAndPngBytesOnEveryDrawing) {
    for (const char* name : {"1_snack", "2_can2_silver2", "ad_2", "qr_quillet"}) {
        const cv::Mat first = Draw(name), second = Draw(name);
        ASSERT_EQ(first.size(), cv::Size(pages::kPageWidth, pages::kPageHeight)) << name;
        EXPECT_EQ(Png(first), Png(second)) << name;
    }
}

TEST(BookPages, PngSaysItsPrintSize) {
    const cv::Mat page = Draw("ad_3");
    // The process id keeps test processes running at the same time from writing to one another's
    // file.
    const std::string path = (std::filesystem::temp_directory_path() / ("quillet-page-" + std::to_string(::getpid()) + ".png")).string();
    std::string error;
    ASSERT_TRUE(pages::WritePng(path, page, &error)) << error;
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // pHYs right after the header: 5906 pixels per metre (150 dpi) both ways, in metres.
    const std::string chunk = bytes.substr(33, 21);
    // The chunk starts at 33 because the PNG signature takes 8 bytes and the header chunk 25
    // (length 4, type 4, data 13, checksum 4). This one takes 21: 4 + 4 + 9 + 4. The explicit
    // lengths 8 and 9 are needed because a plain literal would end at its first zero byte.
    EXPECT_EQ(chunk.substr(0, 8), std::string("\0\0\0\x09pHYs", 8));
    // 0x1712 is 23 * 256 + 18 = 5906, once for each axis; the last byte, 1, says the unit is the
    // metre.
    EXPECT_EQ(chunk.substr(8, 9), std::string("\0\0\x17\x12\0\0\x17\x12\x01", 9));
    const cv::Mat back = cv::imread(path, cv::IMREAD_COLOR);
    ASSERT_FALSE(back.empty());
    // The infinity norm is the largest difference in any channel of any pixel, so 0 means the page
    // came back exactly.
    EXPECT_EQ(cv::norm(back, page, cv::NORM_INF), 0);
    std::filesystem::remove(path);
}

TEST(BookPages, EveryPageDiffersFromEveryOther) {
    std::vector<cv::Mat> drawn;
    for (const char* name : kSamplePages) drawn.push_back(Draw(name));
    for (size_t a = 0; a < drawn.size(); ++a)
        for (size_t b = a + 1; b < drawn.size(); ++b) {
            // Each pair is compared once, since b starts after a: ten samples make 45 pairs.
            // absdiff needs pages of equal size.
            cv::Mat difference;
            cv::absdiff(drawn[a], drawn[b], difference);
            const cv::Scalar mean = cv::mean(difference);
            // The three channel means are added, so the limit is out of 765. Pages differing by 5
            // on average in each channel reach exactly 15 and still fail.
            EXPECT_GT(mean[0] + mean[1] + mean[2], 15.0) << kSamplePages[a] << " and " << kSamplePages[b] << " look alike";
        }
}

TEST(BookPages, PagesOfAGradeShareTheirHeaderAndDifferBelowIt) {
    // Two right-hand pages of grade 1 (odd page numbers): the header band is the book's, the
    // rest is each page's own.
    const cv::Mat first = Draw("1_g1s1_minerals"), second = Draw("1_g1s1_rocks");
    // The band is rows 0 to 109 and the body rows 300 to 1499; the rows between are left out of
    // both comparisons. Both rectangles must lie inside the page, as OpenCV rejects a region that
    // sticks out.
    const cv::Rect band(0, 0, pages::kPageWidth, 110);
    cv::Mat difference;
    cv::absdiff(first(band), second(band), difference);
    // Index 1 is green in BGR order. The limit is above zero, so the headers may differ a little
    // without failing.
    EXPECT_LT(cv::mean(difference)[1], 12.0);
    const cv::Rect body(0, 300, pages::kPageWidth, 1200);
    cv::absdiff(first(body), second(body), difference);
    EXPECT_GT(cv::mean(difference)[1], 20.0);
}

TEST(BookPages, NamesAreTheCameraScenesAndTheBuildsList) {
    const std::vector<std::string> names = pages::PageNames(Catalogue());
    // Stops the test on a wrong count, before the last five names are picked out by position.
    ASSERT_EQ(names.size(), Catalogue().size() + 10);
    EXPECT_EQ(names.front(), "1_" + Catalogue().front().id);
    EXPECT_EQ(std::vector<std::string>(names.end() - 5, names.end()),
              (std::vector<std::string>{"ad_1", "ad_2", "ad_3", "icon_quillet", "qr_quillet"}));
    // The build draws the pages it reads from the catalogue: the same list.
    std::ifstream built(std::string(std::getenv("QUILLET_BIN_DIR")) + "/../generated/pages.txt");
    ASSERT_TRUE(built.good());
    std::vector<std::string> fromBuild;
    for (std::string line; std::getline(built, line);)
        if (!line.empty()) fromBuild.push_back(line);
    // Compares order as well as content, so a reordered list fails too.
    EXPECT_EQ(fromBuild, names);
}

// Covers an empty name, an unknown video, a known video under a wrong grade (2_snack, 4_snack), an
// advert past the third, a two-choice page whose second half is unknown, and a name without a
// grade. Each must also leave a message in error.
TEST(BookPages, NamesThatAreNoPageAreRefused) {
    for (const char* name : {"", "1_nosuchvideo", "4_snack", "ad_9", "1_snack1_nosuch1", "2_snack", "snack"}) {
        cv::Mat page;
        std::string error;
        EXPECT_FALSE(pages::DrawPage(name, Catalogue(), pages::Fonts{}, cv::Mat(), &page, &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

TEST(BookPages, MissingFontIsReported) {
    cv::Mat page;
    std::string error;
    // The name is one that draws with the default fonts, so the font folder is the only thing that
    // can make this fail.
    EXPECT_FALSE(pages::DrawPage("1_snack", Catalogue(), pages::Fonts{"/nonexistent"}, cv::Mat(), &page, &error));
    EXPECT_NE(error.find("font"), std::string::npos) << error;
}

// ---- frames --------------------------------------------------------------------------------

// A page with a saturated marker in each corner: red, green, blue, magenta (BGR order below).
cv::Mat MarkedPage() {
    // Sized 495 wide by 700 high. The tests below repeat these numbers for the page corners and
    // for the marker centres, 30 in from each edge (465 = 495 - 30, 670 = 700 - 30), so a change
    // here must be made there too.
    cv::Mat page(700, 495, CV_8UC3, cv::Scalar(235, 235, 235));
    const cv::Scalar colors[] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 0, 255}};
    const int s = 60;
    // Clockwise from the top left, the same order as the page corners and expected colours below.
    const cv::Rect boxes[] = {{0, 0, s, s}, {page.cols - s, 0, s, s}, {page.cols - s, page.rows - s, s, s}, {0, page.rows - s, s, s}};
    for (int i = 0; i < 4; ++i) cv::rectangle(page, boxes[i], colors[i], -1);
    return page;
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct FrameCase {
    const char* name;
    frames::ViewKind kind;
    std::uint64_t seed;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const FrameCase& c, std::ostream* out) { *out << c.name; }

class FrameTruth : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameTruth, CornersAreWhereThePageWasDrawn) {
    pages::Random random(GetParam().seed);
    frames::ViewParams params = frames::DrawViewParams(GetParam().kind, random);
    // A clean view, so that the colours of the markers are what the frame shows.
    params.blur = 0;
    params.motion = 0;
    params.noise = 0;
    params.exposure = 1;
    // Hard views are drawn with a third of the page covered, which could hide a marker and its
    // colour.
    params.covered = 0;
    const cv::Mat page = MarkedPage();
    const frames::View view = frames::MakeView(page, params, random);
    ASSERT_EQ(view.frame.size(), cv::Size(frames::kFrameWidth, frames::kFrameHeight));

    // Starting beyond any real coordinate lets the first corner set both. Their difference is the
    // page's height in the frame, checked below with 0.01 to spare.
    float minY = 1e9f, maxY = -1e9f;
    for (const cv::Point2f& c : view.corners) {
        EXPECT_GE(c.x, 0);
        EXPECT_LE(c.x, frames::kFrameWidth);
        EXPECT_GE(c.y, 0);
        EXPECT_LE(c.y, frames::kFrameHeight);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    // The page fills the share of the frame's height it was asked to, unless it had to be
    // moved back to fit the frame's width.
    EXPECT_LE((maxY - minY) / frames::kFrameHeight, params.heightShare + 0.01);

    // The middle of each marker, mapped through the ground truth, shows the marker's colour.
    const std::vector<cv::Point2f> pageCorners{{0, 0}, {495, 0}, {495, 700}, {0, 700}};
    // Four point pairs fix the transform, and they are matched by index: both lists must run in
    // the same order or the centres land on the wrong markers.
    const cv::Mat toFrame = cv::getPerspectiveTransform(pageCorners, std::vector<cv::Point2f>(view.corners.begin(), view.corners.end()));
    const std::vector<cv::Point2f> centres{{30, 30}, {465, 30}, {465, 670}, {30, 670}};
    std::vector<cv::Point2f> inFrame;
    cv::perspectiveTransform(centres, inFrame, toFrame);
    const int strong[4][3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {1, 0, 1}};  // which of B, G, R are lit
    for (int i = 0; i < 4; ++i) {
        // at() takes the row first, hence y before x.
        const cv::Vec3b pixel = view.frame.at<cv::Vec3b>(cvRound(inFrame[i].y), cvRound(inFrame[i].x));
        for (int c = 0; c < 3; ++c) {
            // Values from 90 to 150 fail either way, so a washed-out or mixed colour does not pass
            // as lit or unlit.
            if (strong[i][c]) EXPECT_GT(pixel[c], 150) << "corner " << i << " channel " << c;
            else EXPECT_LT(pixel[c], 90) << "corner " << i << " channel " << c;
        }
    }
}

const FrameCase kFrameCases[] = {
    {"moderate_1", frames::ViewKind::Moderate, 1}, {"moderate_2", frames::ViewKind::Moderate, 2},
    {"moderate_3", frames::ViewKind::Moderate, 3}, {"moderate_4", frames::ViewKind::Moderate, 4},
    {"moderate_5", frames::ViewKind::Moderate, 5}, {"hard_1", frames::ViewKind::Hard, 1},
    {"hard_2", frames::ViewKind::Hard, 2},         {"hard_3", frames::ViewKind::Hard, 3},
    {"hard_4", frames::ViewKind::Hard, 4},         {"hard_5", frames::ViewKind::Hard, 5},
};

// The suffix is the case's own name, giving for example
// Frames/FrameTruth.CornersAreWhereThePageWasDrawn/hard_1.
INSTANTIATE_TEST_SUITE_P(Frames, FrameTruth, ::testing::ValuesIn(kFrameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Frames, ViewsStayInsideTheirRanges) {
    for (std::uint64_t seed = 0; seed < 500; ++seed) {
        pages::Random random(seed);
        const frames::ViewParams moderate = frames::DrawViewParams(frames::ViewKind::Moderate, random);
        EXPECT_LE(moderate.tilt, 30);
        // Rotation is signed, so its size is what is limited.
        EXPECT_LE(std::abs(moderate.rotation), 25);
        EXPECT_GE(moderate.heightShare, 0.35);
        EXPECT_LE(moderate.heightShare, 0.80);
        EXPECT_GE(moderate.exposure, 0.6);
        EXPECT_LE(moderate.exposure, 1.3);
        EXPECT_EQ(moderate.covered, 0);
        // Drawn from the same generator after the moderate view, so these values depend on that
        // draw coming first.
        const frames::ViewParams hard = frames::DrawViewParams(frames::ViewKind::Hard, random);
        EXPECT_LE(hard.tilt, 45);
        EXPECT_GE(hard.heightShare, 0.25);
        EXPECT_LE(hard.heightShare, 0.45);
        EXPECT_NEAR(hard.covered, 1.0 / 3.0, 1e-9);
    }
}

TEST(Frames, CoveredThirdHidesTheMarkersOfItsSide) {
    pages::Random random(7);
    frames::ViewParams params = frames::DrawViewParams(frames::ViewKind::Hard, random);
    params.blur = params.motion = params.noise = 0;
    params.exposure = 1;
    // Set after the draw, which picks a side of its own. The red marker's centre is at x = 30,
    // inside the left third (495 / 3 = 165); the green one's, at 465, is well outside.
    params.coveredSide = 0;  // the left third: the red and magenta markers
    const frames::View view = frames::MakeView(MarkedPage(), params, random);
    const std::vector<cv::Point2f> pageCorners{{0, 0}, {495, 0}, {495, 700}, {0, 700}};
    const cv::Mat toFrame = cv::getPerspectiveTransform(pageCorners, std::vector<cv::Point2f>(view.corners.begin(), view.corners.end()));
    std::vector<cv::Point2f> inFrame;
    cv::perspectiveTransform(std::vector<cv::Point2f>{{30, 30}, {465, 30}}, inFrame, toFrame);
    const cv::Vec3b left = view.frame.at<cv::Vec3b>(cvRound(inFrame[0].y), cvRound(inFrame[0].x));
    const cv::Vec3b right = view.frame.at<cv::Vec3b>(cvRound(inFrame[1].y), cvRound(inFrame[1].x));
    // Fails only if the pixel still reads as red, whatever colour the cover has.
    EXPECT_FALSE(left[2] > 150 && left[0] < 90 && left[1] < 90) << "the red marker should be covered";
    EXPECT_GT(right[1], 150);  // the green one is not
}

TEST(Frames, SameSeedSameFrameOtherSeedOtherFrame) {
    const cv::Mat page = MarkedPage();
    const auto make = [&](std::uint64_t seed) {
        // A new generator for each call, so a frame depends on its seed alone and not on frames
        // made earlier.
        pages::Random random(frames::FrameSeed(1, "hard", static_cast<int>(seed)));
        return frames::MakeView(page, frames::DrawViewParams(frames::ViewKind::Hard, random), random);
    };
    const frames::View a = make(3), b = make(3), c = make(4);
    EXPECT_EQ(Png(a.frame), Png(b.frame));
    // Exact equality with no tolerance: the ground truth must repeat to the last bit, like the
    // pixels.
    EXPECT_EQ(a.corners, b.corners);
    EXPECT_NE(Png(a.frame), Png(c.frame));
    // Two generators with one seed start from the same state; sharing one would let the first
    // frame's draws change the second.
    pages::Random first(5), second(5);
    EXPECT_EQ(Png(frames::MakeNegative(first).frame), Png(frames::MakeNegative(second).frame));
}

}  // namespace
