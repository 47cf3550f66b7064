// Every test binary's entry point: the places of the source tree and of the built
// programs, and the dummy SDL drivers, unless the caller already set them.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QUILLET_SOURCE_DIR", QUILLET_TEST_SOURCE_DIR, 0);
    setenv("QUILLET_BIN_DIR", QUILLET_TEST_BIN_DIR, 0);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
