#pragma once
// PolygonOutline: the edges of a polygon drawn as a line of one colour, such as the outline of a
// page found in the camera picture, which a tilted or turned page makes any four-sided shape.
//
//   auto* outline = object->AddComponent<engine::PolygonOutline>();
//   outline->color = engine::ui::Rgb(0x7cf3a0);
//   outline->thickness = 6.f;                                  // in the rectangle's own units
//   outline->SetPoints({{0.1f, 0.f}, {1.f, 0.2f}, {0.9f, 1.f}, {0.f, 0.8f}});  // closed: the last joins the first
#include <vector>

#include "engine/Graphics.h"

namespace engine {

class PolygonOutline : public Graphic {
public:
    // Width of the line in the rectangle's local units (reference pixels under a canvas scaler);
    // on screen it grows and shrinks with the rectangle's scale.
    float thickness = 4.f;

    // An outline is no place to press: it never takes pointer hits.
    PolygonOutline() { raycastTarget = false; }

    // The corners in order, as shares of the rectangle: (0, 0) its top-left, (1, 1) its
    // bottom-right. Points may lie outside it (a page partly out of the picture). Fewer than three
    // draw nothing.
    void SetPoints(std::vector<Vec2> points) { points_ = std::move(points); }
    const std::vector<Vec2>& points() const { return points_; }
    // Where the corners are on screen, in pixels, as the last layout placed the rectangle.
    std::vector<Vec2> ScreenPoints() const;

    void Draw(DrawContext& context) override;
    std::string TypeName() const override { return "PolygonOutline"; }

private:
    std::vector<Vec2> points_;
};

}  // namespace engine
