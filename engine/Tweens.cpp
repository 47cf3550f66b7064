/*
 * Builds tweens that animate one property of a graphic, canvas group or rectangle, and ends them
 * by target. Each builder hands the current world's TweenManager a getter, a setter, end values in
 * up to four float channels and a target address; the Vec2 ones go through Vec2Tween. The lambdas
 * hold raw pointers, so an animated object must outlive its tween or have it killed first, as
 * World does when it tears objects down. Without a world or a target the builders return null, so
 * chaining a call on the result needs both.
 */
#include "engine/Tweens.h"

#include "engine/World.h"

namespace engine {
namespace {

TweenManager* Manager() {
    World* world = World::Current();
    return world ? &world->tweens() : nullptr;
}

// Packs a Vec2 property into the first two of four channels; the count of 2 goes with them and the
// others stay zero. The target serves as the key that KillTweens looks for later, while reading
// and writing go through get and set.
TweenPtr Vec2Tween(const void* target, std::function<Vec2()> get, std::function<void(Vec2)> set, Vec2 end,
                   float duration) {
    TweenManager* manager = Manager();
    if (!manager) return nullptr;
    return manager->To(
        target, 2, [get] { const Vec2 v = get(); return TweenValues{v.x, v.y, 0.f, 0.f}; },
        [set](const TweenValues& v) { set({v[0], v[1]}); }, TweenValues{end.x, end.y, 0.f, 0.f}, duration);
}

}  // namespace

// Writes alpha alone, so red, green and blue set elsewhere during the fade survive.
TweenPtr FadeTo(Graphic* graphic, float alpha, float duration) {
    TweenManager* manager = Manager();
    if (!manager || !graphic) return nullptr;
    return manager->To(
        graphic, 1, [graphic] { return TweenValues{graphic->color.a, 0.f, 0.f, 0.f}; },
        [graphic](const TweenValues& v) { graphic->color.a = v[0]; }, TweenValues{alpha, 0.f, 0.f, 0.f}, duration);
}

TweenPtr FadeTo(CanvasGroup* group, float alpha, float duration) {
    TweenManager* manager = Manager();
    if (!manager || !group) return nullptr;
    return manager->To(
        group, 1, [group] { return TweenValues{group->alpha, 0.f, 0.f, 0.f}; },
        [group](const TweenValues& v) { group->alpha = v[0]; }, TweenValues{alpha, 0.f, 0.f, 0.f}, duration);
}

// Drives alpha along with the colour, so a FadeTo running on the same graphic would write the same
// channel.
TweenPtr ColorTo(Graphic* graphic, Color color, float duration) {
    TweenManager* manager = Manager();
    if (!manager || !graphic) return nullptr;
    return manager->To(
        graphic, 4,
        [graphic] { return TweenValues{graphic->color.r, graphic->color.g, graphic->color.b, graphic->color.a}; },
        [graphic](const TweenValues& v) { graphic->color = {v[0], v[1], v[2], v[3]}; },
        TweenValues{color.r, color.g, color.b, color.a}, duration);
}

TweenPtr MoveTo(GameObject* object, Vec2 localPosition, float duration) {
    if (!object) return nullptr;
    RectTransform* rect = &object->rect();
    // Where the pivot is now in the parent's frame, from the last layout.
    const Vec2 pivotOnScreen{rect->worldMatrix().tx, rect->worldMatrix().ty};
    const Vec2 current = object->parent() ? object->parent()->rect().worldMatrix().Inverse().Apply(pivotOnScreen)
                                          : pivotOnScreen;
    // Anchored position and parent-frame position may differ by an offset, so only the distance to
    // go is added: moving from x 10 to 30 with an anchored x of 5 ends the tween at 25.
    const Vec2 end = rect->anchoredPosition + (localPosition - current);
    return Vec2Tween(
        rect, [rect] { return rect->anchoredPosition; }, [rect](Vec2 v) { rect->anchoredPosition = v; }, end, duration);
}

TweenPtr AnchorPosTo(RectTransform* rect, Vec2 anchoredPosition, float duration) {
    if (!rect) return nullptr;
    return Vec2Tween(
        rect, [rect] { return rect->anchoredPosition; }, [rect](Vec2 v) { rect->anchoredPosition = v; },
        anchoredPosition, duration);
}

TweenPtr ScaleTo(RectTransform* rect, Vec2 scale, float duration) {
    if (!rect) return nullptr;
    return Vec2Tween(rect, [rect] { return rect->scale; }, [rect](Vec2 v) { rect->scale = v; }, scale, duration);
}

TweenPtr ScaleTo(RectTransform* rect, float scale, float duration) { return ScaleTo(rect, Vec2{scale, scale}, duration); }

TweenPtr RotateTo(RectTransform* rect, float degrees, float duration, RotateMode mode) {
    TweenManager* manager = Manager();
    if (!manager || !rect) return nullptr;
    auto tween = manager->To(
        rect, 1, [rect] { return TweenValues{rect->rotation, 0.f, 0.f, 0.f}; },
        [rect](const TweenValues& v) { rect->rotation = v[0]; }, TweenValues{degrees, 0.f, 0.f, 0.f}, duration);
    // From 350 to 10 degrees, Exact runs back through 340 degrees while Shortest turns 20.
    if (tween && mode == RotateMode::Shortest) tween->SetAngular();
    return tween;
}

TweenPtr AnchorMinTo(RectTransform* rect, Vec2 anchor, float duration) {
    if (!rect) return nullptr;
    return Vec2Tween(rect, [rect] { return rect->anchorMin; }, [rect](Vec2 v) { rect->anchorMin = v; }, anchor, duration);
}

TweenPtr AnchorMaxTo(RectTransform* rect, Vec2 anchor, float duration) {
    if (!rect) return nullptr;
    return Vec2Tween(rect, [rect] { return rect->anchorMax; }, [rect](Vec2 v) { rect->anchorMax = v; }, anchor, duration);
}

TweenPtr OffsetMinTo(RectTransform* rect, Vec2 offset, float duration) {
    if (!rect) return nullptr;
    return Vec2Tween(rect, [rect] { return rect->offsetMin(); }, [rect](Vec2 v) { rect->setOffsetMin(v); }, offset, duration);
}

TweenPtr OffsetMaxTo(RectTransform* rect, Vec2 offset, float duration) {
    if (!rect) return nullptr;
    return Vec2Tween(rect, [rect] { return rect->offsetMax(); }, [rect](Vec2 v) { rect->setOffsetMax(v); }, offset, duration);
}

TweenPtr SizeTo(RectTransform* rect, Vec2 sizeDelta, float duration) {
    if (!rect) return nullptr;
    return Vec2Tween(rect, [rect] { return rect->sizeDelta; }, [rect](Vec2 v) { rect->sizeDelta = v; }, sizeDelta, duration);
}

int KillTweens(const void* target, CompleteMode mode) {
    TweenManager* manager = Manager();
    return manager ? manager->KillTarget(target, mode) : 0;
}

int KillTweens(GameObject* object, CompleteMode mode) {
    if (!object) return 0;
    // The cast picks the const void* overload; without it the call would choose this one again and
    // recurse without end. Rectangle tweens are keyed by the rectangle's address, not the
    // object's, hence the separate call.
    int killed = KillTweens(&object->rect(), mode) + KillTweens(static_cast<const void*>(object), mode);
    // Covers this object's own components; tweens on its children run on.
    for (auto& component : object->components()) killed += KillTweens(static_cast<const void*>(component.get()), mode);
    return killed;
}

}  // namespace engine
