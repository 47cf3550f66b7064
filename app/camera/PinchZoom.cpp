/*
 * Turns the change in distance between exactly two touches into a camera zoom.
 */
#include "app/camera/PinchZoom.h"

#include <algorithm>
#include <cmath>

#include "engine/ar/Tracking.h"

namespace quillet {

namespace {
float Distance(engine::Vec2 a, engine::Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }
}  // namespace

void PinchZoom::OnUpdate() {
    if (engine::Input::touchCount() != 2) return;
    touchZero = engine::Input::GetTouch(0);
    touchOne = engine::Input::GetTouch(1);
    touchZeroPrevPos = touchZero.position - touchZero.deltaPosition;
    touchOnePrevPos = touchOne.position - touchOne.deltaPosition;
    prevTouchDeltaMag = Distance(touchZeroPrevPos, touchOnePrevPos);
    touchDeltaMag = Distance(touchZero.position, touchOne.position);
    deltaMagnitudediff = touchDeltaMag - prevTouchDeltaMag;
    // The fraction is kept between frames, so slow pinches add up: 12 pixels give 0.6, sent as 0,
    // and 12 more give 1.2, sent as 1.
    CurrentCameraZoom += deltaMagnitudediff * CameraZoomSpeed;
    CurrentCameraZoom = std::clamp(CurrentCameraZoom, 0.f, engine::CameraDevice::GetMaxZoomValue());
    engine::CameraDevice::SetZoom(std::trunc(CurrentCameraZoom));
}

}  // namespace quillet
