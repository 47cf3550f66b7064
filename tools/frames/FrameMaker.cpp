/*
 * Draws synthetic camera frames: a page picture is put in perspective onto a drawn desk or room,
 * then shadowed, partly covered, lit, blurred and given noise. DrawViewParams picks the numbers of
 * a view, and MakeView carries them out, calling MakeBackdrop for the scene and Project for the
 * page's corners. MakeNegative runs the same steps with a different picture, or stops at the
 * backdrop. The steps take their randomness from one pages::Random passed by reference, so adding,
 * dropping or moving a draw changes what later steps get.
 */
#include "FrameMaker.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace frames {

using cv::Point;
using cv::Point2f;
using cv::Rect;
using cv::Scalar;

const char* ToString(ViewKind kind) { return kind == ViewKind::Moderate ? "moderate" : "hard"; }
const char* ToString(Backdrop backdrop) { return backdrop == Backdrop::Desk ? "desk" : "room"; }

// Mixes the set name and index into the seed by XOR, then discards the generator's first output
// and returns the second. The multiplier is odd, so different indices stay different modulo 2^64
// while small ones spread over the high bits. A change to any of this changes the seed of existing
// frames.
std::uint64_t FrameSeed(std::uint64_t seed, const std::string& set, int index) {
    pages::Random mix(seed ^ pages::StableHash(set) ^ (static_cast<std::uint64_t>(index) * 0x9e3779b97f4a7c15ull));
    mix.Next();
    return mix.Next();
}

// Angles are in degrees, and heightShare is a share of the frame's height. The draws common to
// both kinds come first. A moderate view doesn't touch motion, covered or coveredSide, so those
// keep the defaults of ViewParams.
ViewParams DrawViewParams(ViewKind kind, pages::Random& random) {
    ViewParams p;
    p.tiltDirection = random.Uniform(0, 360);
    p.backdrop = random.Chance(0.5) ? Backdrop::Desk : Backdrop::Room;
    p.exposure = random.Uniform(0.6, 1.3);
    if (kind == ViewKind::Moderate) {
        p.tilt = random.Uniform(0, 30);
        p.rotation = random.Uniform(-25, 25);
        p.heightShare = random.Uniform(0.35, 0.80);
        p.blur = random.Uniform(0.3, 1.2);
        p.noise = random.Uniform(2, 6);
    } else {
        p.tilt = random.Uniform(0, 45);
        p.rotation = random.Uniform(-180, 180);
        p.heightShare = random.Uniform(0.25, 0.45);
        p.blur = random.Uniform(0.6, 1.6);
        // About one hard view in three gets motion blur. The length is drawn only when the chance
        // succeeds, so the two outcomes leave the generator at different points.
        p.motion = random.Chance(1.0 / 3.0) ? random.Uniform(2, 5) : 0;
        p.noise = random.Uniform(4, 9);
        // This is the share of the page that is hidden, not a probability: each hard view gets a
        // cover, and only its side is random.
        p.covered = 1.0 / 3.0;
        p.coveredSide = random.Int(0, 3);
    }
    return p;
}

namespace {

// Takes 0xRRGGBB and returns the channels in OpenCV's blue, green, red order: 0xf2c12e becomes
// (46, 193, 242).
Scalar Rgb(std::uint32_t rgb) { return Scalar(rgb & 0xff, (rgb >> 8) & 0xff, (rgb >> 16) & 0xff); }
Scalar Mix(const Scalar& a, const Scalar& b, double t) { return a * (1 - t) + b * t; }

cv::Mat Colorize(const cv::Mat& field, const Scalar& low, const Scalar& high) {
    std::vector<cv::Mat> channels(3);
    for (int c = 0; c < 3; ++c) channels[c] = field * (high[c] - low[c]) + low[c];
    cv::Mat merged, out;
    cv::merge(channels, merged);
    merged.convertTo(out, CV_8UC3);
    return out;
}

// Builds the grain from a sine running down the rows, with its phase bent by a smooth random
// field. Since period divides the sine's argument, one full stripe is 2π times as long: 5 to 14
// gives roughly 31 to 88 rows.
cv::Mat Wood(pages::Random& random, cv::Size size, const Scalar& dark, const Scalar& light) {
    cv::Mat warp = pages::SmoothField(random, size, 3, 3);
    cv::Mat stripes(size, CV_32F);
    const double period = random.Uniform(5, 14);
    const double slant = random.Uniform(-0.15, 0.15);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            const double w = warp.at<float>(y, x);
            // With w at 0.5 the sine alone swings between 0.2 and 0.8, and w also lightens or
            // darkens whole areas. The clamp keeps the colours between dark and light.
            stripes.at<float>(y, x) =
                static_cast<float>(std::clamp(0.5 + 0.3 * std::sin((y + slant * x + 60 * w) / period) + 0.4 * (w - 0.5), 0.0, 1.0));
        }
    return Colorize(stripes, dark, light);
}

