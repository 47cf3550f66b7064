/*
 * Draws synthetic pages and photographs of them with known geometry. MakePage paints a page from
 * two generators, one seeded by the book alone and one by book and page. MakeView picks a pose,
 * derives the corners and the page-to-frame homography from it, has WarpOnto lay the page over a
 * background, and then applies blur, exposure and noise in that order. Shapes, words and poses
 * come from std::mt19937, where each draw shifts the ones after it; cv::randu and cv::randn use
 * OpenCV's own default generator, so texture and noise do not follow from the seeds passed in.
 */
#include "tests/tracking/SyntheticViews.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace quillet::test {

namespace {

std::string Word(std::mt19937& random) {
    static const char* letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::uniform_int_distribution<int> length(2, 8), letter(0, 51);
    std::string word;
    for (int i = length(random); i > 0; --i) word.push_back(letters[letter(random)]);
    return word;
}

cv::Scalar RandomColour(std::mt19937& random, int low = 0, int high = 255) {
    std::uniform_int_distribution<int> c(low, high);
    return {double(c(random)), double(c(random)), double(c(random))};
}

// Something like a photograph: smooth colour blobs over texture.
void DrawPhoto(cv::Mat& page, cv::Rect box, std::mt19937& random) {
    cv::Mat photo(box.size(), CV_8UC3);
    // Random pixels at a twelfth of the size, enlarged with cubic interpolation, turn into soft
    // blobs: a box 292 wide starts from 24 columns. The floor of 2 keeps a tiny box from asking
    // for an empty picture.
    cv::Mat small(std::max(2, box.height / 12), std::max(2, box.width / 12), CV_8UC3);
    cv::randu(small, cv::Scalar::all(0), cv::Scalar::all(255));
    cv::resize(small, photo, box.size(), 0, 0, cv::INTER_CUBIC);
    // The inner max keeps the upper radius above the lower one of 4, as the distribution needs
    // when the box is narrow.
    std::uniform_int_distribution<int> x(0, box.width - 1), y(0, box.height - 1), r(4, std::max(5, box.width / 5));
    for (int i = 0; i < 25; ++i)
        cv::circle(photo, {x(random), y(random)}, r(random), RandomColour(random), cv::FILLED, cv::LINE_AA);
    cv::Mat grain(box.size(), CV_8UC3);
    // The matrix is unsigned, so negative samples are clipped to 0 and this grain only brightens.
    cv::randn(grain, cv::Scalar::all(0), cv::Scalar::all(18));
    photo += grain;
    cv::GaussianBlur(photo, photo, {3, 3}, 0.8);
    // The box must lie wholly inside the page, or taking this sub-rectangle throws.
    photo.copyTo(page(box));
    cv::rectangle(page, box, cv::Scalar::all(40), 2);
}

void DrawDiagram(cv::Mat& page, cv::Rect box, std::mt19937& random) {
    // Only the line ends and circle centres are held inside the box; circles, with radii from 6 to
    // 18, and labels may reach past its edge.
    std::uniform_int_distribution<int> x(box.x, box.x + box.width - 1), y(box.y, box.y + box.height - 1);
    for (int i = 0; i < 7; ++i) {
        const cv::Point a(x(random), y(random)), b(x(random), y(random));
        cv::line(page, a, b, RandomColour(random, 0, 160), 2, cv::LINE_AA);
        cv::circle(page, a, 6 + i * 2, RandomColour(random, 0, 200), 2, cv::LINE_AA);
        cv::putText(page, Word(random), b, cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar::all(20), 1, cv::LINE_AA);
    }
    cv::rectangle(page, box, cv::Scalar::all(90), 1);
}

void DrawText(cv::Mat& page, cv::Rect box, std::mt19937& random) {
    // `line` is a text baseline, so the first one sits 14 below the top to leave room for the
    // letters. A box 120 high gets six lines, at offsets 14 to 104.
    for (int line = box.y + 14; line < box.y + box.height; line += 18) {
        int at = box.x;
        while (true) {
            const std::string word = Word(random);
            int base = 0;
            const cv::Size size = cv::getTextSize(word, cv::FONT_HERSHEY_SIMPLEX, 0.42, 1, &base);
            // The first word that would cross the right edge ends the line and is dropped, not
            // carried over. This is the loop's only exit, and it is reached because `at` grows
            // with every word drawn.
            if (at + size.width > box.x + box.width) break;
            cv::putText(page, word, {at, line}, cv::FONT_HERSHEY_SIMPLEX, 0.42, cv::Scalar::all(25), 1, cv::LINE_AA);
            at += size.width + 7;
        }
    }
}

}  // namespace

