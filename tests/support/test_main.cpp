// Every test binary runs with its own XDG folders and, for widgets, the offscreen platform.
// gtest_discover_tests runs binaries without the test's environment, so the defaults are
// set here rather than in CMake.

#include "test_env.h"

#include <gtest/gtest.h>

#include <QDir>

#include <clocale>
#include <cstdlib>

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const QByteArray root = QDir(tavlo::test::scratchDir()).absolutePath().toLocal8Bit();
    QDir().mkpath(QString::fromLocal8Bit(root + "/config"));
    QDir().mkpath(QString::fromLocal8Bit(root + "/data"));
    setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