// Sensor noise: Gaussian, the same in every channel (luminance) or not (colour), drawn by
// OpenCV's generator seeded from ours, so that it is as repeatable as the rest.
void Grain(cv::Mat& image, pages::Random& random, double sigma, bool colour) {
    // Returns before the seed is drawn, so a call without noise does not advance the shared
    // generator.
    if (sigma <= 0) return;
    // Takes a single draw from the shared generator whatever the image size, so later steps do not
    // depend on the number of pixels.
    cv::RNG generator(random.Next());
    cv::Mat noise(image.size(), colour ? CV_32FC3 : CV_32F);
    generator.fill(noise, cv::RNG::NORMAL, 0, sigma);
    // Repeating one plane in all three channels changes brightness without tinting the pixel.
    if (!colour) cv::merge(std::vector<cv::Mat>{noise, noise, noise}, noise);
    cv::Mat wide;
    // The noise has negative values, so the sum is made in float and clipped to 0 to 255 on the
    // way back.
    image.convertTo(wide, CV_32FC3);
    wide += noise;
    wide.convertTo(image, CV_8UC3);
}

// Scatters random objects over the desk in place. Positions may lie at the border and objects may
// overlap: OpenCV clips the drawing, and later objects cover earlier ones.
void DeskThings(cv::Mat& desk, pages::Random& random) {
    const int things = random.Int(2, 5);
    for (int i = 0; i < things; ++i) {
        const Point at(random.Int(0, desk.cols), random.Int(0, desk.rows));
        switch (random.Int(0, 4)) {
            case 0: {  // a pencil
                const double angle = random.Uniform(0, CV_PI);
                const int length = random.Int(120, 260);
                const Point end(at.x + static_cast<int>(length * std::cos(angle)), at.y + static_cast<int>(length * std::sin(angle)));
                // The shadow is drawn first and shifted, so the pencil painted over it leaves only
                // a dark rim on one side.
                cv::line(desk, at + Point(3, 4), end + Point(3, 4), Scalar(30, 30, 30), 12, cv::LINE_AA);
                cv::line(desk, at, end, Rgb(random.Chance(0.5) ? 0xf2c12e : 0x2e86de), 11, cv::LINE_AA);
                // The tip continues 20 pixels past the end at the same angle, and is thinner than
                // the body.
                cv::line(desk, end, end + Point(static_cast<int>(20 * std::cos(angle)), static_cast<int>(20 * std::sin(angle))),
                         Rgb(0xe8c39e), 7, cv::LINE_AA);
                break;
            }
            case 1: {  // a mug seen from above
                const int r = random.Int(30, 55);
                cv::circle(desk, at + Point(5, 7), r + 4, Scalar(25, 25, 25), -1, cv::LINE_AA);
                cv::circle(desk, at, r, Rgb(random.Chance(0.5) ? 0xf5f5f5 : 0xc0392b), -1, cv::LINE_AA);
                cv::circle(desk, at, r - 8, Rgb(0x4a2c1a), -1, cv::LINE_AA);
                cv::ellipse(desk, at + Point(r, 0), cv::Size(18, 10), 0, -90, 90, Rgb(0xdddddd), 6, cv::LINE_AA);
                break;
            }
            case 2: {  // a sticky note
                const int s = random.Int(50, 80);
                cv::RotatedRect note(Point2f(static_cast<float>(at.x), static_cast<float>(at.y)), cv::Size2f(static_cast<float>(s), static_cast<float>(s)),
                                     static_cast<float>(random.Uniform(-30, 30)));
                Point2f p[4];
                note.points(p);
                std::vector<Point> poly(p, p + 4);
                cv::fillConvexPoly(desk, poly, Rgb(random.Chance(0.5) ? 0xfff176 : 0xf8bbd0), cv::LINE_AA);
                // Three ruled lines at 1/4, 2/4 and 3/4 of the way from edge 0-1 to edge 3-2, each
                // shortened by an eighth of the note's width at both ends. On an 80-pixel note
                // they lie 20 pixels apart and are 60 long.
                for (int k = 1; k < 4; ++k)
                    cv::line(desk, (poly[0] * (4 - k) + poly[3] * k) / 4 + (poly[1] - poly[0]) / 8,
                             (poly[1] * (4 - k) + poly[2] * k) / 4 - (poly[1] - poly[0]) / 8, Rgb(0x5d6d7e), 2, cv::LINE_AA);
                break;
            }
            case 3: {  // a blank sheet, partly off the desk
                cv::RotatedRect sheet(Point2f(static_cast<float>(at.x), static_cast<float>(at.y)), cv::Size2f(220, 300),
                                      static_cast<float>(random.Uniform(-40, 40)));
                Point2f p[4];
                sheet.points(p);
                std::vector<Point> poly(p, p + 4);
                cv::fillConvexPoly(desk, poly, Rgb(0xf4f1ea), cv::LINE_AA);
                break;
            }
            default: {  // an eraser
                cv::rectangle(desk, Rect(at.x, at.y, random.Int(40, 70), random.Int(20, 30)), Rgb(0xf0f0f0), -1);
                cv::rectangle(desk, Rect(at.x, at.y, random.Int(15, 30), 25), Rgb(0x1565c0), -1);
                break;
            }
        }
    }
}

