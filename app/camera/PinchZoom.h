#pragma once
// Two-finger zoom of the camera: spreading the fingers by 20 screen pixels raises the zoom
// by one step; the device gets the zoom as a whole number, clamped to its maximum.
#include "engine/Engine.h"

namespace quillet {

class PinchZoom : public engine::Component {
public:
    float CameraZoomSpeed = 0.05f;
    float CurrentCameraZoom = 0.f;   // with its fraction
    engine::Touch touchZero;
    engine::Touch touchOne;
    engine::Vec2 touchZeroPrevPos;
    engine::Vec2 touchOnePrevPos;
    float prevTouchDeltaMag = 0.f;
    float touchDeltaMag = 0.f;
    float deltaMagnitudediff = 0.f;

    std::string TypeName() const override { return "PinchZoom"; }

protected:
    void OnUpdate() override;
};

}  // namespace quillet
