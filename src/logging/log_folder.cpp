/*
 * Opens the log folder, then a log file relative to that folder's descriptor, and hands back an
 * invalid descriptor with the reason in errno when either fails its type or owner check.
 */
#include "logging/log_folder.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlo {

namespace {

// Asks the open descriptor, not the path, so a name replaced meanwhile cannot change what was
// checked.
bool ownedBySelf(int fd, mode_t type)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 && (info.st_mode & S_IFMT) == type && info.st_uid == ::geteuid();
}

} // namespace

unique_fd openOwnLogFolder(const QByteArray& folderPath)
{
    // A link to a folder of this user's own is fine: the owner of what it leads to counts.
    unique_fd folder;
    do {
        folder.reset(::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    } while (!folder.valid() && errno == EINTR);
    if (!folder.valid()) {
        if (errno != ENOENT) {
            // Folds other failures, such as ENOTDIR, into the one code logFolderRefused() tests
            // for.
            errno = EACCES;
        }
        return folder;
    }
    if (!ownedBySelf(folder.get(), S_IFDIR)) {
        folder.reset();
        // Set after reset(), since closing may change errno.
        errno = EACCES;
    }
    return folder;
}

unique_fd openOwnLogFile(int folder, const QByteArray& name, int mode)
{
    unique_fd file;
    do {
        // O_NONBLOCK keeps a special file under this name from stalling the open before the type
        // check.
        file.reset(::openat(
            folder, name.constData(),
            O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, mode));
    } while (!file.valid() && errno == EINTR);
    if (file.valid() && !ownedBySelf(file.get(), S_IFREG)) {
        file.reset();
        errno = EACCES;
    }
    return file;
}

bool logFolderRefused(const QString& folder)
{
    if (folder.isEmpty()) {
        return false;
    }
    const unique_fd fd = openOwnLogFolder(QFile::encodeName(folder));
    return !fd.valid() && errno == EACCES;
}

} // namespace tavlo
