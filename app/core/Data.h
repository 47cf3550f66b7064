#pragma once
// The app's constants and the typed accessors over the settings store. Every
// accessor reads or writes the store when called; nothing is cached.
#include <string>

namespace quillet {

class Data {
public:
    Data() = delete;

    // --- constants ---
    static constexpr const char* version = "1.0.0";  // nominal; screens show the installed version
    static constexpr const char* scene_layerlab = "0_Splash";
    static constexpr const char* scene_title = "1_Title";
    static constexpr const char* scene_camera = "2_Camera";
    static constexpr const char* scene_video = "3_Video";
    static std::string url_ver();      // version file, plain HTTP
    static std::string url_app();      // the store page
    static std::string url_help();     // the help page
    static std::string url_privacy();  // the privacy page, plain HTTP

    // --- stored values ---
    static int SelectGrade();            // -1 while no grade was chosen
    static void SetSelectGrade(int grade);
    static int TapNum();
    static void SetTapNum(int tab);
    static bool Terms();
    static void SetTerms(bool value);
    static bool FirstCamera();
    static void SetFirstCamera(bool value);
    static bool CheckPermissions();
    static void SetCheckPermissions(bool value);
    static bool CheckNotificationPermissions();
    static void SetCheckNotificationPermissions(bool value);
    static bool GetGradeSemester(int grade, int semester);
    static void SetGradeSemester(int grade, int semester, bool value);
    static bool GetDownload(const std::string& id);
    static void SetDownload(const std::string& id, bool value);

    // Key of a grade and semester flag: "grade{0}semester{1}".
    static std::string GradeSemesterKey(int grade, int semester);
    // A flag reads true only when the stored integer is exactly 1.
    static bool GetFlag(const std::string& key);
    static void SetFlag(const std::string& key, bool value);
};

}  // namespace quillet
