#pragma once
// Tweens of the things screens animate: opacity, colour, position, anchored
// position, scale, rotation (the shortest way), rect anchors and offsets.
// Each returns the tween so that callers can set its ease, delay, loops, time mode
// and completion action:  FadeTo(logo, 1.f, 0.25f)->SetEase(Ease::OutSine);
#include <memory>

#include "engine/Graphics.h"
#include "engine/Object.h"
#include "engine/tween/Ease.h"
#include "engine/tween/Tween.h"

namespace engine {

using TweenPtr = std::shared_ptr<Tween>;

TweenPtr FadeTo(Graphic* graphic, float alpha, float duration);
TweenPtr FadeTo(CanvasGroup* group, float alpha, float duration);
TweenPtr ColorTo(Graphic* graphic, Color color, float duration);
// Moves the pivot to a point of the parent's frame (origin at the parent's pivot), as laid out last.
TweenPtr MoveTo(GameObject* object, Vec2 localPosition, float duration);
TweenPtr AnchorPosTo(RectTransform* rect, Vec2 anchoredPosition, float duration);
TweenPtr ScaleTo(RectTransform* rect, Vec2 scale, float duration);
TweenPtr ScaleTo(RectTransform* rect, float scale, float duration);
// Shortest turns the short way round; Exact goes to the very angle given (360 is a full turn).
enum class RotateMode { Shortest, Exact };
TweenPtr RotateTo(RectTransform* rect, float degrees, float duration, RotateMode mode = RotateMode::Shortest);
TweenPtr AnchorMinTo(RectTransform* rect, Vec2 anchor, float duration);
TweenPtr AnchorMaxTo(RectTransform* rect, Vec2 anchor, float duration);
TweenPtr OffsetMinTo(RectTransform* rect, Vec2 offset, float duration);
TweenPtr OffsetMaxTo(RectTransform* rect, Vec2 offset, float duration);
TweenPtr SizeTo(RectTransform* rect, Vec2 sizeDelta, float duration);
// Stops every tween on the object's rectangle and components.
int KillTweens(GameObject* object, CompleteMode mode = CompleteMode::Stop);
int KillTweens(const void* target, CompleteMode mode = CompleteMode::Stop);

}  // namespace engine
