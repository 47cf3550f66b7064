/*
 * Lets the user pick one of three grades, stores the pick and reloads the camera scene.
 * BuildSelectGrade assembles the popup in its first-mode look, so SetFirstPopup only sets flags,
 * while SetSecondPopup changes the visible parts. A row press goes to Click_List, which ends in
 * Close for a valid row. Recognition is switched off in the first-frame step and on again in
 * Close.
 */
#include "app/popups/PopupSelectGrade.h"

#include "app/core/AppHooks.h"
#include "app/core/Data.h"
#include "app/core/PlayManager.h"
#include "app/popups/PopupLayout.h"
#include "app/popups/Popups.h"

namespace quillet {

void PopupSelectGrade::OnFirstFrame() {
    PopupBase::OnFirstFrame();
    AppHooks::Get().SetListener(false);
    AppHooks::Get().StopTimer();
}

void PopupSelectGrade::Close() {
    // The base call destroys the popup, so what follows uses the hooks singleton and no field of
    // this object.
    PopupBase::Close();
    AppHooks::Get().SetListener(true);
}

void PopupSelectGrade::SetFirstPopup() {
    doNotUseBackKey = true;
    isFirst = true;
}

void PopupSelectGrade::SetSecondPopup() {
    if (engine::Text* title = textTitle.Get()) title->alignment = engine::TextAnchor::MiddleCenter;
    if (engine::GameObject* note = bottomText.Get()) note->SetActive(false);
    if (engine::GameObject* privacy = bottomPrivacy.Get()) privacy->SetActive(true);
    ActiveGrade();
}

void PopupSelectGrade::ActiveGrade() {
    const int grade = Data::SelectGrade();
    // -1 stands for no stored grade. Otherwise each row is recoloured, not just the marked one, so
    // a repeated call also clears an older mark: with grade 1, row 1 gets the selection colours
    // and rows 0 and 2 the defaults.
    if (grade == -1) return;
    for (int i = 0; i < kGrades; ++i) {
        const bool selected = i == grade;
        if (engine::Text* text = listText[i].Get()) text->color = selected ? selectTextColor : defaultTextColor;
        if (engine::Image* background = listBg[i].Get()) background->color = selected ? selectBgColor : defaultBgColor;
    }
}

void PopupSelectGrade::Click_List(int count) {
    // The rows are bound to 0, 1 and 2; anything else would store a grade that has no pages.
    if (count < 0 || count >= kGrades) {
        engine::Log::Warning("grade popup: no grade row " + std::to_string(count));
        return;
    }
    AppHooks& hooks = AppHooks::Get();
    hooks.CheckTimer(30.f);
    // Choosing the stored grade again sends no event and reloads nothing. With none stored the
    // value is -1, which matches no row, so a first choice goes on below.
    if (count == Data::SelectGrade()) {
        Close();
        return;
    }
    PlayManager* manager = PlayManager::Instance();
    if (manager) manager->GAEvent("Cam_set_" + std::to_string(count + 1));
    // Stored before SetTitleGrade, which takes no argument and so is not handed the new grade. Row
    // 2 is stored as 2 but reported above as Cam_set_3.
    Data::SetSelectGrade(count);
    if (isFirst) hooks.ShowCameraUI(true);
    hooks.SetTitleGrade();
    // isFirst has been read by now; after Close only the manager pointer and static data are used.
    // Without a manager the grade is stored but no scene is loaded.
    Close();
    if (manager) {
        manager->Loading(true);
        manager->LoadScene(Data::scene_camera, false);
    }
}

void PopupSelectGrade::Click_Privacy() { URLLauncher::OpenMyURL(Data::url_privacy()); }

namespace {

engine::GameObject* BuildSelectGrade(engine::GameObject* parent) {
    using namespace engine::ui;
    PopupFrame frame = MakePopupFrame("Popup_SelectGrade", parent, {640, 760});
    engine::GameObject* panel = frame.panel.Get();
    auto* controller = frame.root->AddComponent<PopupSelectGrade>();
    controller->canvasGroup = frame.group;
    controller->popup = frame.panel;
    // No isCheckTimer: the popup stops the recognition timer in its own first-frame step.
    controller->selectTextColor = Rgb(0xffffff);
    controller->selectBgColor = popup_colors::Primary();
    controller->defaultTextColor = popup_colors::Ink();
    controller->defaultBgColor = Rgb(0xedf2f7);

    // The first mode's heading reads as a sentence from the left; the second centres it.
    controller->textTitle = Label(panel, "textTitle", "<b>공부하고 있는 학년을\n선택해 주세요</b>", 38,
                                  popup_colors::Ink(), {0.5f, 0.f}, {0, 110}, {560, 120}, engine::TextAnchor::MiddleLeft);
    controller->textTitle->lineSpacing = 1.2f;

    const char* captions[PopupSelectGrade::kGrades] = {"중학교 1학년", "중학교 2학년", "중학교 3학년"};
    for (int i = 0; i < PopupSelectGrade::kGrades; ++i) {
        const std::string name = "btnGrade" + std::to_string(i + 1);
        // Rows sit at y 250, 370 and 490; at 100 high that leaves 20 between them. The callback
        // holds a Ref, so a press after the popup is gone does nothing.
        engine::Button* row =
            ButtonAt(panel, name, captions[i], controller->defaultBgColor, {0.5f, 0.f}, {0, 250.f + 120.f * i},
                     {560, 100}, "Click_List", [link = engine::Ref<PopupSelectGrade>(controller), i] {
                         if (PopupSelectGrade* live = link.Get()) live->Click_List(i);
                     },
                     std::to_string(i));
        controller->listBg[i] = row->GetComponent<engine::Image>();
        engine::Text* caption = row->gameObject()->FindChild(name + "Text")->GetComponent<engine::Text>();
        caption->color = controller->defaultTextColor;
        caption->fontSize = 32;
        controller->listText[i] = caption;
    }

    engine::Text* note = PopupMessage(panel, "bottomText", "선택한 학년의 교과서 쪽을 인식합니다.\n학년은 설정에서 언제든 바꿀 수 있습니다.",
                                      {0, 640}, {560, 120}, 24);
    note->color = popup_colors::Secondary();
    controller->bottomText = note->gameObject();

    // The link and the note take nearly the same place (y 650 and 640), so only one should be
    // active: the link starts hidden and SetSecondPopup swaps them.
    engine::Button* privacy = ButtonAt(panel, "bottomPrivacy", "개인정보 처리방침 보기", Rgb(0xffffff, 0.f), {0.5f, 0.f},
                                       {0, 650}, {400, 70}, "Click_Privacy",
                                       CallWhileAlive(controller, &PopupSelectGrade::Click_Privacy));
    engine::Text* privacyText = privacy->gameObject()->FindChild("bottomPrivacyText")->GetComponent<engine::Text>();
    privacyText->color = popup_colors::Secondary();
    privacyText->fontSize = 26;
    controller->bottomPrivacy = privacy->gameObject();
    controller->bottomPrivacy->SetActive(false);
    return Finish(frame);
}

}  // namespace

void RegisterSelectGradePopup() { engine::Resources::Register("Popup/Popup_SelectGrade", BuildSelectGrade); }

}  // namespace quillet
