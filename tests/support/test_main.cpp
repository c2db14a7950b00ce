// Test entry: one application object for every test, offscreen unless a
// display was asked for.
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/platform.h"

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
