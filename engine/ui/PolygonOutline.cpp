/*
 * Turns corners stored as shares of a rectangle into screen points and hands them to the renderer
 * as an outline, with opacity and line width adjusted for the current drawing context and scale.
 */
#include "engine/ui/PolygonOutline.h"

#include <cmath>

#include "platform/render/Renderer.h"

namespace engine {

std::vector<Vec2> PolygonOutline::ScreenPoints() const {
    const RectTransform& transform = rect();
    const RectF local = transform.localRect();
    const Matrix2D& world = transform.worldMatrix();
    std::vector<Vec2> screen;
    screen.reserve(points_.size());
    // With local.x = 10 and local.w = 200, a share of 0.5 gives x = 110 before the world matrix
    // applies.
    for (const Vec2& share : points_) screen.push_back(world.Apply({local.x + share.x * local.w, local.y + share.y * local.h}));
    return screen;
}

void PolygonOutline::Draw(DrawContext& context) {
    if (!context.renderer || points_.size() < 3) return;
    Color tint = color;
    tint.a *= context.alpha;
    if (tint.a <= 0.f) return;
    const RectTransform& transform = rect();
    // A rectangle stretched unevenly thickens its line by the mean of its two scales.
    const float scale = std::sqrt(transform.WorldScaleX() * transform.WorldScaleY());
    const std::vector<Vec2> screen = ScreenPoints();
    context.renderer->DrawOutline(screen, thickness * scale, tint);
}

}  // namespace engine
