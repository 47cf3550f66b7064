/*
 * Shows the video lists of three grades in tabs, from one JSON document fetched over the network.
 * The first-frame step and each change of tab start SetListCo, which fetches and parses the
 * document if this popup does not hold it yet, then writes the text for the tab in tapnum.
 * listRun_ keeps the current run so that the next press can stop it. The copy written to disk is
 * not read back here; the text comes from vDataList.
 */
#include "app/popups/PopupVideoList.h"

#include <filesystem>

#include "app/core/AppHooks.h"
#include "app/core/AppServices.h"
#include "app/core/PlayManager.h"
#include "app/popups/PopupLayout.h"
#include "engine/Tweens.h"
#include "engine/Web.h"
#include "engine/ui/Build.h"
#include "engine/ui/ScrollRect.h"
#include "platform/Files.h"

namespace quillet {

std::string BuildVideoListText(const VideoDataList& list, int tab) {
    const VideoDataListSemester* grade = nullptr;
    switch (tab) {
        case 0: grade = &list.first; break;
        case 1: grade = &list.second; break;
        case 2: grade = &list.third; break;
        default: return {};
    }
    const std::string n = "\n";
    // Both headings are written even when a semester has no lines. One line A in the first and
    // none in the second gives 1학기, A, a blank line and 2학기.
    std::string text = "<b>1학기</b>" + n;
    for (const std::string& line : grade->semester1) text += line + n;
    text += n;
    text += "<b>2학기</b>" + n;
    for (const std::string& line : grade->semester2) text += line + n;
    return text;
}

void PopupVideoList::OnCreated() {
    PopupBase::OnCreated();
    dataDirectory = engine::Application::persistentDataPath() + "/Json";
    // Filled in only when empty, so an address set on the controller before the frame is activated
    // is kept.
    if (url.empty()) url = AppServices::config().content_http + kPath;
}

void PopupVideoList::OnFirstFrame() {
    PopupBase::OnFirstFrame();
    for (int i = 0; i < kTabs; ++i)
        if (engine::Text* caption = buttonTextTap[i].Get()) caption->color = i == 0 ? colorActive : colorDefault;
    // Set before the coroutine starts, since that reads it to choose the grade. The underline is
    // built under tab 0 already and needs no slide here.
    tapnum = 0;
    listRun_ = StartCoroutine(SetListCo(), "PopupVideoList.SetListCo");
}

void PopupVideoList::Click_Tap(int num) {
    if (num == tapnum) return;
    tapnum = num;
    for (int i = 0; i < kTabs; ++i) {
        engine::Text* caption = buttonTextTap[i].Get();
        if (!caption) continue;
        if (i != num) {
            caption->color = colorDefault;
            continue;
        }
        caption->color = colorActive;
        if (engine::GameObject* line = imgLineBlue.Get()) {
            // The underline and the tab buttons share a parent: it goes under the caption's button.
            engine::GameObject* tab = caption->gameObject()->parent();
            const float x = tab ? tab->rect().anchoredPosition.x : caption->rect().anchoredPosition.x;
            // A slide still under way is ended first, or two tweens would move the line at once.
            // For tab 2 the new one ends at x 200; y stays as it is.
            engine::KillTweens(&line->rect());
            engine::AnchorPosTo(&line->rect(), {x, line->rect().anchoredPosition.y}, kLineSlideSeconds)
                ->SetEase(engine::Ease::InOutCubic);
        }
    }
    // A run that is still waiting for its document would otherwise fill the list too, on
    // top of this one's: the newest press alone decides what shows.
    StopCoroutine(listRun_);
    // If the stopped run had not yet set isGetData, this one sends the request again; once the
    // flag is set, a run goes straight to the text.
    listRun_ = StartCoroutine(SetListCo(), "PopupVideoList.SetListCo");
}

void PopupVideoList::Close() {
    AppHooks::Get().CheckTimer(30.f);
    PopupBase::Close();
}

engine::Task PopupVideoList::SetListCo() {
    // Emptied first because the new text is appended further down to what the label holds.
    if (engine::Text* info = textInfo.Get()) info->setText("");
    if (!isGetData) {
        auto request = engine::WebRequest::Get(url);
        co_await request->Send();
        if (!request->succeeded()) {
            engine::Log::Warning("advert list " + url + ": " + request->error());
            if (PlayManager* manager = PlayManager::Instance()) manager->ShowPopup_Network();
        } else {
            // The document is read before it is stored, so that a broken answer never takes
            // the place of the copy from the last good one.
            VideoDataList read;
            std::string error;
            if (!ParseVideoDataList(request->text(), &read, &error)) {
                engine::Log::Warning("advert list " + url + " is not a list document: " + error);
            } else {
                const std::filesystem::path folder(dataDirectory);
                std::error_code made;
                // With an error_code the call reports failure through made instead of throwing; a
                // folder that exists already is no error. If made is set the write is not tried.
                // Either failure is only logged, and the list is still shown from memory.
                std::filesystem::create_directories(folder, made);
                const std::filesystem::path stored = dataDirectory + fileName;
                if (made || !platform::WriteFileReplacing(stored, request->text(), &error))
                    engine::Log::Warning("advert list copy " + stored.string() + " not written: " +
                                         (made ? made.message() : error));
                // The list is moved in before the flag is raised, so a true isGetData means
                // vDataList is filled. Nothing here lowers the flag again, so later tab presses
                // need no request.
                vDataList = std::move(read);
                isGetData = true;
            }
        }
    }
    // After a failed fetch this waits until the popup goes, or a tab press starts over.
    while (!isGetData) co_await engine::NextFrame();

    // Looked up afresh, since the label may have been destroyed during the waits above.
    engine::Text* info = textInfo.Get();
    if (!info) co_return;
    info->setText(info->text() + BuildVideoListText(vDataList, tapnum));
    if (engine::GameObject* content = contentRect.Get()) {
        // The new list starts at its top, and scrolling left over from the old one is stopped so
        // that it does not carry the new one along.
        content->rect().anchoredPosition.y = 0.f;
        if (engine::GameObject* view = content->parent())
            if (auto* scroll = view->GetComponent<engine::ScrollRect>()) scroll->StopMovement();
    }
}

namespace {

engine::GameObject* BuildVideoList(engine::GameObject* parent) {
    using namespace engine::ui;
    PopupFrame frame = MakePopupFrame("Popup_VideoList", parent, {680, 1100});
    engine::GameObject* panel = frame.panel.Get();
    auto* controller = frame.root->AddComponent<PopupVideoList>();
    controller->canvasGroup = frame.group;
    controller->popup = frame.panel;
    controller->isCheckTimer = true;  // opened over the camera screen
    controller->colorActive = Rgb(0x2b6cb0);
    controller->colorDefault = Rgb(0xa0aec0);

    Label(panel, "textTitle", "<b>퀼렛 실험 영상 목록</b>", 38, popup_colors::Ink(), {0.5f, 0.f}, {0, 60}, {600, 60});
    ButtonAt(panel, "btnClose", "닫기", popup_colors::Primary(), {0.5f, 1.f}, {0, -70}, {300, 90}, "Close",
             CallWhileAlive(controller, &PopupVideoList::Close));

    // Three tabs on a rule, the underline under the selected one.
    constexpr float tabWidth = 200.f;
    constexpr float tabTop = 150.f;
    ImageAt(panel, "tabRule", Rgb(0xe2e8f0), {0.5f, 0.f}, {0, tabTop + 41}, {620, 2});
    const char* captions[PopupVideoList::kTabs] = {"1학년", "2학년", "3학년"};
    for (int i = 0; i < PopupVideoList::kTabs; ++i) {
        const std::string name = "btnTap" + std::to_string(i + 1);
        // Tab x is (i - 1) * 200, so -200, 0 and 200 around the panel's middle. The underline
        // below starts at -200, under tab 0, and at 160 wide is 20 short of the tab at either end.
        engine::Button* tab = ButtonAt(panel, name, captions[i], Rgb(0xffffff, 0.f), {0.5f, 0.f},
                                       {(i - 1) * tabWidth, tabTop}, {tabWidth, 80}, "Click_Tap",
                                       [link = engine::Ref<PopupVideoList>(controller), i] {
                                           if (PopupVideoList* live = link.Get()) live->Click_Tap(i);
                                       },
                                       std::to_string(i));
        // The caption is a child named after its button, btnTap1Text for the first tab. Click_Tap
        // relies on this nesting when it takes the caption's parent as the tab.
        engine::Text* caption = tab->gameObject()->FindChild(name + "Text")->GetComponent<engine::Text>();
        caption->bold = true;
        caption->color = controller->colorDefault;
        controller->buttonTextTap[i] = caption;
    }
    engine::Image* line = ImageAt(panel, "imgLineBlue", controller->colorActive, {0.5f, 0.f}, {-tabWidth, tabTop + 40},
                                  {tabWidth - 40, 6});
    // The line lies along the lower edge of the tab buttons, so it is kept from taking their
    // presses.
    line->raycastTarget = false;
    controller->imgLineBlue = line->gameObject();

    // The list scrolls inside its box, from its top; the view sits inside the box's margin.
    engine::Image* box = ImageAt(panel, "listBox", Rgb(0xf7fafc), {0.5f, 0.f}, {0, 220 + 370}, {620, 740});
    box->raycastTarget = false;
    engine::GameObject* view = Panel(box->gameObject(), "listView");
    view->rect().Stretch(20, 20, 20, 20);
    view->AddComponent<engine::Image>()->color = Rgb(0xf7fafc);  // takes the drags
    view->AddComponent<engine::RectMask>();
    auto* scroll = view->AddComponent<engine::ScrollRect>();
    scroll->movementType = engine::MovementType::Clamped;
    engine::GameObject* content = engine::GameObject::Create("textInfo", view);
    content->rect().anchorMin = {0, 0};
    content->rect().anchorMax = {1, 0};
    content->rect().pivot = {0.5f, 0.f};
    content->rect().sizeDelta = {0, 10};
    content->rect().anchoredPosition = {0, 0};
    auto* text = content->AddComponent<engine::Text>();
    text->fontSize = 26;
    text->color = popup_colors::Ink();
    text->lineSpacing = 1.35f;
    text->raycastTarget = false;
    // Each grade's list has its own length, so the height is fitted to the text.
    text->setFitHeight(true);
    scroll->content = content;
    controller->textInfo = text;
    controller->contentRect = content;
    return Finish(frame);
}

}  // namespace

void RegisterVideoListPopup() { engine::Resources::Register("Popup/Popup_VideoList", BuildVideoList); }

}  // namespace quillet
