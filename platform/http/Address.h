#pragma once
// Web addresses as the log may show them.
#include <string>
#include <string_view>

namespace platform {

// The address with the password of its user part replaced by "***":
// "https://user:secret@host/a" gives "https://user:***@host/a". Only the authority counts (a
// '@' in the path, query or fragment is no user part); an address without a password is unchanged.
std::string MaskUrlPassword(std::string_view url);

}  // namespace platform
