/*
 * Finds a data file by cleaning the requested relative name and trying a fixed series of places,
 * where the first match wins. An empty string means that the name was refused or nothing matched.
 */
#include "platform/program_data.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tavlo::paths {

namespace {

bool isFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

} // namespace

QString programDataFile(const QString& name)
{
    // Only plain names below the folder: a setting cannot point this at "../../etc/x".
    const QString clean = QDir::cleanPath(name);
    // Cleaning has already folded inner dots, so "a/../../x" arrives as "../x" and is refused,
    // while "a/../b" passes as "b".
    if (clean.isEmpty() || QDir::isAbsolutePath(clean) || clean == u".." ||
        clean.startsWith(u"../") || clean == u".") {
        return {};
    }
    const QString relative = QLatin1String(ProgramDataFolder) + u'/' + clean;
    QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation, relative);
    if (!found.isEmpty()) {
        return found;
    }
    // applicationDirPath() needs an application object, so this place is skipped when none exists
    // yet.
    if (QCoreApplication::instance() != nullptr) {
        const QString besideProgram =
            QCoreApplication::applicationDirPath() + QStringLiteral("/../share/") + relative;
        if (isFile(besideProgram)) {
            return QDir::cleanPath(besideProgram);
        }
    }
#ifdef TAVLO_SOURCE_RESOURCES_DIR
    const QString inSourceTree = QStringLiteral(TAVLO_SOURCE_RESOURCES_DIR "/") + clean;
    if (isFile(inSourceTree)) {
        return inSourceTree;
    }
#endif
    return {};
}

} // namespace tavlo::paths
