#pragma once
// Registers "2_Camera".
namespace quillet {
void RegisterCameraScene();
}
