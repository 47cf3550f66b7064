#pragma once
// The camera scene "2_Camera": the camera picture under the controls, the page sets the
// listener registers, the scan line, the buttons, the exit question and the two-choice popup.
#include <array>
#include <string>
#include <vector>

#include "app/catalogue/VideoData.h"

namespace quillet {

// The pages of the scene: for each grade (index 0 to 2) one direct page per catalogue video
// of that grade ("<grade digit>_<video id>") and its two-choice pages; and the pages that are
// registered whatever the grade (advert pages, the guide icon and the guide QR page).
struct CameraPageSets {
    std::array<std::vector<std::string>, 3> grades;
    std::vector<std::string> always;
};
CameraPageSets CameraPages(const VideoClassDatas& catalogue);
// The tracker data file of a page, relative to the packaged content.
std::string TrackerDataFile(const std::string& trackableName);

void RegisterCameraScene();

}  // namespace quillet
