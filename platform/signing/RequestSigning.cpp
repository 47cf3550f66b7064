/*
 * Makes lowercase-hex HMAC-SHA256 signatures for requests. SignRequest has StringToSign join the
 * method, path, timestamp and body digest, then keys an HMAC over that text. The functions share
 * no state, so equal inputs give equal signatures.
 */
#include "platform/signing/RequestSigning.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace platform {
namespace {

// The high four bits come first, so byte 0xA7 becomes "a7" and leading zeros stay.
std::string Hex(const unsigned char* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(count * 2, '0');
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return out;
}

}  // namespace

// Uppercase digits fail, matching what Hex emits.
bool IsLowerHex(std::string_view text, size_t length) {
    if (text.size() != length) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool IsCloudSecret(std::string_view text) { return IsLowerHex(text, kCloudSecretChars); }

std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return Hex(digest, length);
}

// The key's characters are used as they stand; a key written in hex is not decoded first.
std::string HmacSha256Hex(std::string_view key, std::string_view message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), digest, &length);
    return Hex(digest, length);
}

std::string StringToSign(std::string_view method, std::string_view path, std::string_view timestamp,
                         std::string_view body) {
    std::string text;
    // Room for three newlines and the 64 hex digits of a 32-byte digest.
    text.reserve(method.size() + path.size() + timestamp.size() + 3 + 2 * 32);
    // Field order and separators are part of what is signed; changing either changes every
    // signature.
    text.append(method).append("\n").append(path).append("\n").append(timestamp).append("\n").append(Sha256Hex(body));
    return text;
}

std::string SignRequest(std::string_view key, std::string_view method, std::string_view path,
                        std::string_view timestamp, std::string_view body) {
    return HmacSha256Hex(key, StringToSign(method, path, timestamp, body));
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    // Only a length difference returns early; CRYPTO_memcmp's time does not depend on where the
    // bytes differ.
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace platform
