#pragma once
// Image: a picture (or a plain colour when it has none). RawImage: a texture with a
// uv sub-rectangle, for pictures made at run time (video frames, camera).
#include <memory>

#include "engine/Graphics.h"

namespace engine {

enum class ImageType { Simple, FilledHorizontal };

class Image : public Graphic {
public:
    std::shared_ptr<Texture> sprite;
    ImageType type = ImageType::Simple;
    float fillAmount = 1.f;      // FilledHorizontal: the share shown, from the left
    bool preserveAspect = false; // fit the picture inside the rectangle
    void Draw(DrawContext& context) override;
    std::string TypeName() const override { return "Image"; }
};

class RawImage : public Graphic {
public:
    std::shared_ptr<Texture> texture;
    RectF uvRect{0.f, 0.f, 1.f, 1.f};
    void Draw(DrawContext& context) override;
    std::string TypeName() const override { return "RawImage"; }
};

// Draws a quad covering `local` (in the rectangle's local frame) with a texture.
void DrawLocalQuad(DrawContext& context, const RectTransform& rect, RectF local, Color tint, uint32_t texture,
                   RectF uv = {0.f, 0.f, 1.f, 1.f});

}  // namespace engine
