#include "engine/Graphics.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/EngineState.h"
#include "engine/World.h"
#include "platform/render/Renderer.h"

namespace engine {

// --- Texture --------------------------------------------------------------------

Texture::~Texture() {
    // When the renderer has gone, the texture's id went with it. The engine's serial tells a
    // renderer of a later engine that happens to sit at the same address from the one that made it.
    const EngineState& state = CurrentState();
    if (id_ != 0 && owner_ && owner_ == state.liveRenderer && ownerEngine_ == state.serial) owner_->DestroyTexture(id_);
}

void Texture::SetImage(platform::Image image) {
    image_ = std::move(image);
    dirty_ = true;
}

void Texture::SwapImage(platform::Image& image) {
    std::swap(image_, image);
    dirty_ = true;
}

uint32_t Texture::Bind(platform::Renderer& renderer) {
    if (image_.Empty()) return 0;
    if (owner_ != &renderer || ownerEngine_ != CurrentState().serial) {
        id_ = 0;
        owner_ = &renderer;
        ownerEngine_ = CurrentState().serial;
        dirty_ = true;
    }
    if (!dirty_) return id_;
    if (id_ == 0 && usage_ == TextureUsage::Streaming) {
        id_ = renderer.CreateStreamingTexture(image_.width, image_.height);
        if (id_ != 0) renderer.UpdateTexture(id_, image_);
    } else if (id_ == 0) {
        id_ = renderer.CreateTexture(image_);
    } else {
        renderer.UpdateTexture(id_, image_);
    }
    dirty_ = false;
    return id_;
}

// --- CanvasScaler ---------------------------------------------------------------

float CanvasScaler::ScaleFactor(Vec2 screenSize) const {
    if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || screenSize.x <= 0 || screenSize.y <= 0) return 1.f;
    const float logWidth = std::log2(screenSize.x / referenceResolution.x);
    const float logHeight = std::log2(screenSize.y / referenceResolution.y);
    const float match = std::clamp(matchWidthOrHeight, 0.f, 1.f);
    return std::exp2(logWidth + (logHeight - logWidth) * match);
}

// --- queries --------------------------------------------------------------------

float GroupAlpha(const GameObject* object) {
    float alpha = 1.f;
    for (const GameObject* at = object; at; at = at->parent())
        if (auto* group = at->GetComponent<CanvasGroup>(); group && group->enabled()) alpha *= group->alpha;
    return alpha;
}

bool GroupsAllowInteraction(const GameObject* object) {
    for (const GameObject* at = object; at; at = at->parent())
        if (auto* group = at->GetComponent<CanvasGroup>(); group && group->enabled() && !group->interactable)
            return false;
    return true;
}

bool GroupsBlockRaycasts(const GameObject* object) {
    for (const GameObject* at = object; at; at = at->parent())
        if (auto* group = at->GetComponent<CanvasGroup>(); group && group->enabled() && !group->blocksRaycasts)
            return false;
    return true;
}

bool IsVisible(const GameObject* object) {
    return object && object->activeInHierarchy() && !object->pendingDestroy() && GroupAlpha(object) > 0.f;
}

float CanvasScaleOf(const GameObject* object, Vec2 screenSize) {
    float scale = 1.f;
    for (const GameObject* at = object; at; at = at->parent())
        if (auto* scaler = at->GetComponent<CanvasScaler>(); scaler && scaler->enabled())
            scale = scaler->ScaleFactor(screenSize);
    return scale;
}

// --- layout ---------------------------------------------------------------------

namespace {

void LayoutTree(GameObject* object, Vec2 parentSize, Vec2 parentPivot, const Matrix2D& parentWorld) {
    RectTransform& rect = object->rect();
    rect.Layout(parentSize, parentPivot, parentWorld);
    const Vec2 size = rect.size();
    const Matrix2D& world = rect.worldMatrix();
    for (auto& child : object->children())
        if (child->activeSelf()) LayoutTree(child.get(), size, rect.pivot, world);
}

int SortingOrder(const GameObject* root) {
    auto* canvas = root->GetComponent<Canvas>();
    return canvas ? canvas->sortingOrder : 0;
}

}  // namespace

