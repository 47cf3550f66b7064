#pragma once
// A paged horizontal scroller: sits beside a scroll view whose content holds pages side
// by side, snaps it to a whole page after a drag or on request, and reports the page
// reached to whoever listens (a guide's dots and its done button).
//
// Works on the scroll view's normalised horizontal position: 0 is the first page, 1 the
// last, page i sits at i x stepSize.
#include <functional>
#include <vector>

#include "engine/Engine.h"
#include "engine/ui/ScrollRect.h"

namespace engine {
struct PointerEventData;
}

namespace quillet {

class SnapManager : public engine::Component {
public:
    // Page index, and whether it is the last page.
    using PageCallback = std::function<void(int page, bool isLastPage)>;
    // Names one subscription, to take it off again.
    using SubscriptionId = int;

    // --- set with the layout ---
    int screens = 1;                     // number of pages (a layout gives at least 2)
    float snapSpeed = 10.f;              // share of the way covered per second of snap
    float inertiaCutoffMagnitude = 0.f;  // scroll speed above which a drag that ends on its page is a flick
    bool wrapAround = false;             // stepping past either end comes round to the other
    float stepSizeTolerance = 0.99f;     // share of a step a step may overshoot an end by

    // --- built on the first frame ---
    std::vector<float> points;           // normalised position of each page
    float stepSize = 0.f;                // 1 / (screens - 1)
    engine::Ref<engine::ScrollRect> scroll;  // the scroll view on the same object

    // --- state ---
    bool LerpH = false;       // a snap is under way
    float targetH = 0.f;      // normalised position the snap moves to
    bool snapInH = true;      // snapping after a drag is allowed
    bool dragInit = true;     // the next drag event begins a new drag
    int dragStartNearest = 0; // page nearest to where the drag began
    int targetInt = 0;        // page the snap moves to; the current page once reached

    // Index of the value closest to f; the lower index on a tie; 0 for an empty array.
    static int FindNearest(float f, const std::vector<float>& array);

    // One page on / back, with the end rule (wrapAround or stay), then a snap.
    void SnapToNext();
    void SnapToPrevious();
    // True on the last page: screens == targetInt + 1.
    bool IsLastIndex() const { return screens == targetInt + 1; }

    // Replaces every page-change action with this one (an empty one clears them).
    void SetCallback(PageCallback action);
    // Adds a further page-change action; called after the ones before it.
    SubscriptionId Subscribe(PageCallback action);
    void Unsubscribe(SubscriptionId id);
    // Calls the page-change actions with the target page; nothing while there are none.
    void InvokeCallback();

    // The scroll view's drag events, wired to it on the first frame; public for callers
    // that drive the pager without a pointer.
    void OnScrollDrag();
    void OnScrollEndDrag();

    // The scroll view's horizontal position (0 when there is no scroll view).
    float CurrentPosition() const;

    std::string TypeName() const override { return "SnapManager"; }

protected:
    void OnFirstFrame() override;

private:
    // Sets LerpH and starts a snap sequence of its own (earlier ones go on).
    void StartSnap();
    // Moves toward targetH once at once, then once at the end of every frame, until LerpH clears.
    engine::Task SnapRect();
    void SetPosition(float position);

    struct Subscription {
        SubscriptionId id;
        PageCallback action;
    };
    std::vector<Subscription> callbacks_;
    SubscriptionId nextId_ = 1;
};

}  // namespace quillet
