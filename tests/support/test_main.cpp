// Every test binary runs with its own XDG folders and, for widgets, the offscreen platform.
// gtest_discover_tests runs binaries without the test's environment, so the defaults are
// set here rather than in CMake.

#include "test_env.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    tavlo::test::prepareTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
