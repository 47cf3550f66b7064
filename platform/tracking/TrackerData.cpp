#include "platform/tracking/TrackerData.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>

#include "platform/Files.h"

namespace platform {

namespace {

constexpr size_t kDescriptorBytes = PageFeatures::kDescriptorBytes;
constexpr size_t kTrailerBytes = 4;

constexpr size_t FileBytes(size_t nameBytes, size_t keypoints) {
    return kTrackerDataHeaderBytes + nameBytes + keypoints * (kTrackerDataKeypointBytes + kDescriptorBytes) + kTrailerBytes;
}

constexpr size_t kMaxFileBytes = FileBytes(kTrackerDataMaxNameBytes, kTrackerDataMaxKeypoints);

std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

void PutU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void PutF32(std::string& out, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    PutU32(out, bits);
}

uint32_t GetU32(std::string_view bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

float GetF32(std::string_view bytes, size_t at) {
    const uint32_t bits = GetU32(bytes, at);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool Fail(std::string* reason, std::string text) {
    if (reason) *reason = std::move(text);
    return false;
}

}  // namespace

uint32_t Crc32(std::string_view bytes) {
    static const std::array<uint32_t, 256> table = MakeCrcTable();
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : bytes) crc = table[(crc ^ c) & 0xff] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

bool ValidTrackableName(std::string_view name, std::string* reason) {
    if (name.empty()) return Fail(reason, "the name is empty");
    if (name.size() > kTrackerDataMaxNameBytes)
        return Fail(reason, "the name is " + std::to_string(name.size()) + " bytes long (at most " +
                                std::to_string(kTrackerDataMaxNameBytes) + ")");
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return Fail(reason, "the name holds a control character");
    return true;
}

bool EncodeTrackerData(const PageFeatures& page, std::string* bytes, std::string* reason) {
    if (!ValidTrackableName(page.name, reason)) return false;
    if (page.width <= 0 || page.height <= 0 || static_cast<uint32_t>(page.width) > kTrackerDataMaxSide ||
        static_cast<uint32_t>(page.height) > kTrackerDataMaxSide)
        return Fail(reason, "the picture size " + std::to_string(page.width) + "x" + std::to_string(page.height) +
                                " is out of range (1 to " + std::to_string(kTrackerDataMaxSide) + " a side)");
    if (page.keypoints.size() > kTrackerDataMaxKeypoints)
        return Fail(reason, std::to_string(page.keypoints.size()) + " keypoints (at most " +
                                std::to_string(kTrackerDataMaxKeypoints) + ")");
    if (page.descriptors.size() != page.keypoints.size() * kDescriptorBytes)
        return Fail(reason, "the descriptors (" + std::to_string(page.descriptors.size()) + " bytes) do not match " +
                                std::to_string(page.keypoints.size()) + " keypoints");
    std::string out;
    out.reserve(FileBytes(page.name.size(), page.keypoints.size()));
    out.append(kTrackerDataMagic, sizeof kTrackerDataMagic);
    PutU32(out, kTrackerDataVersion);
    PutU32(out, static_cast<uint32_t>(page.name.size()));
    PutU32(out, static_cast<uint32_t>(page.width));
    PutU32(out, static_cast<uint32_t>(page.height));
    PutU32(out, static_cast<uint32_t>(page.keypoints.size()));
    PutU32(out, static_cast<uint32_t>(kDescriptorBytes));
    out += page.name;
    for (const PageKeypoint& k : page.keypoints) {
        PutF32(out, k.x);
        PutF32(out, k.y);
        PutF32(out, k.size);
        PutF32(out, k.angle);
        PutF32(out, k.response);
        PutU32(out, static_cast<uint32_t>(k.octave));
    }
    out.append(reinterpret_cast<const char*>(page.descriptors.data()), page.descriptors.size());
    PutU32(out, Crc32(out));
    *bytes = std::move(out);
    return true;
}

bool DecodeTrackerData(std::string_view bytes, PageFeatures* page, std::string* reason) {
    if (bytes.size() < sizeof kTrackerDataMagic || std::memcmp(bytes.data(), kTrackerDataMagic, sizeof kTrackerDataMagic) != 0)
        return Fail(reason, "not a tracker data file (no QLTRKDAT magic)");
    if (bytes.size() < kTrackerDataHeaderBytes)
        return Fail(reason, "cut off in its header (" + std::to_string(bytes.size()) + " bytes)");
    const uint32_t version = GetU32(bytes, 8);
    if (version != kTrackerDataVersion)
        return Fail(reason, "version " + std::to_string(version) + " (this build reads version " +
                                std::to_string(kTrackerDataVersion) + ")");
    const uint32_t nameBytes = GetU32(bytes, 12);
    const uint32_t width = GetU32(bytes, 16);
    const uint32_t height = GetU32(bytes, 20);
    const uint32_t count = GetU32(bytes, 24);
    const uint32_t descriptorBytes = GetU32(bytes, 28);
    if (nameBytes == 0 || nameBytes > kTrackerDataMaxNameBytes)
        return Fail(reason, "a name length of " + std::to_string(nameBytes) + " bytes in the header");
    if (width == 0 || height == 0 || width > kTrackerDataMaxSide || height > kTrackerDataMaxSide)
        return Fail(reason, "a picture size of " + std::to_string(width) + "x" + std::to_string(height) + " in the header");
    if (count > kTrackerDataMaxKeypoints)
        return Fail(reason, "a keypoint count of " + std::to_string(count) + " in the header (at most " +
                                std::to_string(kTrackerDataMaxKeypoints) + ")");
    if (descriptorBytes != kDescriptorBytes)
        return Fail(reason, "descriptors of " + std::to_string(descriptorBytes) + " bytes (expected " +
                                std::to_string(kDescriptorBytes) + ")");
    const size_t expected = FileBytes(nameBytes, count);
    if (bytes.size() < expected)
        return Fail(reason, "cut off: " + std::to_string(bytes.size()) + " of " + std::to_string(expected) + " bytes");
    if (bytes.size() > expected)
        return Fail(reason, std::to_string(bytes.size() - expected) + " bytes after the end of the data");
    const uint32_t stored = GetU32(bytes, expected - kTrailerBytes);
    if (Crc32(bytes.substr(0, expected - kTrailerBytes)) != stored) return Fail(reason, "the checksum does not match");

    PageFeatures result;
    result.name.assign(bytes.substr(kTrackerDataHeaderBytes, nameBytes));
    if (!ValidTrackableName(result.name, reason)) return false;
    result.width = static_cast<int>(width);
    result.height = static_cast<int>(height);
    result.keypoints.reserve(count);
    size_t at = kTrackerDataHeaderBytes + nameBytes;
    for (uint32_t i = 0; i < count; ++i, at += kTrackerDataKeypointBytes) {
        PageKeypoint k;
        k.x = GetF32(bytes, at);
        k.y = GetF32(bytes, at + 4);
        k.size = GetF32(bytes, at + 8);
        k.angle = GetF32(bytes, at + 12);
        k.response = GetF32(bytes, at + 16);
        k.octave = static_cast<int32_t>(GetU32(bytes, at + 20));
        if (!std::isfinite(k.x) || !std::isfinite(k.y) || !std::isfinite(k.size) || !std::isfinite(k.angle) ||
            !std::isfinite(k.response))
            return Fail(reason, "keypoint " + std::to_string(i) + " is not a finite number");
        if (k.x < 0 || k.y < 0 || k.x > static_cast<float>(width) || k.y > static_cast<float>(height))
            return Fail(reason, "keypoint " + std::to_string(i) + " lies off the picture");
        result.keypoints.push_back(k);
    }
    result.descriptors.assign(reinterpret_cast<const uint8_t*>(bytes.data()) + at,
                              reinterpret_cast<const uint8_t*>(bytes.data()) + at + static_cast<size_t>(count) * kDescriptorBytes);
    *page = std::move(result);
    return true;
}

bool WriteTrackerDataFile(const std::string& path, const PageFeatures& page, std::string* reason) {
    std::string bytes;
    if (!EncodeTrackerData(page, &bytes, reason)) return false;
    std::string error;
    if (!WriteFileReplacing(path, bytes, &error)) return Fail(reason, "cannot write: " + error);
    return true;
}

bool ReadTrackerDataFile(const std::string& path, PageFeatures* page, std::string* reason) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return Fail(reason, std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return Fail(reason, "not a regular file");
    if (static_cast<uint64_t>(info.st_size) > kMaxFileBytes)
        return Fail(reason, std::to_string(info.st_size) + " bytes, larger than any tracker data file");
    std::string error;
    const std::optional<std::string> bytes = ReadFile(path, &error);
    if (!bytes) return Fail(reason, error);
    // The file may have grown between the check and the read.
    if (bytes->size() > kMaxFileBytes) return Fail(reason, "larger than any tracker data file");
    return DecodeTrackerData(*bytes, page, reason);
}

TrackerDataLoad LoadTrackerDataFiles(const std::vector<std::string>& paths,
                                     const std::function<void(const std::string&)>& log) {
    TrackerDataLoad load;
    std::set<std::string> names;
    for (const std::string& path : paths) {
        PageFeatures page;
        std::string reason;
        bool loaded = ReadTrackerDataFile(path, &page, &reason);
        if (loaded && names.count(page.name) != 0) {
            loaded = false;
            reason = "page " + page.name + " is already loaded from an earlier file";
        }
        if (loaded) {
            names.insert(page.name);
            load.pages.push_back(std::move(page));
            continue;
        }
        std::string line = "tracker data " + path + " skipped: " + reason;
        if (log) log(line);
        load.skipped.push_back(std::move(line));
    }
    return load;
}

}  // namespace platform