void RoomThings(cv::Mat& room, pages::Random& random, int floor) {
    // A bookshelf: rows of spines.
    const int shelfX = random.Int(-100, room.cols - 200);
    // The shelf may start left of the frame or run past its right edge; the drawing calls clip it.
    const int shelfWidth = random.Int(200, 420);
    const int shelfTop = random.Int(10, floor / 3);
    const int rows = random.Int(2, 4);
    // With shelfTop at most floor / 3 and at most four rows, a row gets about floor / 6 pixels or
    // more. Rows must be at least 30 high, or the range for the spine height below turns over. For
    // a floor at 360, the tightest row is 60 high and its spines are 36 to 48.
    const int rowHeight = (floor - shelfTop) / rows;
    cv::rectangle(room, Rect(shelfX - 10, shelfTop - 10, shelfWidth + 20, floor - shelfTop + 10), Rgb(0x6d4c33), -1);
    for (int r = 0; r < rows; ++r) {
        int x = shelfX;
        const int base = shelfTop + (r + 1) * rowHeight - 6;
        while (x < shelfX + shelfWidth - 8) {
            const int w = random.Int(8, 22);
            const int h = random.Int(rowHeight * 6 / 10, rowHeight - 12);
            // Pulling the random colour 35% towards grey keeps the spines from being garish.
            const Scalar c = Mix(Rgb(static_cast<std::uint32_t>(random.Next() & 0xffffff)), Rgb(0x808080), 0.35);
            cv::rectangle(room, Rect(x, base - h, w, h), c, -1);
            cv::line(room, {x + 2, base - h * 3 / 4}, {x + w - 2, base - h * 3 / 4}, c * 0.5, 2);
            x += w + random.Int(0, 3);
        }
        // Each board is drawn after its row, just below the spines' feet.
        cv::rectangle(room, Rect(shelfX - 10, base, shelfWidth + 20, 8), Rgb(0x4e3524), -1);
    }
    // A window or a picture frame.
    const Rect window(random.Int(0, room.cols - 160), random.Int(20, floor / 2), random.Int(120, 200), random.Int(90, 160));
    // The sky is made at the window's full size and then cropped, because a window can overhang
    // the right edge: starting at cols - 160 with a width of 200 leaves 40 columns outside. Taking
    // a sub-matrix beyond the image would throw, whereas the frame and bar drawn below are clipped
    // by OpenCV.
    cv::Mat sky = Colorize(pages::SmoothField(random, window.size(), 2, 2), Rgb(0x8fb8de), Rgb(0xf0f6fc));
    const Rect inside = window & Rect(0, 0, room.cols, room.rows);
    if (inside.area() > 0) sky(Rect(inside.x - window.x, inside.y - window.y, inside.width, inside.height)).copyTo(room(inside));
    cv::rectangle(room, window, Rgb(0xf2f2ee), 7);
    cv::line(room, {window.x + window.width / 2, window.y}, {window.x + window.width / 2, window.y + window.height}, Rgb(0xf2f2ee), 5);
    // A lamp.
    const Point lamp(random.Int(0, room.cols), random.Int(floor / 3, floor));
    cv::line(room, lamp, lamp + Point(0, 120), Rgb(0x333333), 5);
    // Rows grow downwards, so 180 to 360 degrees is the upper half: a dome on top of the pole.
    cv::ellipse(room, lamp, cv::Size(40, 28), 0, 180, 360, Rgb(0xf6e3b4), -1, cv::LINE_AA);
}

