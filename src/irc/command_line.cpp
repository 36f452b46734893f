/*
 * Builds one protocol line in the caller's buffer from a format that knows "%s" and "%%". Literal
 * text and arguments pass through one bounded copy step, and CR LF closes the line even when the
 * text was cut. The buffer must have room for MaxLineBytes; no terminating NUL is written.
 */
#include "irc/command_line.h"

#include "platform/codepage.h"

#include <algorithm>
#include <cstring>

namespace tavlo {

/// Bytes of `argument` before its first CR, LF or NUL.
std::size_t safeLength(QByteArrayView argument)
{
    const char* data = argument.data();
    const auto size = static_cast<std::size_t>(argument.size());
    for (std::size_t i = 0; i < size; ++i) {
        // Any of these could end the line early, so "hi\r\nQUIT" contributes only "hi".
        if (data[i] == '\r' || data[i] == '\n' || data[i] == '\0') {
            return i;
        }
    }
    return size;
}

std::size_t formatCommandLine(char* out, const char* format,
                              std::initializer_list<QByteArrayView> arguments,
                              std::uint32_t codePage)
{
    constexpr std::size_t limit = MaxLineBytes - 2; // room for CR LF
    std::size_t length = 0;
    bool full = false;
    // An argument that does not fit is cut between two of its characters; the literal parts
    // of the formats are ASCII.
    auto put = [&](const char* bytes, std::size_t count, bool isArgument) {
        if (full || count == 0) {
            return;
        }
        std::size_t take = std::min(count, limit - length);
        if (take < count) {
            // Once a piece is cut, later ones are dropped too, even if they would fit, so no text
            // follows a gap.
            full = true;
            if (isArgument) {
                take = codepage::characterBoundary(
                    QByteArrayView(bytes, static_cast<qsizetype>(count)), take, codePage);
            }
        }
        std::memcpy(out + length, bytes, take);
        length += take;
    };

    auto argument = arguments.begin();
    const char* f = format;
    while (*f != '\0') {
        if (f[0] == '%' && f[1] == 's') {
            // A "%s" with no argument left adds nothing, and surplus arguments are ignored.
            if (argument != arguments.end()) {
                put(argument->data(), safeLength(*argument), true);
                ++argument;
            }
            f += 2;
        } else if (f[0] == '%' && f[1] == '%') {
            put("%", 1, false);
            f += 2;
        } else {
            // Stepping past the first character guarantees progress: a '%' before anything else,
            // as in "%d", is copied as it stands.
            const char* literal = f++;
            while (*f != '\0' && *f != '%') {
                ++f;
            }
            put(literal, static_cast<std::size_t>(f - literal), false);
        }
    }
    out[length++] = '\r';
    out[length++] = '\n';
    return length;
}

} // namespace tavlo