cv::Mat MakePage(uint32_t book, uint32_t page, int width, int height) {
    cv::Mat out(height, width, CV_8UC3, cv::Scalar(246, 248, 250));
    // The book's layout: the same for every page of it.
    std::mt19937 layout(book * 7919u + 17u);
    const cv::Scalar band = RandomColour(layout, 60, 200);
    const int margin = width / 14;
    cv::rectangle(out, {0, 0, width, height / 11}, band, cv::FILLED);
    cv::putText(out, "Unit " + std::to_string(book % 9 + 1) + "  " + Word(layout) + " " + Word(layout),
                {margin, height / 15}, cv::FONT_HERSHEY_DUPLEX, 0.9, cv::Scalar::all(255), 2, cv::LINE_AA);
    cv::line(out, {margin, height - height / 16}, {width - margin, height - height / 16}, band, 2);
    // The page's own content.
    std::mt19937 random(book * 104729u + page * 31337u + 1u);
    cv::putText(out, std::to_string(page + 1), {width / 2 - 10, height - height / 30}, cv::FONT_HERSHEY_SIMPLEX, 0.7,
                cv::Scalar::all(30), 2, cv::LINE_AA);
    cv::putText(out, Word(random) + " " + Word(random) + " " + Word(random), {margin, height / 11 + 40},
                cv::FONT_HERSHEY_DUPLEX, 0.85, cv::Scalar::all(20), 2, cv::LINE_AA);
    // At the default 620 x 877, content runs from y = 139 to 815 and `inner` is 532.
    const int top = height / 11 + 60, bottom = height - height / 14;
    const int inner = width - 2 * margin;
    int y = top;
    std::uniform_int_distribution<int> kind(0, 2);
    // Stopping 60 short of the bottom means the last block, cut to the space left, is still more
    // than 60 high.
    while (y < bottom - 60) {
        const int h = std::min(bottom - y, 120 + static_cast<int>(random() % 120));
        const int k = kind(random);
        // Photo and text stand side by side: with `inner` 532 the photo is 292 wide and the text
        // starts at 319 and is 212 wide, leaving a gutter of 27.
        if (k == 0) DrawPhoto(out, {margin, y, inner * 11 / 20, h}, random), DrawText(out, {margin + inner * 12 / 20, y, inner * 8 / 20, h}, random);
        else if (k == 1) DrawDiagram(out, {margin, y, inner, h}, random);
        else DrawText(out, {margin, y, inner, h}, random);
        y += h + 16;
    }
    return out;
}