// Darkens under the page (it lies on the desk, or is held a little in front of the room).
void CastShadow(cv::Mat& frame, const std::vector<Point2f>& corners, Point2f offset, double strength, double softness) {
    // The mask holds how much light is taken away, so a strength of 0.35 leaves 65% of the
    // brightness deep inside the shadow. The corners must go round a convex outline in order, as
    // fillConvexPoly expects.
    cv::Mat mask = cv::Mat::zeros(frame.size(), CV_32F);
    std::vector<Point> poly;
    for (const Point2f& c : corners) poly.emplace_back(static_cast<int>(c.x + offset.x), static_cast<int>(c.y + offset.y));
    cv::fillConvexPoly(mask, poly, Scalar(strength), cv::LINE_AA);
    // An empty kernel size makes OpenCV derive it from softness, which is the sigma in pixels and
    // must be above zero.
    cv::GaussianBlur(mask, mask, cv::Size(0, 0), softness);
    cv::Mat keep = 1.0 - mask;
    cv::Mat keep3, wide;
    cv::merge(std::vector<cv::Mat>{keep, keep, keep}, keep3);
    frame.convertTo(wide, CV_32FC3);
    wide = wide.mul(keep3);
    wide.convertTo(frame, CV_8UC3);
}

// The four corners of the page in the frame.
std::array<Point2f, 4> Project(const ViewParams& p, double aspect, pages::Random& random) {
    const double f = 550;  // focal length in pixels: about 47 degrees across the frame's height
    const double tilt = p.tilt * CV_PI / 180, direction = p.tiltDirection * CV_PI / 180, turn = p.rotation * CV_PI / 180;
    // Rotation about the axis in the page's plane perpendicular to the tilt's direction.
    const cv::Vec3d axis(-std::sin(direction), std::cos(direction), 0);
    cv::Mat tiltMatrix;
    // Rodrigues reads the vector's direction as the axis and its length as the angle in radians; a
    // zero tilt gives the identity.
    cv::Rodrigues(cv::Mat(axis * tilt), tiltMatrix);
    const cv::Matx33d turnMatrix(std::cos(turn), -std::sin(turn), 0, std::sin(turn), std::cos(turn), 0, 0, 0, 1);
    // The right-hand matrix acts first: the page is tilted, then the tilted page is turned about
    // the viewing axis. Swapping them would change which way the page leans in the frame.
    const cv::Matx33d rotation = turnMatrix * cv::Matx33d(tiltMatrix);
    // Corners go top left, top right, bottom right, bottom left. MakeView lists the page's own
    // corners in the same order, and the two must stay matched. The page is 1 high and aspect
    // wide, centred on the origin.
    const double u[4] = {0, 1, 1, 0}, v[4] = {0, 0, 1, 1};
    cv::Vec3d points[4];
    for (int i = 0; i < 4; ++i) points[i] = rotation * cv::Vec3d((u[i] - 0.5) * aspect, v[i] - 0.5, 0);

    std::array<Point2f, 4> corners{};
    // Overwrites corners with pixel positions relative to the viewing axis. The extent helper
    // below reads those, so it is valid only after a projection.
    const auto projectAt = [&](double distance) {
        for (int i = 0; i < 4; ++i) {
            const double z = points[i][2] + distance;
            corners[i] = Point2f(static_cast<float>(f * points[i][0] / z), static_cast<float>(f * points[i][1] / z));
        }
    };
    const auto extent = [&](int axisIndex) {
        float low = 1e9f, high = -1e9f;
        for (const Point2f& c : corners) {
            const float value = axisIndex == 0 ? c.x : c.y;
            low = std::min(low, value);
            high = std::max(high, value);
        }
        return high - low;
    };
    double distance = 3;
    const double target = p.heightShare * kFrameHeight;
    // Projected size falls roughly as distance grows, so the distance is scaled by actual over
    // wanted height. For an upright, untilted page at distance 3 the height is 550 / 3 = 183; a
    // target of 275 gives distance 2, and 550 / 2 = 275 exactly. Tilted pages need the further
    // rounds.
    for (int step = 0; step < 6; ++step) {
        projectAt(distance);
        distance *= extent(1) / target;
    }
    // The loop changes the distance after its last projection, so the corners have to be brought
    // up to date.
    projectAt(distance);
    // A page that is wider than the frame (turned sideways, large) is moved back until it fits.
    while (extent(0) > kFrameWidth - 8) {
        // Moving back shrinks the height too, so such a page ends up smaller than heightShare
        // asked for.
        distance *= 1.05;
        projectAt(distance);
    }
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
    for (const Point2f& c : corners) {
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    if (p.centred) {
        // Puts the middle of the corners' bounding box at the middle of the frame, without using
        // any random draws.
        const Point2f shift((kFrameWidth - minX - maxX) / 2, (kFrameHeight - minY - maxY) / 2);
        for (Point2f& c : corners) c += shift;
        return corners;
    }
    // Anywhere in the frame, inside a margin of 4 pixels.
    const float dx = static_cast<float>(random.Uniform(4 - minX, std::max(4.0 - minX, static_cast<double>(kFrameWidth - 4 - maxX))));
    const float dy = static_cast<float>(random.Uniform(4 - minY, std::max(4.0 - minY, static_cast<double>(kFrameHeight - 4 - maxY))));
    for (Point2f& c : corners) c += Point2f(dx, dy);
    return corners;
}

// Something lying over a third of the page: a closed notebook or a hand-coloured shape, a band
// across one side that reaches past the page's edge.
void Cover(cv::Mat& frame, const cv::Matx33d& pageToFrame, cv::Size page, int side, double share, pages::Random& random) {
    // The band is laid out in page pixels, so pageToFrame must belong to exactly this page size.
    // Sides are 0 left, 1 top, 2 right and otherwise bottom. On a 600 x 800 page, side 0 with a
    // share of 1/3 spans x from -120 to 200 and y from -120 to 920.
    const double w = page.width, h = page.height;
    std::vector<Point2f> band;
    switch (side) {
        case 0: band = {{static_cast<float>(-0.2 * w), static_cast<float>(-0.15 * h)}, {static_cast<float>(share * w), static_cast<float>(-0.15 * h)},
                        {static_cast<float>(share * w), static_cast<float>(1.15 * h)}, {static_cast<float>(-0.2 * w), static_cast<float>(1.15 * h)}};
            break;
        case 1: band = {{static_cast<float>(-0.15 * w), static_cast<float>(-0.2 * h)}, {static_cast<float>(1.15 * w), static_cast<float>(-0.2 * h)},
                        {static_cast<float>(1.15 * w), static_cast<float>(share * h)}, {static_cast<float>(-0.15 * w), static_cast<float>(share * h)}};
            break;
        case 2: band = {{static_cast<float>((1 - share) * w), static_cast<float>(-0.15 * h)}, {static_cast<float>(1.2 * w), static_cast<float>(-0.15 * h)},
                        {static_cast<float>(1.2 * w), static_cast<float>(1.15 * h)}, {static_cast<float>((1 - share) * w), static_cast<float>(1.15 * h)}};
            break;
        default: band = {{static_cast<float>(-0.15 * w), static_cast<float>((1 - share) * h)}, {static_cast<float>(1.15 * w), static_cast<float>((1 - share) * h)},
                         {static_cast<float>(1.15 * w), static_cast<float>(1.2 * h)}, {static_cast<float>(-0.15 * w), static_cast<float>(1.2 * h)}};
            break;
    }
    std::vector<Point2f> inFrame;
    // Using the page's own homography gives the cover the same perspective as the page.
    cv::perspectiveTransform(band, inFrame, cv::Mat(pageToFrame));
    std::vector<Point> poly;
    for (const Point2f& p : inFrame) poly.emplace_back(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
    // The shadow must come before the cover is pasted, so that only the part sticking out remains
    // visible.
    CastShadow(frame, inFrame, {6, 8}, 0.45, 6);
    const bool hand = random.Chance(0.4);
    const Scalar low = hand ? Rgb(0xb07a5a) : Mix(Rgb(static_cast<std::uint32_t>(random.Next() & 0xffffff)), Rgb(0x303030), 0.5);
    const Scalar high = hand ? Rgb(0xf0c8a8) : Mix(low, Rgb(0xffffff), 0.35);
    cv::Mat texture = Colorize(pages::SmoothField(random, frame.size(), 3, 4), low, high);
    Grain(texture, random, 6, false);
    cv::Mat mask = cv::Mat::zeros(frame.size(), CV_8U);
    cv::fillConvexPoly(mask, poly, Scalar(255), cv::LINE_AA);
    // Every non-zero mask pixel is copied whole, so the mask selects pixels and does not blend
    // them.
    texture.copyTo(frame, mask);
    if (!hand) cv::polylines(frame, std::vector<std::vector<Point>>{poly}, true, low * 0.6, 3, cv::LINE_AA);
}

// Averages each pixel along a short line; length is in pixels and angle in radians.
void MotionBlur(cv::Mat& frame, double length, double angle) {
    // Setting the lowest bit makes the size odd, which gives the kernel a centre pixel: a length
    // of 3.2 rounds up to 4 and becomes 5.
    const int size = std::max(3, static_cast<int>(std::ceil(length)) | 1);
    cv::Mat kernel = cv::Mat::zeros(size, size, CV_32F);
    const Point2f c(size / 2.f, size / 2.f);
    const Point2f d(static_cast<float>(std::cos(angle) * length / 2), static_cast<float>(std::sin(angle) * length / 2));
    cv::line(kernel, c - d, c + d, Scalar(1), 1, cv::LINE_AA);
    // Weights that add up to 1 keep the frame's brightness unchanged.
    kernel /= cv::sum(kernel)[0];
    cv::filter2D(frame, frame, -1, kernel);
}

}  // namespace

// Returns a full-size BGR frame for the page to be pasted on. In both scenes the surface comes
// first, then the objects, then a blur over everything, so the objects' drawn edges soften
// together with their background.
cv::Mat MakeBackdrop(Backdrop backdrop, pages::Random& random) {
    const cv::Size size(kFrameWidth, kFrameHeight);
    cv::Mat frame;
    if (backdrop == Backdrop::Desk) {
        if (random.Chance(0.7)) {
            const Scalar dark = Mix(Rgb(0x5a3a1e), Rgb(0x8a6a4a), random.Uniform(0, 1));
            frame = Wood(random, size, dark, Mix(dark, Rgb(0xf0d6b0), random.Uniform(0.4, 0.8)));
        } else {
            const Scalar base = Mix(Rgb(0x9aa3a8), Rgb(0xe8e6e0), random.Uniform(0, 1));
            frame = Colorize(pages::SmoothField(random, size, 3, 4), base * 0.85, base);
            Grain(frame, random, 4, false);
        }
        DeskThings(frame, random);
        cv::GaussianBlur(frame, frame, cv::Size(0, 0), 0.8);
    } else {
        const int floor = static_cast<int>(kFrameHeight * random.Uniform(0.6, 0.85));
        const Scalar wall = Mix(Rgb(0xd9d2c5), Rgb(static_cast<std::uint32_t>(random.Next() & 0xffffff)), 0.2);
        frame = Colorize(pages::SmoothField(random, size, 2, 3), wall * 0.75, wall);
        const Rect floorBox(0, floor, kFrameWidth, kFrameHeight - floor);
        // The wood is made at exactly the size of floorBox, so copyTo writes into the frame's own
        // pixels.
        Wood(random, floorBox.size(), Rgb(0x4a3020), Rgb(0x9a7050)).copyTo(frame(floorBox));
        RoomThings(frame, random, floor);
        // The room is farther than the page: out of focus.
        cv::GaussianBlur(frame, frame, cv::Size(0, 0), random.Uniform(1.5, 3.0));
    }
    return frame;
}

// Expects a non-empty 8-bit BGR page, the same type as the backdrop. The order follows a real
// exposure: scene, shadow, page, cover, light, blur, and noise last, since a blur after it would
// smooth the grain away. The returned corners are those of the whole page, including any that the
// cover hides.
View MakeView(const cv::Mat& page, const ViewParams& params, pages::Random& random) {
    View view;
    view.params = params;
    view.frame = MakeBackdrop(params.backdrop, random);
    const double aspect = static_cast<double>(page.cols) / page.rows;
    view.corners = Project(params, aspect, random);

    // Shrink the page near the size it has in the frame first, so the warp does not alias.
    float longest = 0;
    for (int i = 0; i < 4; ++i) {
        const Point2f d = view.corners[i] - view.corners[(i + 1) % 4];
        longest = std::max(longest, std::sqrt(d.x * d.x + d.y * d.y));
    }
    cv::Mat source = page;
    // Keeps 1.5 times the longest projected side and never enlarges. A 620 x 877 page whose
    // longest side is 300 pixels in the frame is scaled by 450 / 877 = 0.51, to about 318 x 450.
    const double shrink = std::min(1.0, 1.5 * longest / std::max(page.cols, page.rows));
    if (shrink < 1.0) cv::resize(page, source, cv::Size(), shrink, shrink, cv::INTER_AREA);
    // Read from the resized picture because resize rounds to whole pixels; the homography has to
    // fit the real size.
    const float sx = static_cast<float>(source.cols), sy = static_cast<float>(source.rows);
    const std::vector<Point2f> from{{0, 0}, {sx, 0}, {sx, sy}, {0, sy}};
    const std::vector<Point2f> to(view.corners.begin(), view.corners.end());
    const cv::Matx33d homography = cv::Matx33d(cv::getPerspectiveTransform(from, to));

    CastShadow(view.frame, to, params.backdrop == Backdrop::Desk ? Point2f(3, 5) : Point2f(10, 14), 0.35,
               params.backdrop == Backdrop::Desk ? 4 : 10);
    // BORDER_TRANSPARENT leaves frame pixels outside the page untouched, which keeps the backdrop
    // and the shadow.
    cv::warpPerspective(source, view.frame, cv::Mat(homography), view.frame.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    // Covered before the lighting, so the cover gets the same exposure and fall-off as the page.
    if (params.covered > 0) Cover(view.frame, homography, source.size(), params.coveredSide, params.covered, random);

    // Light: the exposure, and a lamp's fall-off across the frame.
    cv::Mat wide;
    view.frame.convertTo(wide, CV_32FC3);
    const double angle = random.Uniform(0, 2 * CV_PI), slope = random.Uniform(0, 0.25);
    for (int y = 0; y < wide.rows; ++y) {
        auto* row = wide.ptr<cv::Vec3f>(y);
        for (int x = 0; x < wide.cols; ++x) {
            // t is zero at the frame's centre, where only the exposure counts. With angle 0 and
            // slope 0.25, it reaches 0.5 at the right edge and -0.5 at the left, giving factors of
            // about 1.125 and 0.875.
            const double t = ((x - kFrameWidth / 2.0) * std::cos(angle) + (y - kFrameHeight / 2.0) * std::sin(angle)) / kFrameWidth;
            row[x] *= static_cast<float>(params.exposure * (1 + slope * t));
        }
    }
    wide.convertTo(view.frame, CV_8UC3);
    // The check is needed because GaussianBlur rejects an empty kernel size combined with a zero
    // sigma.
    if (params.blur > 0) cv::GaussianBlur(view.frame, view.frame, cv::Size(0, 0), params.blur);
    if (params.motion > 0) MotionBlur(view.frame, params.motion, random.Uniform(0, CV_PI));
    Grain(view.frame, random, params.noise, true);
    return view;
}

// Makes a picture for MakeNegative to show in place of a page: sometimes just a photograph,
// otherwise a mock printed sheet.
cv::Mat OtherPicture(pages::Random& random) {
    const cv::Size size(620, 877);
    if (random.Chance(0.4)) return pages::PhotoLike(random, size);
    // A printed page of some other book or leaflet: a header band, columns of text lines, a
    // photograph and a box.
    cv::Mat page(size, CV_8UC3, Rgb(0xfbfaf6));
    const Scalar ink = Rgb(0x333333);
    const Scalar band = Mix(Rgb(static_cast<std::uint32_t>(random.Next() & 0xffffff)), Rgb(0x808080), 0.3);
    cv::rectangle(page, Rect(0, 0, size.width, random.Int(40, 80)), band, -1);
    const int columns = random.Int(1, 2);
    const int margin = 45, gap = 25;
    // One column is 530 pixels wide; two are 252 each.
    const int columnWidth = (size.width - 2 * margin - (columns - 1) * gap) / columns;
    const int photoColumn = random.Int(0, columns - 1);
    const int photoTop = random.Int(140, 450);
    const int photoHeight = random.Int(160, 300);
    for (int c = 0; c < columns; ++c) {
        const int x0 = margin + c * (columnWidth + gap);
        int y = 120;
        cv::rectangle(page, Rect(x0, y, random.Int(columnWidth / 3, columnWidth), 22), ink, -1);
        y += 50;
        while (y < size.height - 60) {
            // Lines advance by 19 or 34 pixels and the photograph is at least 160 high, so no step
            // can jump over it. It is pasted at photoTop rather than y, and y then moves below it,
            // so it appears once. Its lowest edge, 450 + 300 = 750, stays within the 877 rows.
            if (c == photoColumn && y >= photoTop && y < photoTop + photoHeight) {
                pages::PhotoLike(random, cv::Size(columnWidth, photoHeight)).copyTo(page(Rect(x0, photoTop, columnWidth, photoHeight)));
                y = photoTop + photoHeight + 20;
                continue;
            }
            // A line of words: dark dashes of word length.
            int x = x0;
            // A few lines stop short, like the last line of a paragraph.
            const int end = random.Chance(0.12) ? x0 + random.Int(columnWidth / 4, columnWidth * 3 / 4) : x0 + columnWidth;
            while (x < end - 10) {
                // The min cuts the last word at the line's end; a remainder of 10 pixels or less
                // stays blank.
                const int word = std::min(end - x, random.Int(14, 60));
                cv::rectangle(page, Rect(x, y, word, 9), Mix(ink, Rgb(0xfbfaf6), random.Uniform(0, 0.3)), -1);
                x += word + random.Int(6, 10);
            }
            y += random.Chance(0.08) ? 34 : 19;
        }
    }
    cv::line(page, {margin, size.height - 40}, {size.width - margin, size.height - 40}, band, 2);
    cv::circle(page, {size.width / 2, size.height - 20}, 10, band, -1, cv::LINE_AA);
    return page;
}

// Makes a frame from a moderate view's parameters: about a quarter show the backdrop alone, the
// others a picture from OtherPicture. The caller learns which through bare, which may be null.
View MakeNegative(pages::Random& random, bool* bare) {
    const bool empty = random.Chance(0.25);
    if (bare) *bare = empty;
    ViewParams params = DrawViewParams(ViewKind::Moderate, random);
    if (empty) {
        // Without a page only the backdrop and noise parameters are used. The corners keep View's
        // default, so callers should consult bare before reading them.
        View view;
        view.params = params;
        view.frame = MakeBackdrop(params.backdrop, random);
        Grain(view.frame, random, params.noise, true);
        return view;
    }
    const cv::Mat other = OtherPicture(random);
    return MakeView(other, params, random);
}

} // namespace frames
