#pragma once
// The seek bar's pointer handling: a press pauses and shows the controls, a release moves
// playback to where the bar was let go and plays.
#include "engine/Engine.h"

namespace quillet {

class SeekBar : public engine::Component {
public:
    std::string TypeName() const override { return "SeekBar"; }
    void OnPointerDown();
    void OnPointerUp();

protected:
    // Hooks itself to the slider of its object.
    void OnCreated() override;
};

}  // namespace quillet
