#pragma once
// The virtual desk's controls on the camera screen, for trying recognition on a computer with
// no webcam: the chosen book page lies on a desk under the camera. Dragging moves the page,
// dragging with the right button tilts it, the wheel brings the camera closer or further,
// Q and E turn the page, R puts everything back, the number keys choose a page (1 is the first,
// 0 the tenth), N and P the next and the previous one, and a picture file dropped on the window
// is put on the desk instead.
// Does nothing while the camera looks at anything else (a webcam, a file).
#include <filesystem>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/ui/Text.h"

namespace quillet {

// The pictures the number keys choose from, in name order: the book's page pictures when the
// content has them (content/pages/ or pages/ beside the content), else the content's images.
std::vector<std::filesystem::path> DeskPagePictures(const std::filesystem::path& contentRoot);

class VirtualDeskControl : public engine::Component {
public:
    static constexpr const char* kClassName = "VirtualDeskControl";
    // Degrees of tilt per screen pixel of a right-button drag, and of turn per key press.
    static constexpr float kTiltPerPixel = 0.25f;
    static constexpr float kTurnPerPress = 7.5f;
    // How much one wheel step brings the camera closer.
    static constexpr float kZoomPerStep = 0.9f;

    engine::Ref<engine::Text> hint;  // shown while the desk is what the camera sees

    std::string TypeName() const override { return kClassName; }

protected:
    void OnFirstFrame() override;
    void OnUpdate() override;

private:
    void Choose(size_t index);
    std::vector<std::filesystem::path> pages_;
    size_t current_ = 0;  // the page of pages_ on the desk (a dropped file leaves it as it was)
};

}  // namespace quillet
