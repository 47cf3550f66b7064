#pragma once
// Made-up book pages and camera views of them, for the recogniser's tests and benchmarks:
// pages of one "book" share a layout (header band, page number, margins, lines of text) and
// differ in their figures and text; a view puts a page on a desk or room background through a
// known homography, with blur, noise, exposure and a covered part as asked.
#include <array>
#include <cstdint>
#include <random>

#include <opencv2/core.hpp>

#include "platform/Image.h"

namespace quillet::test {

// A page picture (BGR), `width` x `height`; `book` picks the shared layout, `page` the content.
cv::Mat MakePage(uint32_t book, uint32_t page, int width = 620, int height = 877);

// A picture that is no page: shapes and texture.
cv::Mat MakeClutter(uint32_t seed, cv::Size size);

struct ViewSettings {
    double maxTiltDegrees = 30;
    double minHeightShare = 0.35, maxHeightShare = 0.8;  // page height / frame height
    double maxRotationDegrees = 25;
    double maxBlurSigma = 1.0;
    double noiseSigma = 4;
    double minExposure = 0.6, maxExposure = 1.3;
    double coveredShare = 0;  // this share of the page is covered by a band of something else
    static ViewSettings Moderate() { return {}; }
    static ViewSettings Hard() { return {45, 0.25, 0.45, 180, 1.8, 8, 0.6, 1.3, 1.0 / 3}; }
};

struct View {
    cv::Mat frame;                         // BGR, the frame size asked for
    cv::Matx33d homography;                // page pixels -> frame pixels
    std::array<cv::Point2d, 4> corners{};  // top-left, top-right, bottom-right, bottom-left
};

// The page seen by a camera as `settings` allow, drawn at random by `random`.
View MakeView(const cv::Mat& page, const ViewSettings& settings, std::mt19937& random, cv::Size frameSize = {640, 480});
// A given homography, on a background of `seed`, with no blur nor noise.
cv::Mat WarpOnto(const cv::Mat& page, const cv::Matx33d& homography, uint32_t seed, cv::Size frameSize = {640, 480});

// BGR picture -> the app's RGBA picture.
platform::Image ToImage(const cv::Mat& bgr);

}  // namespace quillet::test
