/*
 * Builds and compares request signatures. Sign has StringToSign join the request's parts, with the
 * body's SHA-256 in place of the body, and runs HMAC-SHA256 over that text. Hex writes the digests
 * as lowercase text, IsLowerHex checks that form and ConstantTimeEquals compares two results.
 */
#include "server/recognition/Signing.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

namespace recognition {
namespace {

std::string Hex(const unsigned char* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(count * 2, '0');
    for (size_t i = 0; i < count; ++i) {
        // The high half comes first: 0xA7 gives 'a', then '7', so 32 digest bytes make 64
        // characters.
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    return out;
}

}  // namespace

bool IsLowerHex(std::string_view text, size_t length) {
    if (text.size() != length) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string Sha256Hex(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    return Hex(digest, sizeof digest);
}

std::string HmacSha256Hex(std::string_view key, std::string_view message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // HMAC writes the digest's real size to length, 32 for SHA-256, so only that part of the
    // larger buffer becomes text.
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
    return Hex(digest, length);
}

std::string StringToSign(std::string_view method, std::string_view path, std::string_view timestamp,
                         std::string_view body) {
    std::string out;
    // 67 is the three line breaks plus the 64 characters of the body's hash.
    out.reserve(method.size() + path.size() + timestamp.size() + 67);
    out.append(method).append("\n").append(path).append("\n").append(timestamp).append("\n");
    out.append(Sha256Hex(body));
    return out;
}

std::string Sign(std::string_view key, std::string_view method, std::string_view path,
                 std::string_view timestamp, std::string_view body) {
    return HmacSha256Hex(key, StringToSign(method, path, timestamp, body));
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp reads the same number of bytes from both texts, so unequal lengths must leave
    // first.
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string IdForLog(std::string_view id) {
    return std::string(id.substr(0, 8)) + "...";
}

}  // namespace recognition
