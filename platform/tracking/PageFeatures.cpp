/*
 * Turns an RGBA page picture into a bounded set of ORB points spread over the page, each with its
 * descriptor. ExtractPageFeatures takes the shrunken grey picture and its scale from GrayPicture,
 * detects on it, thins the points by grid cell and describes those kept. Dividing by the scale
 * then brings positions and sizes back to the picture's own pixels. No state is kept between
 * calls.
 */
#include "platform/tracking/PageFeatures.h"

#include <algorithm>
#include <cmath>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/tracking/GrayPicture.h"

namespace platform {

cv::Mat GrayPicture(const Image& picture, int maxLongSide, double* scale) {
    if (scale) *scale = 1.0;
    // The Mat below wraps these bytes without copying, so a buffer shorter than width x height x 4
    // would be read past its end.
    if (picture.Empty() || picture.rgba.size() < static_cast<size_t>(picture.width) * picture.height * 4) return {};
    const cv::Mat rgba(picture.height, picture.width, CV_8UC4, const_cast<uint8_t*>(picture.rgba.data()));
    const int longSide = std::max(picture.width, picture.height);
    cv::Mat gray;
    if (maxLongSide > 0 && longSide > maxLongSide) {
        // Shrink first (area averaging keeps fine print from aliasing), then convert the small picture.
        const double s = static_cast<double>(maxLongSide) / longSide;
        const cv::Size size(std::max(1, static_cast<int>(std::lround(picture.width * s))),
                            std::max(1, static_cast<int>(std::lround(picture.height * s))));
        cv::Mat small;
        cv::resize(rgba, small, size, 0, 0, cv::INTER_AREA);
        cv::cvtColor(small, gray, cv::COLOR_RGBA2GRAY);
        // Taken from the rounded width, not from s: 1000 x 3000 with a limit of 640 becomes 213 x
        // 640, so the scale is 0.213.
        if (scale) *scale = static_cast<double>(size.width) / picture.width;
    } else {
        cv::cvtColor(rgba, gray, cv::COLOR_RGBA2GRAY);
    }
    return gray;
}

PageFeatures ExtractPageFeatures(const Image& picture, const std::string& name, const PageFeatureSettings& settings) {
    PageFeatures page;
    page.name = name;
    page.width = std::max(0, picture.width);
    page.height = std::max(0, picture.height);
    double scale = 1.0;
    cv::Mat gray = GrayPicture(picture, settings.workingLongSide, &scale);
    if (gray.empty() || gray.cols < 32 || gray.rows < 32) return page;

    // Many candidates first, then the strongest ones of every grid cell, so that a page whose
    // text is dense in one place is still described all over.
    auto orb = cv::ORB::create(settings.maxFeatures * 4, settings.pyramidScale, settings.pyramidLevels, 19, 0, 2,
                               cv::ORB::HARRIS_SCORE, 31, settings.fastThreshold);
    std::vector<cv::KeyPoint> all;
    orb->detect(gray, all);
    const int columns = std::max(1, settings.gridColumns), rows = std::max(1, settings.gridRows);
    std::vector<std::vector<cv::KeyPoint>> cells(static_cast<size_t>(columns * rows));
    for (const cv::KeyPoint& k : all) {
        const int cx = std::clamp(static_cast<int>(k.pt.x * columns / gray.cols), 0, columns - 1);
        const int cy = std::clamp(static_cast<int>(k.pt.y * rows / gray.rows), 0, rows - 1);
        cells[static_cast<size_t>(cy * columns + cx)].push_back(k);
    }
    const auto stronger = [](const cv::KeyPoint& a, const cv::KeyPoint& b) { return a.response > b.response; };
    // With the defaults, 1000 / 48 gives 20 points per cell. Full cells thus hold 960, and the
    // remaining 40 or more places go to the strongest leftovers.
    const size_t perCell = static_cast<size_t>(std::max(1, settings.maxFeatures / (columns * rows)));
    std::vector<cv::KeyPoint> kept, rest;
    for (auto& cell : cells) {
        std::sort(cell.begin(), cell.end(), stronger);
        for (size_t i = 0; i < cell.size(); ++i) (i < perCell ? kept : rest).push_back(cell[i]);
    }
    // Cells with few points leave room: fill it with the strongest of the rest.
    std::sort(rest.begin(), rest.end(), stronger);
    for (const cv::KeyPoint& k : rest) {
        if (kept.size() >= static_cast<size_t>(settings.maxFeatures)) break;
        kept.push_back(k);
    }
    cv::Mat descriptors;
    // compute may drop points it cannot describe and regroups the others by pyramid level,
    // changing kept to match the descriptor rows. Sizes must therefore be read from kept after
    // this call. The recogniser's matching by level relies on that grouping, so don't sort the
    // points again by strength.
    orb->compute(gray, kept, descriptors);
    if (descriptors.empty()) return page;

    page.keypoints.reserve(kept.size());
    page.descriptors.resize(kept.size() * PageFeatures::kDescriptorBytes);
    for (size_t i = 0; i < kept.size(); ++i) {
        const cv::KeyPoint& k = kept[i];
        // Angle needs no conversion, as shrinking both sides alike turns nothing; octave still
        // counts levels of the shrunken picture.
        page.keypoints.push_back({static_cast<float>(k.pt.x / scale), static_cast<float>(k.pt.y / scale),
                                  static_cast<float>(k.size / scale), k.angle, k.response, k.octave});
        std::copy_n(descriptors.ptr<uint8_t>(static_cast<int>(i)), PageFeatures::kDescriptorBytes,
                    page.descriptors.data() + i * PageFeatures::kDescriptorBytes);
    }
    return page;
}

}  // namespace platform
