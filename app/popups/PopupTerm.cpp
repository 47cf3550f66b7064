/*
 * Downloads two policy documents as JSON, flattens each into plain text and asks for consent. The
 * first-frame step empties both labels and starts one coroutine per document; both run through
 * Fetch, each with its own label and its own field for the parsed JSON, so one failing does not
 * stop the other. BuildPolicyText does the flattening and knows nothing of the popup. Accepting
 * stores the consent and closes; refusing opens another popup and does not close this one.
 */
#include "app/popups/PopupTerm.h"

#include "app/core/AppHooks.h"
#include "app/core/AppServices.h"
#include "app/core/Data.h"
#include "app/popups/PopupLayout.h"
#include "engine/Web.h"
#include "engine/ui/ScrollRect.h"

namespace quillet {

namespace {

// The three lookups return pointers into the document, not copies, so these hold only while the
// document is alive and unchanged. Null covers both a missing key and a value that is not an
// object, so callers need one test.
const nlohmann::json* Member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const std::string* TextMember(const nlohmann::json& object, const char* key) {
    const nlohmann::json* member = Member(object, key);
    return member && member->is_string() ? member->get_ptr<const std::string*>() : nullptr;
}

const nlohmann::json* ArrayMember(const nlohmann::json& object, const char* key) {
    const nlohmann::json* member = Member(object, key);
    return member && member->is_array() ? member : nullptr;
}

}  // namespace

bool BuildPolicyText(const nlohmann::json& document, PolicyKind kind,
                     const std::function<void(const std::string&)>& append) {
    const std::string n = "\n";
    const nlohmann::json* sections = ArrayMember(document, "policy_list");
    if (!sections) return false;
    // Each section needs title, title_content and content_list, checked in that order with text
    // handed over between the checks: a section lacking content_list still leaves its title and
    // lead behind. An empty policy_list gives no text and returns true.
    for (const nlohmann::json& section : *sections) {
        const std::string* title = TextMember(section, "title");
        if (!title) return false;
        append(*title + n + n);
        const std::string* lead = TextMember(section, "title_content");
        if (!lead) return false;
        if (!lead->empty()) append(*lead + n + n);
        const nlohmann::json* items = ArrayMember(section, "content_list");
        if (!items) return false;
        for (const nlohmann::json& item : *items) {
            const std::string* label = TextMember(item, "pre_title");
            const std::string* text = TextMember(item, "content_title");
            if (!label || !text) return false;
            append(*label + " " + *text + n + n);
            // Only an item of exactly four members carries sub-items.
            if (item.size() != 4) continue;
            // Four members make the list compulsory: an item of another size is complete as it
            // stands, but one of four without sub_content_list ends the walk.
            const nlohmann::json* subItems = ArrayMember(item, "sub_content_list");
            if (!subItems) return false;
            for (const nlohmann::json& subItem : *subItems) {
                const std::string* subLabel = TextMember(subItem, "pre_title");
                const std::string* subText = TextMember(subItem, "sub_content_title");
                if (!subLabel || !subText) return false;
                // Label and text are joined without a space here, unlike the items above. Privacy
                // sub-items get a second line break, hence a blank line between them; terms
                // sub-items follow line on line.
                append("     " + *subLabel + *subText + n + (kind == PolicyKind::Privacy ? n : std::string()));
            }
        }
    }
    return true;
}

void PopupTerm::OnFirstFrame() {
    PopupBase::OnFirstFrame();
    for (const engine::Ref<engine::Text>& label : {textTermWord_0, textTermWord_1})
        if (label) label->setText("");
    SetText();
}

void PopupTerm::SetText() {
    StartCoroutine(GetText0(), "PopupTerm.GetText0");
    StartCoroutine(GetText1(), "PopupTerm.GetText1");
}

engine::Task PopupTerm::GetText0() {
    return Fetch("/appData/quillet_tolvane/policy/quillet_app_terms-conditions.json", textTermWord_0, &termsDocument_,
                 PolicyKind::Terms);
}

engine::Task PopupTerm::GetText1() {
    return Fetch("/appData/quillet_tolvane/policy/quillet_app_privacy-policy.json", textTermWord_1, &privacyDocument_,
                 PolicyKind::Privacy);
}

// path and label are taken by value because the coroutine suspends and runs on after its caller
// has returned. keep points at a field of the popup, so it is valid only as long as the popup is.
engine::Task PopupTerm::Fetch(std::string path, engine::Ref<engine::Text> label, nlohmann::json* keep,
                              PolicyKind kind) {
    co_await engine::NextFrame();
    auto request = engine::WebRequest::Get(AppServices::config().content_https + path);
    co_await request->Send();
    if (!request->succeeded()) {
        engine::Log::Warning("policy document " + path + ": " + request->error());
        co_return;
    }
    *keep = nlohmann::json::parse(request->text(), nullptr, false);
    // The parse call has exceptions turned off, so malformed JSON comes back as a discarded value.
    if (keep->is_discarded()) {
        engine::Log::Warning("policy document " + path + " is not JSON");
        co_return;
    }
    // The label may have gone while the document was on its way.
    engine::Text* shown = label.Get();
    if (!shown) co_return;
    // Nothing suspends between the label check and the end of the walk, so the plain pointer holds
    // throughout. Pieces go to the label one by one, so a walk that stops early still shows its
    // beginning.
    if (!BuildPolicyText(*keep, kind, [shown](const std::string& piece) { shown->setText(shown->text() + piece); }))
        engine::Log::Warning("policy document " + path + " stops early: a member is missing or of the wrong type");
}

void PopupTerm::Clic_Yes() {
    // The consent is stored before the hook is told, so it is already in place for whatever the
    // hook starts.
    Data::SetTerms(true);
    AppHooks::Get().TermsAccepted();
    Close();
}

void PopupTerm::Click_No() { engine::Resources::Instantiate("Popup/Popup_Exit_Term"); }

namespace {

engine::Text* PolicyArea(engine::GameObject* panel, const std::string& name, const std::string& heading, float top) {
    using namespace engine::ui;
    Label(panel, name + "Heading", heading, 30, popup_colors::Ink(), {0.5f, 0.f}, {0, top + 25}, {600, 50},
          engine::TextAnchor::MiddleLeft)
        ->bold = true;
    // The offset adds half the box's height, 210 of 420, as the heading's adds 25 of 50. Top 100
    // puts the heading at 125 and the box at 370; top 590 puts them at 615 and 860.
    engine::Image* box = ImageAt(panel, name + "View", Rgb(0xf4f5f7), {0.5f, 0.f}, {0, top + 60 + 210}, {620, 420});
    box->gameObject()->AddComponent<engine::RectMask>();
    auto* scroll = box->gameObject()->AddComponent<engine::ScrollRect>();
    scroll->movementType = engine::MovementType::Clamped;
    engine::GameObject* content = engine::GameObject::Create(name, box->gameObject());
    content->rect().anchorMin = {0, 0};
    content->rect().anchorMax = {1, 0};
    content->rect().pivot = {0.5f, 0.f};
    content->rect().sizeDelta = {-30, 10};
    content->rect().anchoredPosition = {0, 15};
    auto* label = content->AddComponent<engine::Text>();
    label->fontSize = 24;
    label->color = popup_colors::Ink();
    label->richText = false;  // documents are shown as they stand
    label->lineSpacing = 1.1f;
    label->raycastTarget = false;
    // The document arrives later and its length is not known here, so the height is fitted to the
    // text; the 10 above is just a starting value.
    label->setFitHeight(true);
    scroll->content = content;
    return label;
}

engine::GameObject* BuildTerm(engine::GameObject* parent) {
    using namespace engine::ui;
    PopupFrame frame = MakePopupFrame("Popup_Term", parent, {680, 1200});
    engine::GameObject* panel = frame.panel.Get();
    auto* controller = frame.root->AddComponent<PopupTerm>();
    controller->canvasGroup = frame.group;
    controller->popup = frame.panel;
    controller->doNotUseBackKey = true;  // start-up goes on only through consent
    panel->rect().anchoredPosition = {0, 0};
    Label(panel, "textTitle", "<b>서비스 이용 동의</b>", 40, popup_colors::Ink(), {0.5f, 0.f}, {0, 55}, {600, 60});
    controller->textTermWord_0 = PolicyArea(panel, "textTermWord_0", "이용약관", 100);
    controller->textTermWord_1 = PolicyArea(panel, "textTermWord_1", "개인정보 처리방침", 590);
    ButtonAt(panel, "btnNo", "동의하지 않음", popup_colors::Secondary(), {0.5f, 1.f}, {-150, -65}, {280, 90}, "Click_No",
             CallWhileAlive(controller, &PopupTerm::Click_No));
    ButtonAt(panel, "btnYes", "동의합니다", popup_colors::Primary(), {0.5f, 1.f}, {150, -65}, {280, 90}, "Clic_Yes",
             CallWhileAlive(controller, &PopupTerm::Clic_Yes));
    return Finish(frame);
}

}  // namespace

void RegisterTermPopup() { engine::Resources::Register("Popup/Popup_Term", BuildTerm); }

}  // namespace quillet
