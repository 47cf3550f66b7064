#include "platform/tracking/OrbPoints.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/tracking/HelperThread.h"

namespace platform {

// ORB treats each level of its pyramid on its own: the pyramid is made here as ORB makes it (each
// level shrunk from the one before to the picture's size over 1.2 to the level), each level
// searched by an ORB of one level for the share of the points ORB would give it, and the points
// put back at the picture's scale in ORB's order.
void FindOrbPoints(const cv::Mat& gray, int features, int levels, int fastThreshold, std::vector<cv::KeyPoint>* points,
                   cv::Mat* descriptors) {
    points->clear();
    descriptors->release();
    if (gray.empty() || levels < 1 || features < 1) return;
    const float step = 1.2f;
    const auto scaleOf = [&](int level) { return static_cast<float>(std::pow(static_cast<double>(step), static_cast<double>(level))); };
    // ORB's shares: a geometric series over the levels, the coarsest taking what is left.
    std::vector<int> wanted(static_cast<size_t>(levels), 0);
    const float factor = 1.0f / step;
    float share = static_cast<float>(features) * (1 - factor) /
                  (1 - static_cast<float>(std::pow(static_cast<double>(factor), static_cast<double>(levels))));
    int given = 0;
    for (int level = 0; level + 1 < levels; ++level, share *= factor) {
        wanted[static_cast<size_t>(level)] = cvRound(share);
        given += wanted[static_cast<size_t>(level)];
    }
    wanted.back() = std::max(features - given, 0);
    std::vector<cv::Size> sizes(static_cast<size_t>(levels));
    for (int level = 0; level < levels; ++level) {
        const float scale = scaleOf(level);
        sizes[static_cast<size_t>(level)] = cv::Size(cvRound(gray.cols / scale), cvRound(gray.rows / scale));
    }
    std::vector<cv::Mat> pyramid(static_cast<size_t>(levels));
    pyramid[0] = gray;
    const auto shrink = [&] {
        for (int level = 1; level < levels; ++level) {
            const cv::Size size = sizes[static_cast<size_t>(level)];
            if (size.width < 1 || size.height < 1) break;
            cv::resize(pyramid[static_cast<size_t>(level - 1)], pyramid[static_cast<size_t>(level)], size, 0, 0, cv::INTER_LINEAR_EXACT);
        }
    };
    std::vector<std::vector<cv::KeyPoint>> found(static_cast<size_t>(levels));
    std::vector<cv::Mat> described(static_cast<size_t>(levels));
    const auto search = [&](int level) {
        const cv::Mat& image = pyramid[static_cast<size_t>(level)];
        if (image.empty() || wanted[static_cast<size_t>(level)] <= 0) return;
        auto orb = cv::ORB::create(wanted[static_cast<size_t>(level)], step, 1, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, fastThreshold);
        orb->detectAndCompute(image, cv::noArray(), found[static_cast<size_t>(level)], described[static_cast<size_t>(level)]);
        const float scale = scaleOf(level);
        for (cv::KeyPoint& k : found[static_cast<size_t>(level)]) {
            k.octave = level;
            k.size = 31 * scale;
            k.pt *= scale;
        }
    };
    // The levels dealt out so that both threads get about as many pixels: the finest here, the
    // next two there, and so on. The helper first makes the pyramid while the finest level,
    // which needs none, is searched here.
    std::vector<int> here, there;
    double hereArea = 0, thereArea = 0;
    for (int level = 0; level < levels; ++level) {
        const double area = static_cast<double>(sizes[static_cast<size_t>(level)].area());
        if (hereArea <= thereArea) {
            here.push_back(level);
            hereArea += area;
        } else {
            there.push_back(level);
            thereArea += area;
        }
    }
    std::atomic<bool> shrunk{false};
    SplitInTwo(
        [&] {
            try {
                shrink();
            } catch (...) {
                shrunk.store(true, std::memory_order_release);  // the levels not made are skipped
                throw;
            }
            shrunk.store(true, std::memory_order_release);
            for (const int level : there) search(level);
        },
        [&] {
            for (const int level : here) {
                if (level > 0)
                    while (!shrunk.load(std::memory_order_acquire)) std::this_thread::yield();
                search(level);
            }
        });
    std::vector<cv::Mat> rows;
    for (int level = 0; level < levels; ++level) {
        const auto& k = found[static_cast<size_t>(level)];
        const cv::Mat& d = described[static_cast<size_t>(level)];
        if (k.empty() || d.rows != static_cast<int>(k.size())) continue;
        points->insert(points->end(), k.begin(), k.end());
        rows.push_back(d);
    }
    if (!rows.empty()) cv::vconcat(rows, *descriptors);
}

}  // namespace platform
