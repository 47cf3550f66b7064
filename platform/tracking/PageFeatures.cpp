#include "platform/tracking/PageFeatures.h"

#include <algorithm>
#include <cmath>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/tracking/GrayPicture.h"

namespace platform {

cv::Mat GrayPicture(const Image& picture, int maxLongSide, double* scale) {
    if (scale) *scale = 1.0;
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
        if (scale) *scale = static_cast<double>(size.width) / picture.width;
    } else {
        cv::cvtColor(rgba, gray, cv::COLOR_RGBA2GRAY);
    }
    return gray;
}

namespace {

// The strongest points of one picture, spread over a grid: the strongest of every cell first,
// then the strongest of the rest while there is room.
std::vector<cv::KeyPoint> SpreadOut(std::vector<cv::KeyPoint> all, cv::Size size, int columns, int rows, int wanted) {
    columns = std::max(1, columns);
    rows = std::max(1, rows);
    std::vector<std::vector<cv::KeyPoint>> cells(static_cast<size_t>(columns * rows));
    for (const cv::KeyPoint& k : all) {
        const int cx = std::clamp(static_cast<int>(k.pt.x * columns / size.width), 0, columns - 1);
        const int cy = std::clamp(static_cast<int>(k.pt.y * rows / size.height), 0, rows - 1);
        cells[static_cast<size_t>(cy * columns + cx)].push_back(k);
    }
    const auto stronger = [](const cv::KeyPoint& a, const cv::KeyPoint& b) { return a.response > b.response; };
    const size_t perCell = static_cast<size_t>(std::max(1, wanted / (columns * rows)));
    std::vector<cv::KeyPoint> kept, rest;
    for (auto& cell : cells) {
        std::sort(cell.begin(), cell.end(), stronger);
        for (size_t i = 0; i < cell.size(); ++i) (i < perCell ? kept : rest).push_back(cell[i]);
    }
    std::sort(rest.begin(), rest.end(), stronger);
    for (const cv::KeyPoint& k : rest) {
        if (kept.size() >= static_cast<size_t>(wanted)) break;
        kept.push_back(k);
    }
    return kept;
}

}  // namespace

PageFeatures ExtractPageFeatures(const Image& picture, const std::string& name, const PageFeatureSettings& settings) {
    PageFeatures page;
    page.name = name;
    page.width = std::max(0, picture.width);
    page.height = std::max(0, picture.height);
    double scale = 1.0;
    cv::Mat gray = GrayPicture(picture, settings.workingLongSide, &scale);
    if (gray.empty() || gray.cols < 32 || gray.rows < 32) return page;

    // A camera sees the page at any size from its largest down to a few times smaller: every
    // size step gets the same share of the points (a plain ORB pyramid gives the small sizes few).
    const int levels = std::max(1, settings.pyramidLevels);
    const int perLevel = std::max(1, settings.maxFeatures / levels);
    auto orb = cv::ORB::create(perLevel * 4, settings.pyramidScale, 1, 19, 0, 2, cv::ORB::HARRIS_SCORE, 31, settings.fastThreshold);
    cv::Mat level = gray;
    for (int l = 0; l < levels; ++l) {
        if (l > 0) {
            const double s = std::pow(settings.pyramidScale, -l);
            const cv::Size size(static_cast<int>(std::lround(gray.cols * s)), static_cast<int>(std::lround(gray.rows * s)));
            if (size.width < 48 || size.height < 48) break;
            cv::resize(gray, level, size, 0, 0, cv::INTER_AREA);
        }
        std::vector<cv::KeyPoint> found;
        orb->detect(level, found);
        // Fewer cells on the small levels, so that a cell still holds a few points.
        const int columns = std::max(1, settings.gridColumns * level.cols / gray.cols);
        const int rows = std::max(1, settings.gridRows * level.rows / gray.rows);
        std::vector<cv::KeyPoint> kept = SpreadOut(std::move(found), level.size(), columns, rows, perLevel);
        cv::Mat descriptors;
        orb->compute(level, kept, descriptors);
        if (descriptors.empty()) continue;
        // Level pixels -> picture pixels.
        const double toPicture = static_cast<double>(gray.cols) / level.cols / scale;
        for (size_t i = 0; i < kept.size(); ++i) {
            const cv::KeyPoint& k = kept[i];
            page.keypoints.push_back({static_cast<float>(k.pt.x * toPicture), static_cast<float>(k.pt.y * toPicture),
                                      static_cast<float>(k.size * toPicture), k.angle, k.response, l});
            const uint8_t* row = descriptors.ptr<uint8_t>(static_cast<int>(i));
            page.descriptors.insert(page.descriptors.end(), row, row + PageFeatures::kDescriptorBytes);
        }
    }
    return page;
}

}  // namespace platform
