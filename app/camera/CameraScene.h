#pragma once
// The camera scene "2_Camera": the camera picture under the controls, the page sets the
// listener registers, the scan line, the buttons, the exit question and the two-choice popup.
#include <array>
#include <filesystem>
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
// A page's features (NAME.qtd, built from its picture) in trackerdata/ of the content folder or
// beside it, as the install layout puts them; empty when there is none.
std::filesystem::path PageTrackerDataPath(const std::filesystem::path& contentRoot, const std::string& trackableName);
// The camera has a picture to look at (a file, a device, the virtual desk): with image
// recognition, its pages are found by the page recogniser from now on. Cloud recognition
// keeps its source.
void UseCameraRecognizer();
// The camera looks at nothing: with image recognition, no recogniser runs and nothing is found
// until the camera is given a picture again (UseCameraRecognizer). Cloud recognition keeps its source.
void StopCameraRecognizer();

// The recognition service's page names for a catalogue: one direct page per video
// ("<grade digit><a|b>_<video id>" by grade and semester), the two-choice pages, then the
// advert pages, the guide icon and the guide QR page.
std::vector<std::string> CloudPages(const VideoClassDatas& catalogue);
// The cloud names shipped with the app (content/CloudNames.txt, one a line, "#" comments);
// empty with *error when the list cannot be read.
std::vector<std::string> ShippedCloudNames(const std::string& contentDir, std::string* error);

void RegisterCameraScene();

struct AppConfig;
// With `recognition` "cloud" and a `cloud_url`, the tracker's pages come from the recognition
// service from now on (logged either way; the key never is).
void ConfigureCloudRecognition(const AppConfig& config);

}  // namespace quillet