// `size` must be at least 1 by 1, since positions are drawn from 0 to width - 1 and height - 1.
cv::Mat MakeClutter(uint32_t seed, cv::Size size) {
    std::mt19937 random(seed * 2654435761u + 5u);
    cv::Mat out(size, CV_8UC3);
    cv::Mat small(std::max(2, size.height / 40), std::max(2, size.width / 40), CV_8UC3);
    cv::randu(small, cv::Scalar::all(40), cv::Scalar::all(220));
    cv::resize(small, out, size, 0, 0, cv::INTER_CUBIC);
    std::uniform_int_distribution<int> x(0, size.width - 1), y(0, size.height - 1), r(5, std::max(6, size.width / 6));
    for (int i = 0; i < 30; ++i) {
        const int shape = static_cast<int>(random() % 3);
        const cv::Point a(x(random), y(random));
        if (shape == 0) cv::circle(out, a, r(random), RandomColour(random), cv::FILLED, cv::LINE_AA);
        else if (shape == 1) cv::rectangle(out, a, {x(random), y(random)}, RandomColour(random), cv::FILLED);
        else cv::putText(out, Word(random), a, cv::FONT_HERSHEY_SIMPLEX, 0.4 + (random() % 10) / 8.0, RandomColour(random), 2, cv::LINE_AA);
    }
    cv::Mat grain(size, CV_8UC3);
    cv::randn(grain, cv::Scalar::all(0), cv::Scalar::all(10));
    out += grain;
    return out;
}

namespace {
// A desk (wood-like streaks) or a room (clutter), by the seed.
cv::Mat Background(uint32_t seed, cv::Size size) {
    if (seed % 2) return MakeClutter(seed, size);
    std::mt19937 random(seed);
    // One column of random colours, stretched sideways to the full width, gives horizontal
    // streaks.
    cv::Mat streaks(size.height, 1, CV_8UC3);
    cv::randu(streaks, cv::Scalar(60, 90, 120), cv::Scalar(110, 150, 200));
    cv::Mat out;
    cv::resize(streaks, out, size, 0, 0, cv::INTER_LINEAR);
    cv::Mat grain(size, CV_8UC3);
    cv::randn(grain, cv::Scalar::all(0), cv::Scalar::all(12));
    out += grain;
    cv::GaussianBlur(out, out, {0, 0}, 1.5);
    return out;
}
}  // namespace

