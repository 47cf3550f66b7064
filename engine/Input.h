#pragma once
// Input for the frame: touches with their movement since the last frame, the back
// key, text typed through the input method, and the simulated device orientation.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace engine {

using platform::Vec2;

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vec2 position;        // screen pixels
    Vec2 deltaPosition;   // movement since the last frame
    TouchPhase phase = TouchPhase::Began;
};

enum class DeviceOrientation { Unknown, Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight, FaceUp, FaceDown };

class Input {
public:
    static int touchCount();
    static Touch GetTouch(int index);
    static const std::vector<Touch>& touches();
    // The back key (Escape, or the phone's back key) went down in this frame.
    static bool GetBackKeyDown();
    // --- the desktop window's extras (a phone has none of these; headless runs see none) ---
    // Wheel steps in this frame, positive away from the user.
    static float mouseScrollDelta();
    // A key went down in this frame: digits by their digit ("1"), letters in lower case ("r").
    static bool GetKeyDown(const std::string& name);
    // Files dropped on the window in this frame.
    static const std::vector<std::string>& droppedFiles();
    // How far the mouse moved with its right button held in this frame, in screen pixels.
    static Vec2 secondaryDragDelta();
    static DeviceOrientation deviceOrientation();
    static void SetDeviceOrientation(DeviceOrientation orientation);

    // --- fed by the engine each frame ---
    struct RawPointer {
        enum class Kind { Down, Move, Up } kind;
        int pointerId;
        Vec2 position;
    };
    static void QueuePointer(RawPointer event);
    static void QueueBackKey();
    struct DesktopInput {
        float scroll = 0.f;
        std::vector<std::string> keys;
        std::vector<std::string> drops;
        Vec2 secondaryDrag;
        bool Has(const std::string& key) const { return std::find(keys.begin(), keys.end(), key) != keys.end(); }
    };
    static void QueueScroll(float steps);
    static void QueueKey(std::string name);
    static void QueueDrop(std::string path);
    static void QueueSecondaryDrag(Vec2 delta);
    // Builds this frame's touches from the queued events (and ends last frame's ended touches).
    static void BeginFrame();
    static const std::vector<RawPointer>& FramePointerEvents();
};

}  // namespace engine
