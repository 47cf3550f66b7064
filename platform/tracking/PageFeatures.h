#pragma once
// The features of one registered page: what the recogniser matches camera frames against.
// Tracker data files hold exactly this (the tracker data tool writes it, the tracker reads it),
// and both the tool and the recogniser make it with ExtractPageFeatures, so a page built into a
// file and a page registered from its picture at run time are the same page.
//
//   platform::PageFeatures page = platform::ExtractPageFeatures(picture, "1_snack1_dolls1");
//   // page.keypoints[i] and the 32 bytes at page.descriptor(i) describe one point of the page
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Image.h"

namespace platform {

// One point of interest on a page, in the page picture's own pixels.
struct PageKeypoint {
    float x = 0, y = 0;
    float size = 0;      // diameter of the patch it was described from, picture pixels
    float angle = 0;     // orientation, degrees
    float response = 0;  // corner strength (higher is stronger)
    int32_t octave = 0;  // pyramid level it was found on
    bool operator==(const PageKeypoint&) const = default;
};

struct PageFeatures {
    static constexpr int kDescriptorBytes = 32;  // 256-bit binary descriptor (ORB)

    std::string name;  // the trackable's name
    int width = 0;     // the page picture's size, pixels
    int height = 0;
    std::vector<PageKeypoint> keypoints;
    std::vector<uint8_t> descriptors;  // kDescriptorBytes per keypoint, in keypoint order

    int count() const { return static_cast<int>(keypoints.size()); }
    const uint8_t* descriptor(int index) const { return descriptors.data() + static_cast<size_t>(index) * kDescriptorBytes; }
    // Sizes agree: a descriptor per keypoint, a picture of some size.
    bool Consistent() const {
        return width > 0 && height > 0 && descriptors.size() == keypoints.size() * kDescriptorBytes;
    }
    bool operator==(const PageFeatures&) const = default;
};

// How a page picture is turned into features. The defaults are what the tracker data files
// of the book are built with; a change here means rebuilding them (the file format has a
// version for that).
struct PageFeatureSettings {
    int workingLongSide = 640;  // the picture is scaled to this long side before extraction
    int maxFeatures = 1000;     // at most this many points per page
    int gridColumns = 6;        // points are picked per cell of this grid, so that the whole
    int gridRows = 8;           // page is covered and not only its densest text
    int pyramidLevels = 8;
    float pyramidScale = 1.2f;
    int fastThreshold = 12;
};

// Extracts the features of a page picture (RGBA). An empty or featureless picture gives a
// page with no keypoints (still named and sized).
PageFeatures ExtractPageFeatures(const Image& picture, const std::string& name, const PageFeatureSettings& settings = {});

}  // namespace platform
