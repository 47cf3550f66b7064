// quillet-trackerdata: builds the tracker data file of one page from its picture.
//
//   quillet-trackerdata PAGE_IMAGE NAME OUT_FILE
//
// Extracts the page's features exactly as the recogniser does for a page registered from its
// picture (platform/tracking/PageFeatures.h) and writes them in the tracker data format
// (platform/tracking/TrackerData.h) under the trackable name NAME. Exits 1 with a message
// when the picture cannot be read, the name cannot be stored or the file cannot be written.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/Image.h"
#include "platform/tracking/PageFeatures.h"
#include "platform/tracking/TrackerData.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: quillet-trackerdata PAGE_IMAGE NAME OUT_FILE\n");
        return 2;
    }
    const std::string imagePath = argv[1], name = argv[2], outPath = argv[3];
    std::string reason;
    if (!platform::ValidTrackableName(name, &reason)) {
        std::fprintf(stderr, "quillet-trackerdata: %s: %s\n", name.c_str(), reason.c_str());
        return 1;
    }
    const cv::Mat picture = cv::imread(imagePath, cv::IMREAD_COLOR);
    if (picture.empty()) {
        std::fprintf(stderr, "quillet-trackerdata: cannot read the picture %s\n", imagePath.c_str());
        return 1;
    }
    platform::Image image;
    image.width = picture.cols;
    image.height = picture.rows;
    image.rgba.resize(static_cast<size_t>(picture.cols) * picture.rows * 4);
    cv::Mat rgba(picture.rows, picture.cols, CV_8UC4, image.rgba.data());
    cv::cvtColor(picture, rgba, cv::COLOR_BGR2RGBA);

    const platform::PageFeatures page = platform::ExtractPageFeatures(image, name);
    if (!platform::WriteTrackerDataFile(outPath, page, &reason)) {
        std::fprintf(stderr, "quillet-trackerdata: %s: %s\n", outPath.c_str(), reason.c_str());
        return 1;
    }
    // Shipped data, readable by all as the user's umask allows (the writer makes it private).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(outPath.c_str(), 0666 & ~mask);
    std::printf("%s: %d keypoints on %dx%d\n", outPath.c_str(), page.count(), page.width, page.height);
    return 0;
}