cv::Mat WarpOnto(const cv::Mat& page, const cv::Matx33d& homography, uint32_t seed, cv::Size frameSize) {
    cv::Mat frame = Background(seed, frameSize);
    // BORDER_TRANSPARENT leaves frame pixels that fall outside the page untouched, which is what
    // keeps the background. The page must be 8-bit BGR like the frame; another type would make
    // OpenCV reallocate the frame and lose it.
    cv::warpPerspective(page, frame, cv::Mat(homography), frameSize, cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    return frame;
}

View MakeView(const cv::Mat& page, const ViewSettings& s, std::mt19937& random, cv::Size frameSize) {
    std::uniform_real_distribution<double> unit(0, 1);
    const auto between = [&](double a, double b) { return a + (b - a) * unit(random); };
    const double pi = 3.14159265358979;
    // The page in 3D, one unit wide, centred; tilted about an axis in its plane, turned about its normal.
    const double tilt = between(0, s.maxTiltDegrees) * pi / 180, axis = between(0, 2 * pi);
    const double turn = between(-s.maxRotationDegrees, s.maxRotationDegrees) * pi / 180;
    const cv::Vec3d rotAxis(std::cos(axis), std::sin(axis), 0);
    cv::Matx33d tiltR, turnR;
    cv::Rodrigues(rotAxis * tilt, tiltR);
    cv::Rodrigues(cv::Vec3d(0, 0, turn), turnR);
    // The turn acts first, within the page's plane, and the tilt then leans the turned page.
    const cv::Matx33d r = tiltR * turnR;
    const double aspect = double(page.rows) / page.cols;
    const std::array<cv::Vec3d, 4> model{cv::Vec3d(-0.5, -aspect / 2, 0), cv::Vec3d(0.5, -aspect / 2, 0),
                                         cv::Vec3d(0.5, aspect / 2, 0), cv::Vec3d(-0.5, aspect / 2, 0)};
    // `f` cancels out in the rescaling below; the strength of the perspective comes from the tilt
    // and the distance of 2.5.
    const double f = frameSize.width;
    std::array<cv::Point2d, 4> projected;
    for (size_t i = 0; i < 4; ++i) {
        const cv::Vec3d p = r * model[i] + cv::Vec3d(0, 0, 2.5);
        projected[i] = {f * p[0] / p[2], f * p[1] / p[2]};
    }
    // Scale to the height share asked for (of the page's vertical extent), then place it
    // inside the frame where it fits.
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    for (const auto& p : projected) minX = std::min(minX, p.x), maxX = std::max(maxX, p.x), minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    const double share = between(s.minHeightShare, s.maxHeightShare);
    double k = share * frameSize.height / (maxY - minY);
    // Width wins over the height share: an untilted page twice as wide as high, at share 0.8 in a
    // 640 x 480 frame, would be 768 x 384 and is cut to about 627 x 314.
    k = std::min(k, 0.98 * frameSize.width / (maxX - minX));
    const double w = (maxX - minX) * k, h = (maxY - minY) * k;
    const double left = between(0, std::max(0.0, frameSize.width - w)), top = between(0, std::max(0.0, frameSize.height - h));
    View view;
    for (size_t i = 0; i < 4; ++i) view.corners[i] = {(projected[i].x - minX) * k + left, (projected[i].y - minY) * k + top};
    // Same corner order as `view.corners`, because the transform pairs points by index. The far
    // corners are the page's outer edges, cols and rows, not the last pixel.
    const std::vector<cv::Point2f> from{{0, 0}, {float(page.cols), 0}, {float(page.cols), float(page.rows)}, {0, float(page.rows)}};
    std::vector<cv::Point2f> to;
    for (const auto& c : view.corners) to.emplace_back(float(c.x), float(c.y));
    view.homography = cv::Matx33d(cv::getPerspectiveTransform(from, to));
    // Cover a band of the page (a hand, another sheet) before the camera's faults.
    cv::Mat shown = page.clone();
    // The band is painted on the clone in page pixels, so the caller's page stays unchanged and
    // the cover warps with the page, while corners and homography still describe the whole page. A
    // share of 1/3 on a 620 x 877 page gives a band 292 high or 206 wide.
    if (s.coveredShare > 0) {
        const int side = static_cast<int>(random() % 4);
        const int bw = static_cast<int>(page.cols * s.coveredShare), bh = static_cast<int>(page.rows * s.coveredShare);
        const cv::Rect band = side == 0 ? cv::Rect(0, 0, page.cols, bh)
                            : side == 1 ? cv::Rect(0, page.rows - bh, page.cols, bh)
                            : side == 2 ? cv::Rect(0, 0, bw, page.rows)
                                        : cv::Rect(page.cols - bw, 0, bw, page.rows);
        MakeClutter(static_cast<uint32_t>(random()), band.size()).copyTo(shown(band));
    }
    view.frame = WarpOnto(shown, view.homography, static_cast<uint32_t>(random()), frameSize);
    const double sigma = between(0.3, s.maxBlurSigma);
    cv::GaussianBlur(view.frame, view.frame, {0, 0}, sigma);
    view.frame.convertTo(view.frame, -1, between(s.minExposure, s.maxExposure), 0);
    // Signed 16-bit lets noise darken as well as brighten. The sum is clamped only on the way back
    // to 8 bits: 3 - 8 becomes 0 and 250 + 12 becomes 255.
    cv::Mat noise(frameSize, CV_16SC3);
    cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(s.noiseSigma));
    cv::Mat with;
    view.frame.convertTo(with, CV_16SC3);
    with += noise;
    with.convertTo(view.frame, CV_8UC3);
    return view;
}

platform::Image ToImage(const cv::Mat& bgr) {
    cv::Mat rgba;
    cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
    platform::Image image;
    image.width = rgba.cols;
    image.height = rgba.rows;
    // cvtColor allocates `rgba` afresh, so its rows are contiguous and one copy of 4 bytes per
    // pixel takes them all. This holds for 8-bit input only.
    image.rgba.assign(rgba.data, rgba.data + rgba.total() * 4);
    return image;
}

}  // namespace quillet::test
