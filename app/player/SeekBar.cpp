/*
 * Marks a drag on the slider through Video::isInteractable, which keeps Video from moving the bar
 * while it is held and lets Video::Seek act on release.
 */
#include "app/player/SeekBar.h"

#include "app/player/Video.h"
#include "engine/ui/Slider.h"

namespace quillet {

void SeekBar::OnCreated() {
    auto* slider = GetComponent<engine::Slider>();
    if (!slider) return;
    engine::Ref<SeekBar> self(this);
    slider->onPointerDown = [self](engine::PointerEventData&) {
        if (SeekBar* live = self.Get()) live->OnPointerDown();
    };
    slider->onPointerUp = [self](engine::PointerEventData&) {
        if (SeekBar* live = self.Get()) live->OnPointerUp();
    };
}

void SeekBar::OnPointerDown() {
    Video* video = Video::instance();
    if (!video) return;
    // Set before ShowUI so that the call starts no new countdown for hiding the controls.
    video->isInteractable = true;
    video->ShowUI();
    video->PauseVideo();
}

void SeekBar::OnPointerUp() {
    Video* video = Video::instance();
    if (!video) return;
    // Seek acts only while isInteractable is set, so the flag is cleared after it.
    video->Seek();
    video->isInteractable = false;
    video->PlayVideo();
}

}  // namespace quillet
