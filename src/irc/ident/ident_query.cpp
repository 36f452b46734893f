#include "irc/ident/ident_query.h"

#include <algorithm>

namespace tavlo {

namespace {

constexpr std::int64_t MaxPort = 65535;
// Eleven digits hold any 32-bit value; a longer run is not a port anyone meant.
constexpr std::size_t MaxDigits = 11;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

/// Reads one field as a number: decimal digits with blanks around them and nothing else.
/// -1 when the field is not such a number.
std::int64_t readNumber(std::string_view field)
{
    while (!field.empty() && isBlank(field.front())) {
        field.remove_prefix(1);
    }
    while (!field.empty() && isBlank(field.back())) {
        field.remove_suffix(1);
    }
    if (field.empty() || field.size() > MaxDigits) {
        return -1;
    }
    std::int64_t value = 0;
    for (const char c : field) {
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

bool inPortRange(std::int64_t value)
{
    return value >= 1 && value <= MaxPort;
}

} // namespace

IdentQuery parseIdentQuery(std::string_view bytes)
{
    // Only the first line counts; a NUL ends it as well.
    const std::size_t lineEnd = bytes.find_first_of(std::string_view("\r\n\0", 3));
    const std::string_view line = bytes.substr(0, lineEnd);
    const std::size_t comma = line.find(',');
    const std::int64_t first = readNumber(line.substr(0, comma));
    const std::int64_t second =
        comma == std::string_view::npos ? -1 : readNumber(line.substr(comma + 1));

    IdentQuery query;
    query.serverPort = std::max<std::int64_t>(first, 0);
    query.clientPort = std::max<std::int64_t>(second, 0);
    query.valid = inPortRange(first) && inPortRange(second);
    return query;
}

QString identReplyText(const IdentQuery& query, const QString& systemName, const QString& userId)
{
    if (!query.valid) {
        return QStringLiteral("%1 , %2 : ERROR : INVALID-PORT")
            .arg(query.serverPort)
            .arg(query.clientPort);
    }
    return QStringLiteral("%1, %2 : USERID : %3 : %4")
        .arg(query.serverPort)
        .arg(query.clientPort)
        .arg(systemName, userId);
}

} // namespace tavlo
