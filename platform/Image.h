#pragma once
// A CPU-side picture: tightly packed 8-bit RGBA, straight alpha, rows top to bottom.
#include <cstdint>
#include <vector>

namespace platform {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes
    bool Empty() const { return width <= 0 || height <= 0; }
};

}  // namespace platform
