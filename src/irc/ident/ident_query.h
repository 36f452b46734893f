#pragma once

// Reading an identification-protocol query and building the answer line (RFC 1413).

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string_view>

namespace tavlo {

/// The two port numbers of one query. A number that cannot be read is 0.
struct IdentQuery {
    std::int64_t serverPort = 0; ///< port on the answering host (first number)
    std::int64_t clientPort = 0; ///< port on the asking host (second number)
    bool valid = false;          ///< both read and both in 1 to 65535
};

/// Reads the two comma-separated numbers of the query's first line; each field is digits
/// with blanks around them, or it counts as unreadable. Never reads past `bytes`.
IdentQuery parseIdentQuery(std::string_view bytes);

/// The reply text without its line end: the USERID form for a valid query, the
/// INVALID-PORT error form otherwise. Not yet converted to bytes.
QString identReplyText(const IdentQuery& query, const QString& systemName, const QString& userId);

} // namespace tavlo
