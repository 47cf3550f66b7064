#pragma once
// The recogniser's view of a picture: 8-bit grey, scaled down to a working size.
#include <opencv2/core.hpp>

#include "platform/Image.h"

namespace platform {

// The picture in grey (BT.601 weights), scaled so that its long side is at most `maxLongSide`
// (0: no limit); *scale (optional) gets working pixels per picture pixel. An empty picture
// gives an empty matrix.
cv::Mat GrayPicture(const Image& picture, int maxLongSide, double* scale = nullptr);

}  // namespace platform
