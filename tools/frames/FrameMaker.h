// Camera frames made from the book's pages, for measuring the recogniser: a page seen by a
// 640x480 camera at a tilt, a distance and a turn, over a desk or a room, with blur, noise and
// a change of exposure, and where the page's corners landed (the ground truth). Every frame is
// fixed by its seed alone.
//
//   moderate views: tilt up to 30 degrees, page 35-80 % of the frame height, turned within
//                   25 degrees, mild blur and noise, exposure 0.6x-1.3x
//   hard views:     tilt up to 45 degrees, page 25-45 % of the frame height, turned any way,
//                   more blur and noise, a third of the page covered by an object
//   negatives:      other pictures (a printed page that is not in the book, a photograph,
//                   a bare desk or room) and pages the recogniser has not registered
#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <string>

#include "PageArt.h"

namespace frames {

inline constexpr int kFrameWidth = 640;
inline constexpr int kFrameHeight = 480;

enum class ViewKind { Moderate, Hard };
enum class Backdrop { Desk, Room };

const char* ToString(ViewKind kind);
const char* ToString(Backdrop backdrop);

// How one view is taken. Angles in degrees.
struct ViewParams {
    double tilt = 0;           // angle between the page's normal and the camera's axis
    double tiltDirection = 0;  // the direction, in the page's plane, it leans away to
    double rotation = 0;       // the page's turn in the picture
    double heightShare = 0.5;  // the page's extent in the frame, of the frame's height
    double blur = 0;           // Gaussian blur, sigma in pixels
    double motion = 0;         // motion blur, length in pixels (0: none)
    double noise = 0;          // sensor noise, sigma in grey levels
    double exposure = 1;       // brightness factor
    double covered = 0;        // share of the page hidden by an object (0 or 1/3)
    int coveredSide = 0;       // which side the object lies over: 0 left, 1 top, 2 right, 3 bottom
    Backdrop backdrop = Backdrop::Desk;
    bool centred = false;      // the page's bounds centred in the frame (else anywhere in it)
};

// A random view of the kind.
ViewParams DrawViewParams(ViewKind kind, pages::Random& random);

struct View {
    cv::Mat frame;                        // kFrameWidth x kFrameHeight, 8-bit BGR
    std::array<cv::Point2f, 4> corners;   // the page's top-left, top-right, bottom-right, bottom-left
    ViewParams params;
};

// A frame of the backdrop alone (8-bit BGR, kFrameWidth x kFrameHeight).
cv::Mat MakeBackdrop(Backdrop backdrop, pages::Random& random);

// The page (8-bit BGR, any size) seen as `params` say, over a fresh backdrop.
View MakeView(const cv::Mat& page, const ViewParams& params, pages::Random& random);

// A picture that is no page of the book: a printed page of another book (text columns and a
// photograph), or a photograph, at page proportions (8-bit BGR).
cv::Mat OtherPicture(pages::Random& random);

// A negative frame: an other picture seen as a moderate view, or (one time in four) the bare
// backdrop. `corners` are those of the other picture (all zero for a bare backdrop).
View MakeNegative(pages::Random& random, bool* bare = nullptr);

// The seed of frame `index` of a set: the same for the same three values everywhere.
std::uint64_t FrameSeed(std::uint64_t seed, const std::string& set, int index);

} // namespace frames
