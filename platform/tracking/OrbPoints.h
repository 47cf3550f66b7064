#pragma once
// The ORB points of a grey picture, found on two threads: what cv::ORB (HARRIS scores, 31-pixel
// patches, pyramid levels 1.2 apart, 2-point tests) finds, the very same points and descriptors in
// the same order, in about two thirds of the time. The finest level is searched on the calling
// thread while the helper thread (SplitInTwo) makes the pyramid; the levels are then shared out
// between the two by their size.
//
//   std::vector<cv::KeyPoint> points;
//   cv::Mat descriptors;
//   platform::FindOrbPoints(gray, 1000, 8, 8, &points, &descriptors);
#include <vector>

#include <opencv2/core.hpp>

namespace platform {

void FindOrbPoints(const cv::Mat& gray, int features, int levels, int fastThreshold, std::vector<cv::KeyPoint>* points,
                   cv::Mat* descriptors);

}  // namespace platform
