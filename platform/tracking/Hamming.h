#pragma once
// Hamming distances between 256-bit binary descriptors, stored as four 64-bit words each.
// The machine's population-count instruction is used where it has one (chosen at load time);
// the OpenCV build we link counts bits without it.
#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr int kDescriptorWords = 4;

// Bits that differ between two descriptors (0 ... 256).
int HammingDistance(const uint64_t* a, const uint64_t* b);

// The two nearest of `count` train descriptors to one query: their distances (256 when there
// is none) and the index of the nearest (-1 when there is none).
struct TwoNearest {
    int best = 256;
    int second = 256;
    int index = -1;
};
TwoNearest FindTwoNearest(const uint64_t* query, const uint64_t* train, int count);

// The nearest of the train descriptors named by `indices` (a hash bucket).
struct Nearest {
    int distance = 256;
    uint32_t index = 0;
};
void FindNearestOf(const uint64_t* query, const uint64_t* train, const uint32_t* indices, int count, Nearest* best);

}  // namespace platform
