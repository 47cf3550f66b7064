#pragma once
// How a query to the recognition service is signed (PROTOCOL.md): HMAC-SHA256 under the
// secret key over the method, the path, the timestamp and the body's SHA-256, all in
// lowercase hexadecimal.
#include <string>
#include <string_view>

namespace recognition {

inline constexpr size_t kCredentialChars = 32;  // secret id and secret key: 32 lowercase hex
inline constexpr size_t kSignatureChars = 64;

// Whether `text` is exactly `length` characters of 0-9 and a-f.
bool IsLowerHex(std::string_view text, size_t length);

std::string Sha256Hex(std::string_view bytes);
std::string HmacSha256Hex(std::string_view key, std::string_view message);

// "METHOD\nPATH\nTIMESTAMP\nhex(SHA256(body))"
std::string StringToSign(std::string_view method, std::string_view path, std::string_view timestamp,
                         std::string_view body);
std::string Sign(std::string_view key, std::string_view method, std::string_view path,
                 std::string_view timestamp, std::string_view body);

// Compares in time that depends only on the lengths, never on where the texts differ.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

// The first characters of a secret id, enough for an operator to tell users apart in a log,
// never the whole credential.
std::string IdForLog(std::string_view id);

}  // namespace recognition
