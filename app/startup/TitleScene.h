#pragma once
// Registers "1_Title": the app logo, the installed version and the maker's logo.
namespace quillet {
void RegisterTitleScene();
}
