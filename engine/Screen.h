#pragma once
// Screen size and orientation, with the four auto-rotation permissions. On the
// desktop the device orientation is simulated (see Input::SetDeviceOrientation).
#include <functional>

namespace engine {

enum class ScreenOrientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight, AutoRotation };

class Screen {
public:
    static int width();
    static int height();
    static ScreenOrientation orientation();          // as set (may be AutoRotation)
    static ScreenOrientation currentOrientation();   // the one in effect now
    static void setOrientation(ScreenOrientation orientation);
    // Which orientations AutoRotation may turn to (portrait and both landscapes at first).
    static bool autorotateToPortrait();
    static void setAutorotateToPortrait(bool allowed);
    static bool autorotateToPortraitUpsideDown();
    static void setAutorotateToPortraitUpsideDown(bool allowed);
    static bool autorotateToLandscapeLeft();
    static void setAutorotateToLandscapeLeft(bool allowed);
    static bool autorotateToLandscapeRight();
    static void setAutorotateToLandscapeRight(bool allowed);

    // --- driven by the engine ---
    // The portrait size (short side first); landscape swaps it.
    static void SetNaturalSize(int shortSide, int longSide);
    // Follows the device under AutoRotation; calls the resize hook when the sides change.
    static void Update();
    static void SetResizeHook(std::function<void(int width, int height)> hook);
};

}  // namespace engine
