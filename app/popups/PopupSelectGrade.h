#pragma once
// The grade popup: the user chooses the grade whose textbook pages the camera
// recognises. First mode (no grade stored yet): opened by the camera screen itself,
// the back key does nothing and a choice must be made. Second mode (the camera
// screen's settings button): the stored grade's row is marked and a privacy-policy
// link shows. Choosing another grade stores it and reloads the camera scene.
#include <array>
#include <string>

#include "app/popups/PopupBase.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace quillet {

class PopupSelectGrade : public PopupBase {
public:
    static constexpr int kGrades = 3;

    engine::Ref<engine::Text> textTitle;
    engine::Ref<engine::GameObject> bottomText;     // the first mode's note
    engine::Ref<engine::GameObject> bottomPrivacy;  // the second mode's privacy link
    engine::Color selectTextColor;
    engine::Color selectBgColor;
    engine::Color defaultTextColor;
    engine::Color defaultBgColor;
    // One row a grade, index 0 to 2 for the first to the third grade.
    std::array<engine::Ref<engine::Text>, kGrades> listText;
    std::array<engine::Ref<engine::Image>, kGrades> listBg;
    bool isFirst = false;

    // Destroys the popup (popupOn cleared), then lets recognised pages act again.
    void Close() override;
    // The first mode: the back key is ignored.
    void SetFirstPopup();
    // The second mode: heading centred, note hidden, privacy link shown, stored grade marked.
    void SetSecondPopup();
    // Gives the stored grade's row the selection colours and the others the default ones;
    // nothing changes while no grade is stored.
    void ActiveGrade();
    // A grade row was pressed (`count` 0 to 2).
    void Click_List(int count);
    // Opens the privacy page in the browser.
    void Click_Privacy();
    std::string TypeName() const override { return "PopupSelectGrade"; }

protected:
    // Pauses recognition and the recognition-failure timer while the popup is up.
    void OnFirstFrame() override;
};

// Registers "Popup/Popup_SelectGrade".
void RegisterSelectGradePopup();

}  // namespace quillet
