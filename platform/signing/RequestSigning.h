#pragma once
// How a query to the recognition service is signed, on both sides of the wire: the app signs
// with its secret key, the service signs the same text again with the key it holds for the
// secret id and compares. The rules, in full, are in server/recognition/PROTOCOL.md:
//
//   string_to_sign = METHOD "\n" PATH "\n" TIMESTAMP "\n" hex(SHA256(body))
//   signature      = hex(HMAC-SHA256(secret key as ASCII bytes, string_to_sign))
//
//   const std::string signature = platform::SignRequest(key, "POST", platform::kCloudQueryPath,
//                                                       std::to_string(unixSeconds), jpegBytes);
//
// Every hex text here is lowercase.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// --- the wire ---------------------------------------------------------------------

inline constexpr const char* kCloudQueryPath = "/v1/query";
inline constexpr const char* kCloudSecretIdHeader = "X-Quillet-Secret-Id";
inline constexpr const char* kCloudTimestampHeader = "X-Quillet-Timestamp";
inline constexpr const char* kCloudSignatureHeader = "X-Quillet-Signature";
inline constexpr size_t kCloudSecretChars = 32;     // a secret id and a secret key
inline constexpr size_t kCloudSignatureChars = 64;  // hex of a SHA-256 sized digest

// --- forms ------------------------------------------------------------------------

// Whether `text` is exactly `length` characters of 0-9 and a-f.
bool IsLowerHex(std::string_view text, size_t length);
// Whether `text` has the form of a secret id or key: 32 lowercase hexadecimal characters.
bool IsCloudSecret(std::string_view text);

// --- digests ----------------------------------------------------------------------

// Hex of SHA-256 over `bytes`.
std::string Sha256Hex(std::string_view bytes);
// Hex of HMAC-SHA256 under `key` over `message`.
std::string HmacSha256Hex(std::string_view key, std::string_view message);

// --- signatures -------------------------------------------------------------------

// The text a request's signature covers.
std::string StringToSign(std::string_view method, std::string_view path, std::string_view timestamp,
                         std::string_view body);
// The signature of a request under `key`.
std::string SignRequest(std::string_view key, std::string_view method, std::string_view path,
                        std::string_view timestamp, std::string_view body);
// Compares in a time that depends only on the lengths, never on where the texts differ (for
// checking a signature a caller sent).
bool ConstantTimeEquals(std::string_view a, std::string_view b);

}  // namespace platform
