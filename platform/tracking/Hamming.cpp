/*
 * Compares 256-bit descriptors by XORing them word by word and counting the set bits, so a smaller
 * count means a closer match. The two searches are linear scans that keep no state between calls:
 * one ranks a contiguous block of descriptors, the other visits only listed positions and improves
 * a result the caller owns.
 */
#include "platform/tracking/Hamming.h"

// With GCC on x86-64 every function below is built twice, with and without the popcount
// instruction, and the loader picks the one the processor runs.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define QUILLET_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define QUILLET_POPCOUNT_CLONES
#endif

namespace platform {

namespace {
inline int Distance(const uint64_t* a, const uint64_t* b) {
    return __builtin_popcountll(a[0] ^ b[0]) + __builtin_popcountll(a[1] ^ b[1]) +
           __builtin_popcountll(a[2] ^ b[2]) + __builtin_popcountll(a[3] ^ b[3]);
}
}  // namespace

QUILLET_POPCOUNT_CLONES
int HammingDistance(const uint64_t* a, const uint64_t* b) { return Distance(a, b); }

QUILLET_POPCOUNT_CLONES
TwoNearest FindTwoNearest(const uint64_t* query, const uint64_t* train, int count) {
    TwoNearest out;
    const uint64_t q0 = query[0], q1 = query[1], q2 = query[2], q3 = query[3];
    for (int i = 0; i < count; ++i) {
        // Widened before multiplying, so the word offset cannot overflow int.
        const uint64_t* t = train + static_cast<size_t>(i) * kDescriptorWords;
        const int d = __builtin_popcountll(q0 ^ t[0]) + __builtin_popcountll(q1 ^ t[1]) +
                      __builtin_popcountll(q2 ^ t[2]) + __builtin_popcountll(q3 ^ t[3]);
        // Strict comparisons let the earliest of equals keep the index, while a tie still fills
        // second: distances 40, 30, 30 end as best 30, second 30, index 1. A distance of 256 is
        // never recorded.
        if (d < out.second) {
            if (d < out.best) {
                out.second = out.best;
                out.best = d;
                out.index = i;
            } else {
                out.second = d;
            }
        }
    }
    return out;
}

// Does not reset *best, so one result can be carried across several index lists; an empty list
// leaves it unchanged.
QUILLET_POPCOUNT_CLONES
void FindNearestOf(const uint64_t* query, const uint64_t* train, const uint32_t* indices, int count, Nearest* best) {
    for (int i = 0; i < count; ++i) {
        const uint32_t index = indices[i];
        const int d = Distance(query, train + static_cast<size_t>(index) * kDescriptorWords);
        if (d < best->distance) {
            best->distance = d;
            best->index = index;
        }
    }
}

}  // namespace platform
