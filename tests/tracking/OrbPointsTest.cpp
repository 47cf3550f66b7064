/*
 * OpenCV's own ORB serves as the reference for FindOrbPoints: both get the same grey picture and
 * the same settings, and their points and descriptors must agree exactly, index by index. The
 * pictures are synthetic, so the expected points are computed on each run and not stored. A second
 * test covers input that has nothing to find and checks that old contents of the output arguments
 * are cleared.
 */
#include "platform/tracking/OrbPoints.h"

#include <gtest/gtest.h>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "tests/tracking/SyntheticViews.h"

namespace {

cv::Mat Gray(const cv::Mat& bgr) {
    cv::Mat gray;
    cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
    return gray;
}

// The points found on two threads are ORB's own, bit for bit and in ORB's order: any slip in the
// pyramid (a level a pixel off in size), the shares per level or the scaling back shows here,
// where in the search it would only cost a few pages found.
TEST(OrbPoints, AreWhatOrbFindsInTheSameOrder) {
    const cv::Mat page = quillet::test::MakePage(1, 3);
    const cv::Mat view = quillet::test::WarpOnto(page, cv::Matx33d(0.45, -0.1, 200, 0.12, 0.5, 40, 0.0001, 0.0002, 1), 3);
    // The parts cut from the view are cloned, so that no pixel beyond their edge can be read from
    // the surrounding view. With 12 points over 8 levels ORB's shares are 3, 2, 2, 2, 1, 1, 1 and
    // 0, which covers a level with no share.
    const struct {
        const char* what;
        cv::Mat gray;
        int features, levels;
        // Guards against two empty lists agreeing with each other.
        size_t atLeast;  // points ORB finds there
    } cases[] = {
        {"a camera picture, the first look", Gray(view), 1000, 8, 300},
        {"an enlarged square part, the second look", Gray(view)(cv::Rect(100, 60, 240, 240)).clone(), 1000, 6, 100},
        {"placing again: few levels", Gray(view)(cv::Rect(200, 100, 300, 300)).clone(), 1000, 3, 100},
        {"portrait clutter", Gray(quillet::test::MakeClutter(4, {480, 640})), 700, 8, 300},
        {"few points: coarse levels get none", Gray(view), 12, 8, 5},
        {"a picture too small for the coarse levels", Gray(view)(cv::Rect(250, 150, 90, 80)).clone(), 1000, 8, 1},
        {"one level", Gray(view), 500, 1, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The scale step of 1.2, the edge and patch size of 31 and the Harris score are not passed
        // to FindOrbPoints, so a change to them there must be made here too. The last 8 is the
        // FAST threshold, which both calls receive.
        auto orb = cv::ORB::create(c.features, 1.2f, c.levels, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 8);
        std::vector<cv::KeyPoint> expected, points;
        cv::Mat expectedDescriptors, descriptors;
        orb->detectAndCompute(c.gray, cv::noArray(), expected, expectedDescriptors);
        EXPECT_GE(expected.size(), c.atLeast);
        platform::FindOrbPoints(c.gray, c.features, c.levels, 8, &points, &descriptors);
        ASSERT_EQ(points.size(), expected.size());
        ASSERT_EQ(descriptors.rows, expectedDescriptors.rows);
        for (size_t i = 0; i < points.size(); ++i) {
            // Compared without a tolerance: even a different rounding on the way counts as a
            // difference.
            ASSERT_EQ(points[i].pt, expected[i].pt) << "point " << i;
            ASSERT_EQ(points[i].size, expected[i].size) << "point " << i;
            ASSERT_EQ(points[i].angle, expected[i].angle) << "point " << i;
            ASSERT_EQ(points[i].octave, expected[i].octave) << "point " << i;
        }
        if (!descriptors.empty()) {
            EXPECT_EQ(cv::norm(descriptors, expectedDescriptors, cv::NORM_HAMMING), 0);
        }
    }
}

TEST(OrbPoints, NothingIsFoundInAnEmptyOrFlatPictureOrWhenNoneAreAskedFor) {
    // Both outputs start with stale contents, so finding them empty shows that the call cleared
    // them.
    std::vector<cv::KeyPoint> points{cv::KeyPoint(1, 1, 31)};
    cv::Mat descriptors(1, 32, CV_8U);
    platform::FindOrbPoints(cv::Mat(), 1000, 8, 8, &points, &descriptors);
    EXPECT_TRUE(points.empty());
    EXPECT_TRUE(descriptors.empty());
    platform::FindOrbPoints(cv::Mat(480, 640, CV_8U, cv::Scalar(128)), 1000, 8, 8, &points, &descriptors);
    EXPECT_TRUE(points.empty());
    EXPECT_TRUE(descriptors.empty());
    const cv::Mat busy = Gray(quillet::test::MakeClutter(2, {320, 240}));
    // The picture is full of corners, so an empty result can only come from asking for no levels
    // or no points.
    for (const auto& [features, levels] : {std::pair{1000, 0}, std::pair{0, 8}}) {
        points = {cv::KeyPoint(1, 1, 31)};
        platform::FindOrbPoints(busy, features, levels, 8, &points, &descriptors);
        EXPECT_TRUE(points.empty()) << features << " points over " << levels << " levels";
    }
}

}  // namespace
