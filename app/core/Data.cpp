/*
 * Builds the app's web addresses from the configured content server and keeps typed settings as
 * integers in the settings store. Addresses and values are worked out on each call through
 * AppServices or Prefs, so the services must be started first. The key texts are the storage
 * format: renaming one loses what was saved under it.
 */
#include "app/core/Data.h"

#include "app/core/AppServices.h"

namespace quillet {
namespace {

// Plain joining works because LoadFile strips trailing slashes from content_http and each path
// passed here starts with one.
std::string Http(const std::string& path) { return AppServices::config().content_http + path; }

}  // namespace

std::string Data::url_ver() { return Http("/appData/quillet_tolvane/version/version.json"); }

std::string Data::url_app() {
    const std::string& configured = AppServices::config().url_app;
    return configured.empty() ? Http("/appData/quillet_tolvane/store/quillet.htm") : configured;
}

std::string Data::url_help() {
    const std::string& configured = AppServices::config().url_help;
    return configured.empty() ? Http("/appData/quillet_tolvane/help/help.htm") : configured;
}

std::string Data::url_privacy() { return Http("/appData/quillet_tolvane/policy/quillet_app_privacy-policy.htm"); }

// A missing key falls back to 0 and so reads false.
bool Data::GetFlag(const std::string& key) { return Prefs::GetInt(key, 0) == 1; }
void Data::SetFlag(const std::string& key, bool value) { Prefs::SetInt(key, value ? 1 : 0); }

// The store holds long long; the cast loses nothing that SetSelectGrade wrote, since that takes an
// int.
int Data::SelectGrade() { return static_cast<int>(Prefs::GetInt("SelectGrade", -1)); }
void Data::SetSelectGrade(int grade) { Prefs::SetInt("SelectGrade", grade); }
int Data::TapNum() { return static_cast<int>(Prefs::GetInt("TapNum", 0)); }
void Data::SetTapNum(int tab) { Prefs::SetInt("TapNum", tab); }
bool Data::Terms() { return GetFlag("Terms"); }
void Data::SetTerms(bool value) { SetFlag("Terms", value); }
bool Data::FirstCamera() { return GetFlag("FirstCamera"); }
void Data::SetFirstCamera(bool value) { SetFlag("FirstCamera", value); }
bool Data::CheckPermissions() { return GetFlag("CheckPermissions"); }
void Data::SetCheckPermissions(bool value) { SetFlag("CheckPermissions", value); }
bool Data::CheckNotificationPermissions() { return GetFlag("CheckNotificationPermissions"); }
void Data::SetCheckNotificationPermissions(bool value) { SetFlag("CheckNotificationPermissions", value); }

// Grade 3, semester 1 gives "grade3semester1". The word between the numbers keeps (1, 11) and (11,
// 1) apart.
std::string Data::GradeSemesterKey(int grade, int semester) {
    return "grade" + std::to_string(grade) + "semester" + std::to_string(semester);
}
bool Data::GetGradeSemester(int grade, int semester) { return GetFlag(GradeSemesterKey(grade, semester)); }
void Data::SetGradeSemester(int grade, int semester, bool value) { SetFlag(GradeSemesterKey(grade, semester), value); }

// The id itself is the key, with no prefix, so ids share one set of names with settings such as
// "TapNum".
bool Data::GetDownload(const std::string& id) { return GetFlag(id); }
void Data::SetDownload(const std::string& id, bool value) { SetFlag(id, value); }

}  // namespace quillet
