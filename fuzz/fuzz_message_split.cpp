// The message cutter and the line formatter over arbitrary bytes in every code page of the
// table: every piece fits in a relayed line, the pieces give back the text less the blanks
// at the cuts, every cut falls between two characters, and a formatted line is one line of
// at most 512 bytes.

#include "irc/irc_commands.h"
#include "platform/codepage.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

constexpr QByteArrayView ActionOpening = "\x01"
                                         "ACTION ";

/// The text before its first CR, LF or NUL, as the commands send it.
QByteArrayView sendable(QByteArrayView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n' || text[i] == '\0') {
            return text.first(i);
        }
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tavlo;
    if (size < 3) {
        return 0;
    }
    const std::uint32_t codePage =
        codepage::TableCodePages[data[0] % codepage::TableCodePages.size()];
    const MessageCommand command = data[1] & 1 ? MessageCommand::Notice : MessageCommand::Privmsg;
    const bool knownHost = (data[1] & 2) != 0;
    const QByteArray target(1 + data[2] % 64, '#');
    // An exact-size copy, so that reading one byte too far is caught by the sanitizer.
    const std::size_t length = size - 3;
    const auto copy = std::make_unique<char[]>(length == 0 ? 1 : length);
    for (std::size_t i = 0; i < length; ++i) {
        copy[i] = static_cast<char>(data[3 + i]);
    }
    const QByteArrayView text(copy.get(), static_cast<qsizetype>(length));

    const MessageSender sender{"fuzzer", knownHost ? QByteArrayView("~f@host.example") : "",
                               codePage};
    const std::vector<QByteArray> pieces = splitMessage(command, target, text, sender);
    check(!pieces.empty());

    const QByteArrayView whole = sendable(text);
    const std::size_t prefix = 1 + 6 + 1 + (knownHost ? 15 : UnknownUserHostBytes) + 1 +
                               (command == MessageCommand::Privmsg ? 8 : 7) +
                               static_cast<std::size_t>(target.size()) + 2;
    if (prefix + static_cast<std::size_t>(whole.size()) <= MaxLineBytes - 2) {
        check(pieces.size() == 1 && pieces.front() == whole);
    } else {
        // Split: each piece fits, is framed like the text, and the pieces give the text back.
        const bool framed = whole.startsWith(ActionOpening);
        QByteArrayView body = whole;
        if (framed) {
            body = body.sliced(ActionOpening.size());
            if (body.endsWith('\x01')) {
                body.chop(1);
            }
        }
        qsizetype at = 0;
        for (QByteArrayView piece : pieces) {
            check(prefix + static_cast<std::size_t>(piece.size()) <= MaxLineBytes - 2);
            if (framed) {
                check(piece.startsWith(ActionOpening) && piece.endsWith('\x01'));
                piece = piece.sliced(ActionOpening.size()).chopped(1);
            }
            check(!piece.isEmpty());
            check(body.sliced(at).startsWith(piece));
            at += piece.size();
            // The cut falls between two characters: the start of the rest is a boundary.
            check(codepage::characterBoundary(body, static_cast<std::size_t>(at), codePage) ==
                  static_cast<std::size_t>(at));
            if (at < body.size() && body[at] == ' ') {
                ++at; // the blank of a cut is dropped, even the text's last
            }
        }
        check(at == body.size());
    }

    char line[MaxLineBytes];
    const std::size_t n = formatCommandLine(line, "PRIVMSG %s :%s", {target, text}, codePage);
    check(n >= 2 && n <= MaxLineBytes);
    check(line[n - 2] == '\r' && line[n - 1] == '\n');
    for (std::size_t i = 0; i + 2 < n; ++i) {
        check(line[i] != '\r' && line[i] != '\n' && line[i] != '\0');
    }
    return 0;
}
