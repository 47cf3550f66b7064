#pragma once
// Registers "3_Video".
namespace quillet {
void RegisterVideoScene();
}