std::vector<GameObject*> RootsInDrawOrder(World& world) {
    std::vector<GameObject*> roots;
    for (Scene* scene : world.allScenes())
        for (auto& root : scene->rootObjects()) roots.push_back(root.get());
    std::stable_sort(roots.begin(), roots.end(),
                     [](const GameObject* a, const GameObject* b) { return SortingOrder(a) < SortingOrder(b); });
    return roots;
}

void LayoutWorld(World& world, Vec2 screenSize) {
    const Matrix2D identity;
    for (GameObject* root : RootsInDrawOrder(world)) {
        if (!root->activeSelf()) continue;
        if (auto* scaler = root->GetComponent<CanvasScaler>(); scaler && scaler->enabled()) {
            // The scaler owns its rectangle: the whole screen in reference units.
            const float factor = scaler->ScaleFactor(screenSize);
            RectTransform& rect = root->rect();
            rect.anchorMin = rect.anchorMax = {0.f, 0.f};
            rect.pivot = {0.f, 0.f};
            rect.anchoredPosition = {0.f, 0.f};
            rect.sizeDelta = {screenSize.x / factor, screenSize.y / factor};
            rect.rotation = 0.f;
            rect.scale = {factor, factor};
        }
        LayoutTree(root, screenSize, {0.f, 0.f}, identity);
    }
}

namespace {
std::vector<Ref<Component>>& Fitters() { return CurrentState().sizeFitters; }
}  // namespace

void RegisterSizeFitter(Component* fitter) {
    for (auto& known : Fitters())
        if (known.Get() == fitter) return;
    Fitters().emplace_back(fitter);
}

void LayoutAndFit(World& world, Vec2 screenSize, platform::TextRasterizer* text) {
    LayoutWorld(world, screenSize);
    auto& fitters = Fitters();
    if (fitters.empty()) return;
    bool changed = false;
    std::erase_if(fitters, [](const Ref<Component>& ref) { return !ref; });
    for (size_t i = 0; i < fitters.size(); ++i) {
        Component* component = fitters[i].Get();
        if (!component || !component->isActiveAndEnabled()) continue;
        if (auto* fitter = dynamic_cast<SizeFitter*>(component)) changed |= fitter->FitSize(text);
    }
    if (changed) LayoutWorld(world, screenSize);
}

// --- drawing --------------------------------------------------------------------

namespace {

void DrawTree(GameObject* object, DrawContext& context) {
    if (!object->activeInHierarchy() || object->pendingDestroy()) return;
    const float savedAlpha = context.alpha;
    const RectF savedClip = context.clip;
    bool pushedClip = false;
    for (auto& component : object->components()) {
        if (auto* group = dynamic_cast<CanvasGroup*>(component.get()); group && group->enabled()) {
            context.alpha *= group->alpha;
        }
    }
    if (context.alpha <= 0.f) {
        context.alpha = savedAlpha;
        return;
    }
    const RectF bounds = object->rect().WorldBounds();
    for (auto& component : object->components()) {
        if (auto* graphic = dynamic_cast<Graphic*>(component.get())) {
            if (!graphic->isActiveAndEnabled()) continue;
            if (!bounds.Intersects(context.clip)) continue;  // off screen or masked out
            graphic->Draw(context);
        } else if (auto* mask = dynamic_cast<RectMask*>(component.get()); mask && mask->enabled()) {
            context.clip = context.clip.Intersection(bounds);
            if (context.renderer) context.renderer->PushClip(context.clip);
            pushedClip = true;
        }
    }
    if (!pushedClip || (context.clip.w > 0 && context.clip.h > 0)) {
        for (size_t i = 0; i < object->children().size(); ++i) DrawTree(object->children()[i].get(), context);
    }
    if (pushedClip && context.renderer) context.renderer->PopClip();
    context.alpha = savedAlpha;
    context.clip = savedClip;
}

}  // namespace

void DrawWorld(World& world, DrawContext& context, Vec2 screenSize) {
    context.clip = {0.f, 0.f, screenSize.x, screenSize.y};
    context.alpha = 1.f;
    for (GameObject* root : RootsInDrawOrder(world)) DrawTree(root, context);
}

}  // namespace engine
