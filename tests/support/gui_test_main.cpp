// The main() of widget tests: the same scratch XDG folders as every test, the offscreen
// platform unless the caller chose another (to watch a test under a real display), and the
// QApplication widgets need.

#include "test_env.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv)
{
    tavlo::test::prepareTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
