// The video records the thumbnails are made for, read from the app's catalogue file, and the
// stable hash that picks each thumbnail's pictogram.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace art {

// ---- Records -------------------------------------------------------------------------------

struct VideoRecord {
    std::string id;
    std::string type;  // e.g. "1-1": grade and semester
    std::string title;
    int grade = 0;     // 1, 2 or 3, from the top-level key the record sits under
};

struct CatalogueRead {
    std::vector<VideoRecord> records;
    std::vector<std::string> warnings; // records that were skipped, and why
    std::string error;                 // set when the file could not be used at all
};

// Reads {"one":{"video_data_one":[...],...},"two":{..},"three":{..}} from `path`.
CatalogueRead ReadCatalogue(const std::string& path);

// Whether an id can name a file in the thumbnail folder (no separators, no dot names).
bool IsSafeFileStem(std::string_view id);

// ---- Hashing -------------------------------------------------------------------------------

// FNV-1a over the bytes; unlike std::hash it is the same on every platform and run.
std::uint32_t StableHash(std::string_view text);

} // namespace art
