#pragma once
// The consent popup: fetches the terms of use and the privacy policy, shows each as
// one block of text, and stores the consent when the user accepts.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/popups/PopupBase.h"
#include "engine/ui/Text.h"

namespace quillet {

enum class PolicyKind { Terms, Privacy };

// Walks a policy document and hands each piece of text to `append` as it is built.
// Stops (returning false) at the first member that is missing or of the wrong type,
// leaving what was handed over so far.
bool BuildPolicyText(const nlohmann::json& document, PolicyKind kind, const std::function<void(const std::string&)>& append);

class PopupTerm : public PopupBase {
public:
    // The two document labels; one destroyed before its document arrives is left out.
    engine::Ref<engine::Text> textTermWord_0;
    engine::Ref<engine::Text> textTermWord_1;
    const std::string n = "\n";

    void SetText();
    void Clic_Yes();
    void Click_No();
    std::string TypeName() const override { return "PopupTerm"; }

protected:
    void OnFirstFrame() override;

private:
    engine::Task GetText0();
    engine::Task GetText1();
    engine::Task Fetch(std::string path, engine::Ref<engine::Text> label, nlohmann::json* keep, PolicyKind kind);
    nlohmann::json termsDocument_;
    nlohmann::json privacyDocument_;
};

// Registers "Popup/Popup_Term".
void RegisterTermPopup();

}  // namespace quillet
