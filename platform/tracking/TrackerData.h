#pragma once
// Tracker data files: the features of one page (PageFeatures.h), stored so that the tracker
// can register a page without its picture. `quillet-trackerdata PAGE_IMAGE NAME OUT_FILE`
// writes them; the tracker reads them.
//
// Format, version 1. All numbers little-endian; u32 is an unsigned 32-bit integer, f32 an
// IEEE-754 single.
//
//   offset  size        field
//   0       8           magic: the bytes "QLTRKDAT"
//   8       4  u32      version: 1
//   12      4  u32      name length N, 1 ... 255
//   16      4  u32      picture width, 1 ... 65535 (pixels of the page picture)
//   20      4  u32      picture height, 1 ... 65535
//   24      4  u32      keypoint count K, 0 ... 100000
//   28      4  u32      descriptor bytes per keypoint: 32 (ORB)
//   32      N           the trackable name, UTF-8, no NUL
//   32+N    24 K        keypoints, each: f32 x, f32 y, f32 size, f32 angle, f32 response,
//                       and the pyramid octave as a signed 32-bit integer
//   ...     32 K        descriptors, 32 bytes per keypoint, in keypoint order
//   ...     4  u32      CRC-32 (IEEE 802.3, as zlib computes it) of every byte before it
//
// A file is exactly this long: 36 + N + 56 K bytes. Reading refuses, with a reason that says
// what is wrong, a file that is shorter or longer than its header says, of another magic or
// version, whose counts are out of range, whose checksum does not match, or whose keypoints
// are not finite or lie off the picture. The header is checked before anything is allocated,
// so a huge count in it never becomes a huge allocation, and nothing is read past the end.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tracking/PageFeatures.h"

namespace platform {

inline constexpr char kTrackerDataMagic[8] = {'Q', 'L', 'T', 'R', 'K', 'D', 'A', 'T'};
inline constexpr uint32_t kTrackerDataVersion = 1;
inline constexpr uint32_t kTrackerDataMaxNameBytes = 255;
inline constexpr uint32_t kTrackerDataMaxSide = 65535;
inline constexpr uint32_t kTrackerDataMaxKeypoints = 100000;
inline constexpr size_t kTrackerDataHeaderBytes = 32;
inline constexpr size_t kTrackerDataKeypointBytes = 24;
// The file name ending the build gives tracker data files.
inline constexpr const char* kTrackerDataExtension = ".qtd";

// CRC-32 (IEEE, reflected, as zlib's crc32) of the bytes.
uint32_t Crc32(std::string_view bytes);

// Whether a trackable name can be stored: 1 to 255 bytes, no NUL, no control characters.
bool ValidTrackableName(std::string_view name, std::string* reason = nullptr);

// The file's bytes for a page. False with `reason` when the page cannot be stored (its name,
// size or counts are out of range, or descriptors and keypoints disagree).
bool EncodeTrackerData(const PageFeatures& page, std::string* bytes, std::string* reason);

// Reads a file's bytes; false with `reason` when they are not a tracker data file of this
// version (see above). `page` is only written on success.
bool DecodeTrackerData(std::string_view bytes, PageFeatures* page, std::string* reason);

// Writes a page's file (replacing any file of that path whole: a reader never sees a part).
bool WriteTrackerDataFile(const std::string& path, const PageFeatures& page, std::string* reason);

// Reads one file. A file larger than the largest valid one is refused before it is read.
bool ReadTrackerDataFile(const std::string& path, PageFeatures* page, std::string* reason);

// What loading many files gave: the pages that loaded, in the order given, and a line per file
// that was skipped.
struct TrackerDataLoad {
    std::vector<PageFeatures> pages;
    std::vector<std::string> skipped;  // "tracker data PATH skipped: REASON", as logged
};

// Loads every file; a file that cannot be read, is no valid tracker data, or names a page that
// an earlier file already gave is skipped, and `log` (optional) gets its line. The rest load.
TrackerDataLoad LoadTrackerDataFiles(const std::vector<std::string>& paths,
                                     const std::function<void(const std::string&)>& log = {});

}  // namespace platform
