#pragma once
// Camera views of the book's printed pages for `camera FILE`: the page picture the build drew,
// seen as a phone held over the desk would see it, written beside the run as a picture file.
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <string>

#include "FrameMaker.h"
#include "Scenario.h"

namespace quillet::scenario {

// The printed page of a page target, as the build drew it ("2_g2s1_flame", "icon_quillet").
inline std::filesystem::path PagePicture(const std::string& name) {
    return BinDir().parent_path() / "share" / "quillet" / "pages" / (name + ".png");
}

// A phone held over the page askew, a little blurred, noisy and dark, as a user would hold it.
inline frames::ViewParams HandHeldView() {
    frames::ViewParams params;
    params.tilt = 25;
    params.tiltDirection = 30;
    params.rotation = 12;
    params.heightShare = 0.7;
    params.blur = 0.8;
    params.noise = 3;
    params.exposure = 0.85;
    return params;
}

// Writes a view of `page` to `path`; where the page's corners lie in it is returned with it.
inline frames::View WriteCameraView(const std::string& page, const frames::ViewParams& params,
                                    const std::filesystem::path& path) {
    const cv::Mat picture = cv::imread(PagePicture(page).string(), cv::IMREAD_COLOR);
    EXPECT_FALSE(picture.empty()) << PagePicture(page);
    pages::Random random(20261223);
    frames::View view = frames::MakeView(picture, params, random);
    EXPECT_TRUE(cv::imwrite(path.string(), view.frame)) << path;
    return view;
}

}  // namespace quillet::scenario
