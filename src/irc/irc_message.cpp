/*
 * Cuts the text of a server line into views without copying it. parseTags works on the part before
 * the first space and rewrites escaped values inside the buffer, while splitParams and
 * lineWithinLimits only read. The views it hands out stay tied to that buffer, so they end with
 * the line. splitParams relies on a terminating NUL, the other two on explicit bounds.
 */
#include "irc/irc_message.h"

#include <cstring>

namespace tavlo {

namespace {

/// What an escaped character after a backslash stands for; 0 for "drop the backslash".
char unescaped(char c)
{
    switch (c) {
    case ':':
        return ';';
    case 's':
        return ' ';
    case '\\':
        return '\\';
    case 'r':
        return '\r';
    case 'n':
        return '\n';
    default:
        return c;
    }
}

/// Unescapes [begin, end) in place; returns the new end.
char* unescapeValue(char* begin, char* end)
{
    // Most values have no escape: they stay as they are.
    char* out = static_cast<char*>(std::memchr(begin, '\\', static_cast<std::size_t>(end - begin)));
    if (!out) {
        return end;
    }
    // Writing never overtakes reading, because an escape turns two bytes into one: "a\:b" (4
    // bytes) becomes "a;b" (3), and the old last byte stays behind the new end.
    for (char* in = out; in < end; ++in) {
        if (*in != '\\') {
            *out++ = *in;
        } else if (in + 1 < end) {
            *out++ = unescaped(*++in);
        } // a lone backslash at the end is dropped
    }
    return out;
}

} // namespace

void parseTags(char* begin, char* end, std::vector<MessageTag>& out, bool* everyValued)
{
    out.clear();
    if (begin < end && *begin == '@') {
        ++begin;
    }
    bool valued = true;
    while (begin < end) {
        // The separator is searched before this value is unescaped, so a ";" that comes out of
        // "\:" cannot split the tag.
        char* semicolon =
            static_cast<char*>(std::memchr(begin, ';', static_cast<std::size_t>(end - begin)));
        char* tagEnd = semicolon ? semicolon : end;
        char* equals =
            static_cast<char*>(std::memchr(begin, '=', static_cast<std::size_t>(tagEnd - begin)));
        char* keyEnd = equals ? equals : tagEnd;
        // Empty pieces, as in "a=1;;b=2", do not count against the flag; a bare "b" clears it for
        // good.
        valued = valued && (equals || keyEnd == begin);
        if (keyEnd > begin) {
            MessageTag tag;
            tag.key = std::string_view(begin, static_cast<std::size_t>(keyEnd - begin));
            if (equals) {
                char* valueEnd = unescapeValue(equals + 1, tagEnd);
                tag.value =
                    std::string_view(equals + 1, static_cast<std::size_t>(valueEnd - (equals + 1)));
            }
            out.push_back(tag);
        }
        // After the last tag this is one past `end`, which is why the loop tests with "<".
        begin = tagEnd + 1;
    }
    if (everyValued) {
        *everyValued = valued;
    }
}

void splitParams(const char* text, IrcMessage& message)
{
    message.paramCount = 0;
    message.trailing = false;
    if (!text) {
        return;
    }
    const char* p = text;
    while (true) {
        while (*p == ' ') {
            ++p;
        }
        if (*p == '\0') {
            return;
        }
        // With 14 parameters stored, the fifteenth takes the rest, spaces included, so the index
        // never passes 14.
        if (*p == ':' || message.paramCount == MaxParams - 1) {
            // The trailing parameter, or the last one a full list has room for: the rest.
            const bool trailing = *p == ':';
            const char* start = trailing ? p + 1 : p;
            message.params[message.paramCount++] = std::string_view(start);
            message.trailing = trailing;
            return;
        }
        const char* end = std::strchr(p, ' ');
        const std::size_t length = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
        message.params[message.paramCount++] = std::string_view(p, length);
        p += length;
    }
}

bool lineWithinLimits(const char* line, std::size_t length)
{
    if (length == 0 || line[0] != '@') {
        return length <= MaxMessageBytes;
    }
    const char* space = static_cast<const char*>(std::memchr(line, ' ', length));
    const std::size_t tags = space ? static_cast<std::size_t>(space - line) : length;
    // The separating space counts for neither part: "@a=1 PING" has 9 bytes, 4 of tags and 4 of
    // message.
    const std::size_t message = space ? length - tags - 1 : 0;
    return tags <= MaxTagBytes && message <= MaxMessageBytes;
}

} // namespace tavlo
