/*
 * Builds the camera guide popups from plain shapes and texts and runs their paging and closing.
 * RegisterCameraGuidePopups ties each resource name to a builder; the builders share the frame,
 * title, page and button helpers, and the component they attach takes over once the popup is
 * shown. In a paged guide the done button moves the SnapManager on, and the pager reports the page
 * reached to OnPageChanged, which updates the label and the dots. The recognition timer is stopped
 * on the first frame and started again in Close, so closing has to go through Close.
 */
#include "app/camera/PopupCamerGuide.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "app/core/AppHooks.h"
#include "app/core/Data.h"
#include "app/core/PlayManager.h"
#include "app/popups/PopupLayout.h"
#include "engine/ui/Build.h"
#include "engine/ui/ScrollRect.h"

namespace quillet {

namespace {
// The flag stored when a paged guide is finished with the done button on its last page.
constexpr const char* kGuideSeenKey = "StartCameraGuidePopup";
constexpr float kRetrySeconds = 30.f;
}  // namespace

void PopupCamerGuide::OnFirstFrame() {
    PopupBase::OnFirstFrame();
    // Whatever the resource says, no recognition failure is counted while a guide is up.
    AppHooks::Get().StopTimer();
    if (isScrollPopup) {
        // The pager gets a reference that can turn empty, so a page reported after the guide is
        // gone does nothing.
        if (SnapManager* pager = snapManager.Get())
            pager->SetCallback([self = engine::Ref<PopupCamerGuide>(this)](int page, bool isLastPage) {
                if (PopupCamerGuide* live = self.Get()) live->OnPageChanged(page, isLastPage);
            });
    }
}

// Page numbers count from 0 and match positions in the indicator list. The current dot turns black
// and the others white, so the whole row is set again on each call and no earlier page has to be
// remembered.
void PopupCamerGuide::OnPageChanged(int page, bool isLastPage) {
    if (engine::Text* label = closeBtnText.Get()) label->setText(isLastPage ? "확인" : "다음");
    for (std::size_t i = 0; i < indicator.size(); ++i) {
        engine::Image* dot = indicator[i].Get();
        if (!dot) continue;
        dot->color = static_cast<int>(i) == page ? engine::Color{0.f, 0.f, 0.f, 1.f} : engine::Color{1.f, 1.f, 1.f, 1.f};
    }
}

void PopupCamerGuide::SetFirstPopup() { doNotUseBackKey = true; }

// Before the last page a press only moves on. On the last page the seen flag is stored and the
// guide closes. An unpaged guide, or a paged one without a pager, closes at once and stores
// nothing. Calling Close directly does not store the flag either.
void PopupCamerGuide::Click_Done() {
    if (isScrollPopup) {
        if (SnapManager* pager = snapManager.Get()) {
            if (!pager->IsLastIndex()) {
                pager->SnapToNext();
                return;
            }
            Data::SetFlag(kGuideSeenKey, true);
        }
    }
    Close();
}

void PopupCamerGuide::Close() {
    // Closed already this frame (two presses, or a press and the back key): once is enough.
    if (gameObject()->pendingDestroy()) return;
    // The event and the timer come before the base class closes the popup, and after the check
    // above, so that a second call in the same frame neither logs the failure twice nor restarts
    // the timer.
    if (isFailPopup)
        if (PlayManager* manager = PlayManager::Instance()) manager->GAEvent("Cam_fail");
    if (isCheckTimer) AppHooks::Get().CheckTimer(kRetrySeconds);
    PopupBase::Close();
}

// --- resources ------------------------------------------------------------------------

namespace {

using engine::Vec2;
using namespace engine::ui;

// Panel positions count down from the top edge and name the centre of an element. With these sizes
// the page area runs from 140 to 780, the dots are centred at 820, and the done button, centred 80
// above the bottom, runs from 852 to 948. A change to one height has to leave room for the others.
constexpr Vec2 kPanelSize{640, 980};
constexpr float kPageWidth = 580.f;
constexpr float kPageHeight = 640.f;

// A disc, white on transparent with a soft edge, for tinting into the page dots.
std::shared_ptr<engine::Texture> DotTexture() {
    constexpr int kSize = 32;
    platform::Image image;
    image.width = kSize;
    image.height = kSize;
    // All four channels start at 255, and the loop below rewrites alpha alone. The colour stays
    // white, so the tint decides what is seen.
    image.rgba.assign(static_cast<std::size_t>(kSize * kSize * 4), 255);
    const float centre = (kSize - 1) / 2.f;
    const float radius = kSize / 2.f - 1.f;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const float distance = std::hypot(x - centre, y - centre);
            // With a size of 32 the centre is 15.5 and the radius 15. Pixels up to 14.5 away are
            // opaque, those from 15.5 on are clear, and alpha falls evenly between: at a distance
            // of 15 the coverage is 0.5, stored as 128.
            const float coverage = std::clamp(radius + 0.5f - distance, 0.f, 1.f);
            image.rgba[static_cast<std::size_t>((y * kSize + x) * 4 + 3)] = static_cast<uint8_t>(coverage * 255.f + 0.5f);
        }
    return std::make_shared<engine::Texture>(std::move(image));
}

// Holds bare pointers to its texts, so these must outlive the building of the page; the guides
// below pass string literals.
struct GuidePage {
    const char* heading;
    const char* body;
    // What the picture above the text shows.
    enum class Picture { Book, Phone, Play, Icon, Code } picture;
};

// A small drawing of what the page asks the user to do, from plain shapes.
void DrawPicture(engine::GameObject* page, GuidePage::Picture picture) {
    const engine::Color frame = Rgb(0xe2e8f0);
    // The backing spans 30 to 350 from the top of the page, which leaves the space below for the
    // heading and text. Neither it nor the pieces are raycast targets, so a drag that begins on
    // the drawing is left to the scroll view.
    ImageAt(page, "pictureBack", Rgb(0xf4f7fb), {0.5f, 0.f}, {0, 190}, {460, 320})->raycastTarget = false;
    // Positions are relative to the page, not to the backing. Later pieces lie over earlier ones,
    // so the order within each case matters: the phone's screen has to follow its body.
    auto piece = [&](const char* name, engine::Color color, Vec2 position, Vec2 size) {
        ImageAt(page, name, color, {0.5f, 0.f}, position, size)->raycastTarget = false;
    };
    switch (picture) {
    case GuidePage::Picture::Book:
        piece("bookLeft", Rgb(0xffffff), {-85, 190}, {165, 230});
        piece("bookRight", Rgb(0xffffff), {85, 190}, {165, 230});
        piece("bookSpine", frame, {0, 190}, {6, 230});
        piece("bookMark", popup_colors::Primary(), {110, 130}, {70, 70});
        for (int line = 0; line < 4; ++line) piece("bookLine", frame, {-85, 130.f + line * 34.f}, {120, 10});
        break;
    case GuidePage::Picture::Phone:
        piece("bookPage", Rgb(0xffffff), {0, 215}, {300, 200});
        piece("bookMark", popup_colors::Primary(), {80, 180}, {60, 60});
        piece("phone", Rgb(0x2d3748), {-40, 180}, {150, 260});
        piece("phoneScreen", Rgb(0x4a5568), {-40, 180}, {126, 210});
        piece("scanLine", Rgb(0x68d391), {-40, 180}, {126, 4});
        break;
    case GuidePage::Picture::Play:
        piece("screen", Rgb(0x2d3748), {0, 190}, {340, 220});
        piece("playButton", popup_colors::Primary(), {0, 190}, {90, 90});
        piece("playMark", Rgb(0xffffff), {6, 190}, {30, 40});
        piece("progress", Rgb(0x718096), {0, 280}, {300, 8});
        // The filled part starts at the bar's left end: the bar runs from -150 to 150, and 120
        // units centred at -90 cover -150 to -30.
        piece("progressDone", Rgb(0x68d391), {-90, 280}, {120, 8});
        break;
    case GuidePage::Picture::Icon:
        piece("iconTile", popup_colors::Primary(), {0, 190}, {180, 180});
        piece("iconInner", Rgb(0xffffff), {0, 190}, {90, 90});
        piece("iconDot", popup_colors::Primary(), {0, 190}, {40, 40});
        break;
    case GuidePage::Picture::Code: {
        piece("codeTile", Rgb(0xffffff), {0, 190}, {230, 230});
        const engine::Color ink = Rgb(0x1a202c);
        // The three corner squares that make a QR code look like one.
        for (const Vec2 corner : {Vec2{-70, 120}, Vec2{70, 120}, Vec2{-70, 260}}) {
            piece("codeFinder", ink, corner, {60, 60});
            piece("codeFinderGap", Rgb(0xffffff), corner, {40, 40});
            piece("codeFinderDot", ink, corner, {20, 20});
        }
        // Cells in a fixed pattern over the rest of the tile.
        constexpr unsigned kCells = 0x5a3c96e1u;
        // Counts the cells drawn or left blank, not the skipped ones. The grid has 36 places and
        // four are skipped, so each of the 32 bits is used once, the lowest for the top left cell.
        int bit = 0;
        for (int row = 0; row < 6; ++row)
            for (int column = 0; column < 6; ++column) {
                const float x = -50.f + static_cast<float>(column) * 20.f;
                const float y = 170.f + static_cast<float>(row) * 20.f;
                // Leaves out the corner by the lower left finder square. The cell at row 4, column
                // 0, for example, would be centred at (-50, 250), inside the square that spans
                // -100 to -40 across and 230 to 290 down.
                const bool underFinder = (row >= 4 && column <= 1);
                if (underFinder) continue;
                if ((kCells >> (bit++ % 32)) & 1u) piece("codeCell", ink, {x, y}, {18, 18});
            }
        for (int column = 0; column < 3; ++column)
            piece("codeCell", ink, {-10.f + static_cast<float>(column) * 40.f, 120.f}, {18, 18});
        break;
    }
    }
}

// Lays out a page from its own top edge, so the same code serves a page in the scroll view and one
// placed directly on the panel. The texts are not raycast targets, for the same reason as the
// drawing.
void FillPage(engine::GameObject* page, const GuidePage& content) {
    DrawPicture(page, content.picture);
    engine::Text* heading =
        Label(page, "textHeading", content.heading, 34, popup_colors::Ink(), {0.5f, 0.f}, {0, 400}, {540, 56});
    heading->bold = true;
    heading->raycastTarget = false;
    engine::Text* body = PopupMessage(page, "textBody", content.body, {0, 500}, {540, 150}, 27);
    body->raycastTarget = false;
}

// Must run before the done button is made, because the button's handler needs the guide. The guide
// starts out unpaged; BuildPagedGuide switches that on.
PopupCamerGuide* AttachGuide(const PopupFrame& frame) {
    auto* guide = frame.root->AddComponent<PopupCamerGuide>();
    guide->canvasGroup = frame.group;
    guide->popup = frame.panel;
    guide->isCheckTimer = true;  // every guide opens over the camera screen
    return guide;
}

// The rule at 120 closes the title area, just above the page area that begins at 140.
void AddTitle(engine::GameObject* panel, const char* text) {
    Label(panel, "textTitle", text, 38, popup_colors::Ink(), {0.5f, 0.f}, {0, 70}, {560, 60})->bold = true;
    ImageAt(panel, "titleRule", Rgb(0xe2e8f0), {0.5f, 0.f}, {0, 120}, {560, 3});
}

// The done button along the panel's bottom edge; returns its label.
engine::Text* AddDoneButton(engine::GameObject* panel, PopupCamerGuide* guide, const char* caption) {
    engine::Button* done = ButtonAt(panel, "btnDone", caption, popup_colors::Primary(), {0.5f, 1.f}, {0, -80},
                                    {520, 96}, "Click_Done", CallWhileAlive(guide, &PopupCamerGuide::Click_Done));
    // The label is found by the button's name with "Text" added, so renaming the button means
    // changing this string too. The guide keeps the label to change its caption while paging.
    return done->gameObject()->FindChild("btnDoneText")->GetComponent<engine::Text>();
}

// The paged guide: pages side by side in a scroll view, a dot per page, next / done.
engine::GameObject* BuildPagedGuide(engine::GameObject* parent, const std::string& name, const char* title,
                                    const std::vector<GuidePage>& pages) {
    PopupFrame frame = MakePopupFrame(name, parent, kPanelSize);
    engine::GameObject* panel = frame.panel.Get();
    PopupCamerGuide* guide = AttachGuide(frame);
    guide->isScrollPopup = true;
    AddTitle(panel, title);

    // Centred at 140 + 320 = 460 to cover the page area. The mask added below hides the
    // neighbouring pages, which lie outside this rectangle.
    engine::Image* viewport = ImageAt(panel, "scroll", Rgb(0xffffff), {0.5f, 0.f}, {0, 140 + kPageHeight / 2},
                                      {kPageWidth, kPageHeight});
    engine::GameObject* view = viewport->gameObject();
    view->AddComponent<engine::RectMask>();
    auto* scroll = view->AddComponent<engine::ScrollRect>();
    scroll->horizontal = true;
    scroll->vertical = false;
    scroll->movementType = engine::MovementType::Elastic;
    engine::GameObject* content = engine::GameObject::Create("content", view);
    const int count = static_cast<int>(pages.size());
    // The content is fixed to the left edge and takes the viewport's full height. Its width is one
    // page width per page, 1740 for three pages, and with the pivot on the left, position 0 shows
    // the first page.
    content->rect().anchorMin = {0, 0};
    content->rect().anchorMax = {0, 1};
    content->rect().pivot = {0, 0.5f};
    content->rect().sizeDelta = {kPageWidth * static_cast<float>(count), 0};
    content->rect().anchoredPosition = {0, 0};
    scroll->content = content;
    for (int i = 0; i < count; ++i) {
        engine::GameObject* page = engine::GameObject::Create("page" + std::to_string(i + 1), content);
        page->rect().anchorMin = {0, 0};
        page->rect().anchorMax = {0, 1};
        page->rect().pivot = {0, 0.5f};
        page->rect().sizeDelta = {kPageWidth, 0};
        // Pages follow each other without a gap, at 0, 580 and 1160 for three pages, so one page
        // fills the viewport exactly.
        page->rect().anchoredPosition = {kPageWidth * static_cast<float>(i), 0};
        FillPage(page, pages[static_cast<std::size_t>(i)]);
    }

    auto* pager = view->AddComponent<SnapManager>();
    // Has to equal the number of pages laid out above, since the guide relies on the pager to tell
    // when the last one is reached.
    pager->screens = count;
    pager->snapSpeed = 10.f;
    pager->inertiaCutoffMagnitude = 300.f;  // local units per second: a quick flick, not a slow slide
    pager->wrapAround = false;
    guide->snapManager = pager;

    // The dots: a grey ring around each so that the white ones show on the white panel.
    std::shared_ptr<engine::Texture> disc = DotTexture();
    engine::GameObject* dots = engine::GameObject::Create("indicator", panel);
    // Each dot gets a slot 44 wide and sits in its middle: three pages make a strip of 132 with
    // centres at 22, 66 and 110, so the row stays centred under the pages whatever their number.
    dots->rect().Place({0.5f, 0.f}, {0, 140 + kPageHeight + 40}, {static_cast<float>(count) * 44.f, 30});
    for (int i = 0; i < count; ++i) {
        const Vec2 at{22.f + 44.f * static_cast<float>(i), 15};
        // The ring is made before the dot so that it lies beneath it. At 26 against 20 units it
        // shows as a rim 3 wide.
        engine::Image* ring = ImageAt(dots, "ring" + std::to_string(i + 1), Rgb(0xa0aec0), {0, 0}, at, {26, 26});
        ring->sprite = disc;
        ring->raycastTarget = false;
        engine::Image* dot = ImageAt(dots, "dot" + std::to_string(i + 1), Rgb(0xffffff), {0, 0}, at, {20, 20});
        dot->sprite = disc;
        dot->raycastTarget = false;
        // Added in page order, because OnPageChanged matches dots to pages by position.
        guide->indicator.push_back(dot);
    }
    // The label and the dots must be stored in the guide before the call below, which writes to
    // both.
    guide->closeBtnText = AddDoneButton(panel, guide, count > 1 ? "다음" : "확인");
    guide->OnPageChanged(0, count <= 1);  // the first page, before any snap reports one
    return Finish(frame);
}

// A guide of one page and a confirm button.
engine::GameObject* BuildSingleGuide(engine::GameObject* parent, const std::string& name, const char* title,
                                     const GuidePage& content) {
    // A panel 80 shorter than the paged one, as there is no row of dots. The done button is placed
    // from the bottom edge and moves up with it.
    PopupFrame frame = MakePopupFrame(name, parent, {kPanelSize.x, 900});
    engine::GameObject* panel = frame.panel.Get();
    // The guide stays unpaged, so the first press of the done button closes it.
    PopupCamerGuide* guide = AttachGuide(frame);
    AddTitle(panel, title);
    engine::GameObject* page = engine::GameObject::Create("page1", panel);
    page->rect().Place({0.5f, 0.f}, {0, 140 + kPageHeight / 2}, {kPageWidth, kPageHeight});
    FillPage(page, content);
    guide->closeBtnText = AddDoneButton(panel, guide, "확인");
    return Finish(frame);
}

// The same three pages serve each use of this guide. What sets a use apart, such as SetFirstPopup
// or isFailPopup, is not decided here and has to be applied to the component after building.
engine::GameObject* BuildGuideD(engine::GameObject* parent) {
    return BuildPagedGuide(parent, "Popup_CamerGuide_D", "카메라 사용 안내",
                           {
                               {"교과서를 펼쳐 주세요", "AR 표시가 있는 교과서 쪽을\n밝은 곳에 펼쳐 주세요.",
                                GuidePage::Picture::Book},
                               {"카메라로 비춰 주세요", "쪽 전체가 화면 안에 들어오도록\n휴대폰을 교과서 위에 들어 주세요.",
                                GuidePage::Picture::Phone},
                               {"영상을 감상해 보세요",
                                "쪽이 인식되면 실험 영상이 재생됩니다.\n영상이 둘인 쪽은 하나를 골라 보세요.",
                                GuidePage::Picture::Play},
                           });
}

// Opened by CloudTrackerListener::Examine for the page named "icon_quillet".
engine::GameObject* BuildGuideA(engine::GameObject* parent) {
    return BuildSingleGuide(parent, "Popup_CamerGuide_A", "퀼렛 안내",
                            {"퀼렛 아이콘을 찾았어요",
                             "AR 표시가 있는 교과서 쪽을 비추면\n그 쪽의 실험 영상을 볼 수 있어요.",
                             GuidePage::Picture::Icon});
}

// The counterpart for the page named "qr_quillet".
engine::GameObject* BuildGuideB(engine::GameObject* parent) {
    return BuildSingleGuide(parent, "Popup_CamerGuide_B", "퀼렛 안내",
                            {"QR 코드를 인식했어요",
                             "이제 교과서의 AR 표시가 있는 쪽을\n카메라로 비춰 실험 영상을 만나 보세요.",
                             GuidePage::Picture::Code});
}

}  // namespace

// Has to run before one of these names is instantiated. The names must match the strings used by
// the code that opens the guides, such as CloudTrackerListener::Examine.
void RegisterCameraGuidePopups() {
    engine::Resources::Register("Popup/Popup_CamerGuide_D", BuildGuideD);
    engine::Resources::Register("Popup/Popup_CamerGuide_A", BuildGuideA);
    engine::Resources::Register("Popup/Popup_CamerGuide_B", BuildGuideB);
}

}  // namespace quillet
