/*
 * Draws pictures and plain colours as textured quads. Both Draw methods scale the tint's alpha by
 * the context's, give up early if nothing would show, bind their texture and end in DrawLocalQuad,
 * which turns the local rectangle into world corners for the renderer. Image may first shrink its
 * rectangle to fit or fill.
 */
#include "engine/ui/Image.h"

#include <algorithm>

#include "platform/render/Renderer.h"

namespace engine {

void DrawLocalQuad(DrawContext& context, const RectTransform& rect, RectF local, Color tint, uint32_t texture, RectF uv) {
    if (!context.renderer || tint.a <= 0.f) return;
    const Matrix2D& world = rect.worldMatrix();
    // The corners run round the outline, not row by row.
    const std::array<Vec2, 4> corners{world.Apply({local.x, local.y}), world.Apply({local.x + local.w, local.y}),
                                      world.Apply({local.x + local.w, local.y + local.h}),
                                      world.Apply({local.x, local.y + local.h})};
    context.renderer->DrawQuad(corners, tint, texture, uv);
}

void Image::Draw(DrawContext& context) {
    Color tint = color;
    tint.a *= context.alpha;
    if (tint.a <= 0.f) return;
    const RectTransform& transform = rect();
    RectF local = transform.localRect();
    // Stays 0 for a plain colour; after a Bind, 0 means failure.
    uint32_t id = 0;
    if (sprite && context.renderer) id = sprite->Bind(*context.renderer);
    if (sprite && id == 0) return;  // a picture that cannot be shown draws nothing, not a white box
    // The size checks keep both divisions below from dividing by zero.
    if (preserveAspect && sprite && sprite->width() > 0 && sprite->height() > 0 && local.w > 0 && local.h > 0) {
        const float pictureAspect = static_cast<float>(sprite->width()) / static_cast<float>(sprite->height());
        const float boxAspect = local.w / local.h;
        // A 200x100 picture in a 100x100 box has aspect 2 against 1, so the height becomes 50;
        // with pivot.y at 0.5, y moves by 25.
        if (pictureAspect > boxAspect) {
            const float height = local.w / pictureAspect;
            local.y += (local.h - height) * transform.pivot.y;
            local.h = height;
        } else {
            const float width = local.h * pictureAspect;
            local.x += (local.w - width) * transform.pivot.x;
            local.w = width;
        }
    }
    RectF uv{0.f, 0.f, 1.f, 1.f};
    if (type == ImageType::FilledHorizontal) {
        const float amount = std::clamp(fillAmount, 0.f, 1.f);
        if (amount <= 0.f) return;
        // Rectangle and uv shrink by the same share, so the picture is cropped, not squeezed: 0.25
        // of a width of 200 draws 50 units.
        local.w *= amount;
        uv.w = amount;
    }
    DrawLocalQuad(context, transform, local, tint, id, uv);
}

void RawImage::Draw(DrawContext& context) {
    Color tint = color;
    tint.a *= context.alpha;
    if (tint.a <= 0.f) return;
    uint32_t id = 0;
    if (texture && context.renderer) id = texture->Bind(*context.renderer);
    if (texture && id == 0) return;
    DrawLocalQuad(context, rect(), rect().localRect(), tint, id, uvRect);
}

}  // namespace engine
