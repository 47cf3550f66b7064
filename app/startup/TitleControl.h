#pragma once
// The title scene's controller: the intro, the permission step, removal of the data
// folders an earlier edition left behind, the version check, the consent, and then
// the camera scene.
#include <optional>
#include <string>

#include "engine/Engine.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace quillet {

class Permissions;

// The version file: three text members; an absent or null member has no value at all.
struct VersionCheck {
    std::optional<std::string> force_update;
    std::optional<std::string> version;
    std::optional<std::string> update;
};
// Reads the version file; false with *error for text that is not a JSON object or a
// member that is neither a string nor null.
bool ParseVersionCheck(const std::string& text, VersionCheck* out, std::string* error);
// Whether the version record asks for the update popup, compared with the installed version.
bool NeedsUpdate(const VersionCheck& check, const std::string& installedVersion);

class TitleControl : public engine::Component {
public:
    // The title controller of the open scene, or null outside the title scene.
    static TitleControl* instance();

    // Links into the scene, set before the creation step. Any of them may be destroyed
    // first: the intro leaves that piece out, and without _Permissions nobody is asked,
    // so the permission step waits for an answer from elsewhere.
    engine::Ref<engine::Graphic> logo;
    engine::Ref<engine::Text> textVer;
    engine::Ref<engine::Graphic> imgTolvane;
    engine::Ref<engine::GameObject> loading;
    engine::Ref<Permissions> _Permissions;
    std::string dataDirectory;
    std::string bookTitle;
    bool isUpdate = false;
    VersionCheck versionCheck;
    const std::string fileName = "/version.json";

    // The legacy folder names, each removed once per install.
    static constexpr const char* kLegacyFolders[] = {"/토바 중등과학 1-1", "/토바 중등과학 1-2", "/토바 중등과학 2-1",
                                                     "/토바 중등과학 2-2", "/토바 중등과학 3-1", "/토바 중등과학 3-2"};

    void GoHomeScene();
    std::string TypeName() const override { return "TitleControl"; }

protected:
    void OnCreated() override;
    void OnFirstFrame() override;
    void OnFocus(bool hasFocus) override;

private:
    engine::Task StartCo();
    engine::Task CheckPermissionCo();
    engine::Task CheckUpdateCo();
    engine::Task GoHomeSceneCo();
    void CheckOldDataFile();
    void DeleteFolder();
    static inline engine::Ref<TitleControl> _instance;
};

// Registers "1_Title".
void RegisterTitleScene();

}  // namespace quillet
