/*
 * Finds page pictures on disk and turns keyboard, pointer and wheel input into what the virtual
 * desk shows. The first frame loads the list and may put its first picture on an empty desk. After
 * that each update handles page choice first, then edits a copy of the desk's view and hands it
 * back once at the end. Without a desk the update stops after hiding the hint.
 */
#include "app/camera/VirtualDesk.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "engine/ar/Tracking.h"

namespace quillet {

std::vector<std::filesystem::path> DeskPagePictures(const std::filesystem::path& contentRoot) {
    const auto picturesIn = [](const std::filesystem::path& folder) {
        std::vector<std::filesystem::path> found;
        std::error_code error;
        // The error_code overloads make a missing or unreadable folder end the loop with no
        // exception, giving an empty list.
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            std::string extension = it->path().extension().string();
            std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
            if (it->is_regular_file(error) && (extension == ".png" || extension == ".jpg" || extension == ".jpeg"))
                found.push_back(it->path());
        }
        // Directory order is unspecified, so sorting keeps each key on the same page. The
        // comparison is textual: page10.png comes before page2.png.
        std::sort(found.begin(), found.end());
        return found;
    };
    // The first folder holding a picture wins; folders are never mixed.
    for (const auto& folder : {contentRoot / "pages", contentRoot.parent_path() / "pages", contentRoot / "images"}) {
        auto found = picturesIn(folder);
        if (!found.empty()) return found;
    }
    return {};
}

void VirtualDeskControl::OnFirstFrame() {
    pages_ = DeskPagePictures(engine::Resources::ContentRoot());
    auto desk = engine::CameraDevice::desk();
    // A desk that already has a page keeps it, and current_ then stays 0.
    if (desk && desk->pageName().empty() && !pages_.empty()) Choose(0);
}

void VirtualDeskControl::Choose(size_t index) {
    // Number keys can ask for more pages than exist; such a request is logged, counting from 1
    // like the keys, and changes nothing.
    if (index >= pages_.size()) {
        engine::Log::Info("camera: no desk page " + std::to_string(index + 1) + " (there are " +
                          std::to_string(pages_.size()) + ")");
        return;
    }
    current_ = index;
    engine::CameraDevice::ShowDesk(pages_[index].string());
}

void VirtualDeskControl::OnUpdate() {
    std::shared_ptr<platform::DeskSource> desk = engine::CameraDevice::desk();
    // Done before the early return, so the hint also disappears once the desk is gone.
    if (hint && hint->gameObject()->activeSelf() != (desk != nullptr)) hint->gameObject()->SetActive(desk != nullptr);
    if (!desk) return;

    for (const std::string& path : engine::Input::droppedFiles()) engine::CameraDevice::ShowDesk(path);
    // Key 1 gives index 0, key 9 index 8 and key 0 index 9.
    for (int digit = 0; digit <= 9; ++digit)
        if (engine::Input::GetKeyDown(std::to_string(digit))) Choose(digit == 0 ? 9 : static_cast<size_t>(digit - 1));
    if (!pages_.empty() && engine::Input::GetKeyDown("n")) Choose((current_ + 1) % pages_.size());
    // Adding the size first keeps the unsigned index from wrapping below zero: with 3 pages, index
    // 0 goes to (0 + 3 - 1) % 3 = 2.
    if (!pages_.empty() && engine::Input::GetKeyDown("p")) Choose((current_ + pages_.size() - 1) % pages_.size());

    platform::DeskView view = desk->view();
    // The reset comes first, so other input in the same frame applies on top of the resting view.
    if (engine::Input::GetKeyDown("r")) view = platform::DeskView::Resting();
    if (engine::Input::GetKeyDown("q")) view.rotation -= kTurnPerPress;
    if (engine::Input::GetKeyDown("e")) view.rotation += kTurnPerPress;
    // One finger or the mouse moves the page under it: a screen pixel is this many page heights
    // (the desk's picture covers the screen's height).
    if (engine::Input::touchCount() == 1) {
        const engine::Touch touch = engine::Input::GetTouch(0);
        if (touch.phase == engine::TouchPhase::Moved && engine::Screen::height() > 0) {
            // Apparent page height shrinks with distance: at twice the distance the same drag
            // moves the page twice as many page heights, which keeps it under the finger.
            const float pageHeightInPixels = platform::DeskSource::kFocal / view.distance *
                                             engine::Screen::height() / platform::DeskSource::kHeight;
            view.x += touch.deltaPosition.x / pageHeightInPixels;
            view.y += touch.deltaPosition.y / pageHeightInPixels;
        }
    }
    const engine::Vec2 tilt = engine::Input::secondaryDragDelta();
    view.tiltY += tilt.x * kTiltPerPixel;
    view.tiltX -= tilt.y * kTiltPerPixel;
    // Steps multiply: two steps give 0.9 x 0.9 = 0.81 of the distance, and two back restore it.
    if (const float steps = engine::Input::mouseScrollDelta(); steps != 0.f) view.distance *= std::pow(kZoomPerStep, steps);
    desk->SetView(view);
}

}  // namespace quillet
