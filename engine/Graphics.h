#pragma once
// Drawing: textures, the Graphic base of drawn components, canvases, canvas groups,
// rect masks, and the passes that lay out and draw the tree.
#include <memory>
#include <string>
#include <vector>

#include "engine/Object.h"
#include "platform/Image.h"

namespace platform {
class Renderer;
class TextRasterizer;
}

namespace engine {

class World;

// How a texture's picture reaches the renderer.
enum class TextureUsage {
    Static,     // drawn as is or changed now and then: sprites, labels
    Streaming,  // replaced every frame (video, camera): written in place, never re-made at the same size
};

// A picture that the renderer uploads when it is first drawn or after it changed.
class Texture {
public:
    Texture() = default;
    explicit Texture(TextureUsage usage) : usage_(usage) {}
    explicit Texture(platform::Image image, TextureUsage usage = TextureUsage::Static)
        : image_(std::move(image)), usage_(usage) {}
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    int width() const { return image_.width; }
    int height() const { return image_.height; }
    const platform::Image& image() const { return image_; }
    TextureUsage usage() const { return usage_; }
    // Replaces the picture; the renderer gets it the next time the texture is drawn.
    void SetImage(platform::Image image);
    // Swaps the picture with `image` (which gets the old one's buffer to reuse): a picture
    // replaced every frame costs no allocation.
    void SwapImage(platform::Image& image);
    // The renderer's id, uploading first when needed (0 when nothing can be drawn).
    uint32_t Bind(platform::Renderer& renderer);
private:
    platform::Image image_;
    TextureUsage usage_ = TextureUsage::Static;
    uint32_t id_ = 0;
    platform::Renderer* owner_ = nullptr;
    uint64_t ownerEngine_ = 0;
    bool dirty_ = true;
};

// What a Graphic gets while the tree is drawn.
struct DrawContext {
    platform::Renderer* renderer = nullptr;
    platform::TextRasterizer* text = nullptr;
    float alpha = 1.f;        // product of the canvas groups above
    RectF clip;               // current clip on screen
};

// Base of drawn components (images, labels).
class Graphic : public Component {
public:
    Color color = Color::White();
    // Receives pointer hits (and blocks what is under it).
    bool raycastTarget = true;
    virtual void Draw(DrawContext& context) = 0;
    std::string TypeName() const override { return "Graphic"; }
    // Opacity helpers used by fades.
    float alpha() const { return color.a; }
    void setAlpha(float value) { color.a = value; }
};

// A root of drawing order. Higher sorting orders draw above lower ones.
class Canvas : public Component {
public:
    int sortingOrder = 0;
    std::string TypeName() const override { return "Canvas"; }
};

// Scales its object so that a reference resolution fills the screen, matching width
// and height by a log-average.
class CanvasScaler : public Component {
public:
    Vec2 referenceResolution{750.f, 1334.f};
    float matchWidthOrHeight = 0.5f;  // 0 = width, 1 = height
    float ScaleFactor(Vec2 screenSize) const;
    std::string TypeName() const override { return "CanvasScaler"; }
};

// Opacity and input for a subtree.
class CanvasGroup : public Component {
public:
    float alpha = 1.f;
    bool interactable = true;
    bool blocksRaycasts = true;
    std::string TypeName() const override { return "CanvasGroup"; }
};

// Clips its children to its rectangle (scroll view viewports).
class RectMask : public Component {
public:
    std::string TypeName() const override { return "RectMask"; }
};

// A component that sizes its own rectangle from its content (a label as tall as its
// text). Registered ones are asked after layout; layout runs again when one changed.
class SizeFitter {
public:
    virtual ~SizeFitter() = default;
    // Returns true when the rectangle changed.
    virtual bool FitSize(platform::TextRasterizer* text) = 0;
};
void RegisterSizeFitter(Component* fitter);
// Lays out, lets the registered fitters size themselves, and lays out again if any did.
void LayoutAndFit(World& world, Vec2 screenSize, platform::TextRasterizer* text);

// Lays out every active object against the screen.
void LayoutWorld(World& world, Vec2 screenSize);
// Draws every active graphic, in tree order, canvases by sorting order.
void DrawWorld(World& world, DrawContext& context, Vec2 screenSize);
// Root objects of every scene in drawing order.
std::vector<GameObject*> RootsInDrawOrder(World& world);

// Opacity of an object through the canvas groups above it.
float GroupAlpha(const GameObject* object);
// False when a canvas group above says not interactable.
bool GroupsAllowInteraction(const GameObject* object);
// False when a canvas group above blocks no raycasts.
bool GroupsBlockRaycasts(const GameObject* object);
// Visible: active and every canvas group above with opacity above zero.
bool IsVisible(const GameObject* object);
// The screen canvas scale of an object's topmost scaler (1 when none).
float CanvasScaleOf(const GameObject* object, Vec2 screenSize);

}  // namespace engine
