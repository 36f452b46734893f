#include "irc/ident/ident_query.h"

namespace tavlo {

namespace {

constexpr std::int64_t MaxPort = 65535;
// Eleven digits are enough for any 32-bit value; a longer run is not a port anyone meant.
constexpr int MaxDigits = 11;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

void skipBlanks(std::string_view bytes, std::size_t& pos)
{
    while (pos < bytes.size() && isBlank(bytes[pos])) {
        ++pos;
    }
}

/// Reads a run of decimal digits at `pos`; false when there is none or it is too long.
bool readNumber(std::string_view bytes, std::size_t& pos, std::int64_t& value)
{
    value = 0;
    int digits = 0;
    while (pos < bytes.size() && bytes[pos] >= '0' && bytes[pos] <= '9') {
        if (++digits > MaxDigits) {
            return false;
        }
        value = value * 10 + (bytes[pos] - '0');
        ++pos;
    }
    return digits > 0;
}

bool endsField(std::string_view bytes, std::size_t pos)
{
    return pos >= bytes.size() || bytes[pos] == '\r' || bytes[pos] == '\n' || bytes[pos] == '\0';
}

bool inPortRange(std::int64_t value)
{
    return value >= 1 && value <= MaxPort;
}

} // namespace

IdentQuery parseIdentQuery(std::string_view bytes)
{
    IdentQuery query;
    std::size_t pos = 0;

    skipBlanks(bytes, pos);
    std::int64_t first = 0;
    bool firstRead = readNumber(bytes, pos, first);
    skipBlanks(bytes, pos);
    // Without the comma there is no second number to look for.
    const bool hasComma = pos < bytes.size() && bytes[pos] == ',';
    if (!hasComma) {
        firstRead = firstRead && endsField(bytes, pos);
        query.serverPort = firstRead ? first : 0;
        return query;
    }
    query.serverPort = firstRead ? first : 0;
    ++pos;

    skipBlanks(bytes, pos);
    std::int64_t second = 0;
    bool secondRead = readNumber(bytes, pos, second);
    skipBlanks(bytes, pos);
    secondRead = secondRead && endsField(bytes, pos);
    query.clientPort = secondRead ? second : 0;

    query.valid = firstRead && secondRead && inPortRange(first) && inPortRange(second);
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
