#pragma once
// Input for the frame: touches with their movement since the last frame, the back
// key, text typed through the input method, and the simulated device orientation.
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
    // Builds this frame's touches from the queued events (and ends last frame's ended touches).
    static void BeginFrame();
    static const std::vector<RawPointer>& FramePointerEvents();
};

}  // namespace engine
