#pragma once

// The chat logs' folder must be this user's own: in a folder another user owns, they could
// put a file of theirs (or a link) in the place of a log and read every line appended to it.

#include "platform/unique_fd.h"

#include <QByteArray>
#include <QString>

namespace tavlo {

/// Opens `folderPath` for openat() when it is a folder this user owns; invalid otherwise
/// (errno ENOENT when it is missing, EACCES when it is someone else's or no folder).
unique_fd openOwnLogFolder(const QByteArray& folderPath);

/// Opens (creating with mode 0600) the log file `name` in the folder `folder` for appending;
/// never through a link, and only a plain file this user owns. Invalid otherwise.
unique_fd openOwnLogFile(int folder, const QByteArray& name, int mode);

/// True when `folder` exists but logs are refused there (another user's, or no folder), so
/// the user can be told once.
bool logFolderRefused(const QString& folder);

} // namespace tavlo
