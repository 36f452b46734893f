/*
 * Points the process at a scratch folder that lasts until exit, when the static QTemporaryDir
 * removes it.
 */
#include "test_env.h"

#include <QDir>
#include <QTemporaryDir>

#include <clocale>
#include <cstdlib>

namespace tavlo::test {

namespace {
QTemporaryDir& scratch()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tavlo-test-XXXXXX"));
    return dir;
}
} // namespace

void prepareTestEnvironment()
{
    std::setlocale(LC_ALL, "");
    // The final 0 keeps a platform chosen by the caller; the XDG folders below use 1 and replace
    // theirs.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const QByteArray root = QDir(scratchDir()).absolutePath().toLocal8Bit();
    QDir().mkpath(QString::fromLocal8Bit(root + "/config"));
    QDir().mkpath(QString::fromLocal8Bit(root + "/data"));
    setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
}

QString scratchDir()
{
    return scratch().path();
}

QString makeTempDir(const QString& prefix)
{
    static int counter = 0;
    // The counter is shared by the prefixes: "a" then "b" give a1 and b2.
    const QString path = scratchDir() + QLatin1Char('/') + prefix + QString::number(++counter);
    QDir().mkpath(path);
    return path;
}

} // namespace tavlo::test
