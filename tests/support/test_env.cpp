#include "test_env.h"

#include <QDir>
#include <QTemporaryDir>

namespace tavlo::test {

namespace {
QTemporaryDir& scratch()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tavlo-test-XXXXXX"));
    return dir;
}
}  // namespace

QString scratchDir()
{
    return scratch().path();
}

QString makeTempDir(const QString& prefix)
{
    static int counter = 0;
    const QString path = scratchDir() + QLatin1Char('/') + prefix + QString::number(++counter);
    QDir().mkpath(path);
    return path;
}

}  // namespace tavlo::test
