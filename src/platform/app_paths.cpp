/*
 * Builds the per-user settings and data paths from Qt's standard locations, and creates a folder
 * by recursing up to the first existing parent.
 */
#include "platform/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <sys/stat.h>

namespace tavlo::paths {

namespace {
constexpr auto ProgramFolder = QLatin1String("/Tavlo");
}

QString settingsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + ProgramFolder +
           QStringLiteral("/Tavlo.conf");
}

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + ProgramFolder;
}

bool makePrivateFolder(const QString& path)
{
    if (path.isEmpty()) {
        return false;
    }
    // Drops a trailing '/', since absolutePath() below would turn "/a/b/" into "/a/b", not the
    // parent "/a".
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    QFileInfo info(clean);
    if (info.isDir()) {
        return true;
    }
    // Parents first, so each level that is missing is made with mode 0700.
    const QString parent = info.absolutePath();
    // The root is its own parent, so the comparison ends the recursion there.
    if (parent != clean && !QFileInfo(parent).isDir() && !makePrivateFolder(parent)) {
        return false;
    }
    if (::mkdir(QFile::encodeName(clean).constData(), 0700) == 0) {
        return true;
    }
    // Another process may have made the folder since the check above; a plain file also gives
    // EEXIST, hence the fresh isDir().
    return errno == EEXIST && QFileInfo(clean).isDir();
}

} // namespace tavlo::paths
