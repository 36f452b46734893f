/*
 * Builds the client's outgoing lines from a format and byte arguments and hands them to the
 * session. Simple commands go through sendIfConnected. PRIVMSG and NOTICE pass from sendMessage
 * through messagePieces and splitMessage, which measure the line as the server will relay it, to
 * sendPieces, which sends one line per piece. sendRaw joins that path only when a typed message
 * does not fit, and sendTaggedMessage builds its own buffer for a piece that is already cut.
 * Nothing is stored here: nick, user@host, code page and connection state are asked from the
 * session on each call.
 */
#include "irc/irc_commands.h"

#include "irc/ctcp.h"
#include "platform/codepage.h"

#include <QByteArray>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

namespace tavlo {

namespace {

// `word` is matched against typed lines and its length counts toward the relayed line, while
// `format` is what is sent. Both must spell the same command, or splitMessage computes the wrong
// room.
struct MessageCommandRow {
    MessageCommand command;
    const char* word;
    const char* format;
};

constexpr MessageCommandRow MessageCommands[] = {
    {MessageCommand::Privmsg, "PRIVMSG", "PRIVMSG %s :%s"},
    {MessageCommand::Notice, "NOTICE", "NOTICE %s :%s"},
};

const MessageCommandRow& rowOf(MessageCommand command)
{
    for (const MessageCommandRow& row : MessageCommands) {
        if (row.command == command) {
            return row;
        }
    }
    // A value without a row is treated as PRIVMSG, so callers can use the reference without a
    // check.
    return MessageCommands[0];
}

// The connection can still close between the check and the send; the caller then gets whatever
// sendCommand returns.
int sendIfConnected(IrcSession& session, int notConnected, const char* format,
                    std::initializer_list<QByteArrayView> arguments)
{
    if (!session.isConnected()) {
        return notConnected;
    }
    return session.sendCommand(format, arguments);
}

int sendPieces(IrcSession& session, MessageCommand command, QByteArrayView target,
               const std::vector<QByteArray>& pieces)
{
    const char* format = rowOf(command).format;
    int result = 0;
    // Summed as size_t and clamped to INT_MAX at the end, so a long run of lines cannot overflow
    // the int result. Two lines of 300 and 40 bytes give 340 in direct mode.
    std::size_t total = 0;
    for (const QByteArray& piece : pieces) {
        result = session.sendCommand(format, {target, piece});
        // Pieces before this one have already gone out and are not taken back; their byte count is
        // dropped in favour of the failure.
        if (result == SendResult::NotConnected || result == SendResult::Failed) {
            return result; // closed meanwhile, or lost
        }
        total += static_cast<std::size_t>(result);
    }
    // Direct mode counts bytes; queued mode says "queued" once for all of them.
    return session.isTls() ? result : static_cast<int>(std::min<std::size_t>(total, INT_MAX));
}

int sendMessage(IrcSession& session, MessageCommand command, QByteArrayView target,
                QByteArrayView text)
{
    if (!session.isConnected()) {
        return CommandResult::NotConnected;
    }
    return sendPieces(session, command, target, messagePieces(session, command, target, text));
}

/// A typed PRIVMSG or NOTICE: its command, target and text.
struct RawMessage {
    MessageCommand command;
    QByteArrayView target;
    QByteArrayView text;
};

QByteArrayView skipSpaces(QByteArrayView text)
{
    while (text.startsWith(' ')) {
        text = text.sliced(1);
    }
    return text;
}

/// The parts of "PRIVMSG target :text" (any case, also with a one-word text without the
/// colon); nothing for any other line.
std::optional<RawMessage> parseRawMessage(QByteArrayView line)
{
    // The parts returned are views into `line`, so they hold only as long as its bytes do. A line
    // with no blank, or one that starts with a blank, is not taken as a message.
    const qsizetype wordEnd = line.indexOf(' ');
    if (wordEnd <= 0) {
        return std::nullopt;
    }
    const QByteArrayView word = line.first(wordEnd);
    const MessageCommandRow* row = nullptr;
    for (const MessageCommandRow& r : MessageCommands) {
        // Lengths are compared first, so neither "PRIV" nor "PRIVMSGS" matches. The word is not
        // NUL-terminated, which is why the comparison is bounded by its size.
        if (static_cast<std::size_t>(word.size()) == std::strlen(r.word) &&
            qstrnicmp(word.data(), r.word, static_cast<std::size_t>(word.size())) == 0) {
            row = &r;
        }
    }
    if (row == nullptr) {
        return std::nullopt;
    }
    QByteArrayView rest = skipSpaces(line.sliced(wordEnd));
    const qsizetype targetEnd = rest.indexOf(' ');
    // "PRIVMSG #a" stops here because no blank follows the target. A leading colon would make
    // everything after it a single parameter, leaving no separate text.
    if (targetEnd <= 0 || rest.startsWith(':')) {
        return std::nullopt;
    }
    const QByteArrayView target = rest.first(targetEnd);
    rest = skipSpaces(rest.sliced(targetEnd));
    // "privmsg #a :hi all" gives the target "#a" and the text "hi all"; blanks after the colon
    // belong to the text.
    if (rest.startsWith(':')) {
        return RawMessage{row->command, target, rest.sliced(1)};
    }
    // Several words without a colon are several parameters to the server, not one text, so such a
    // line is left for sendRaw to send as typed.
    if (!rest.isEmpty() && !rest.contains(' ')) {
        return RawMessage{row->command, target, rest};
    }
    return std::nullopt;
}

} // namespace

std::vector<QByteArray> splitMessage(MessageCommand command, QByteArrayView target,
                                     QByteArrayView text, const MessageSender& sender)
{
    // Cut before measuring, so the lengths below count only bytes that can be sent.
    target = target.first(static_cast<qsizetype>(safeLength(target)));
    text = text.first(static_cast<qsizetype>(safeLength(text)));

    // ":nick!user@host COMMAND target :text" as the server relays it, CR LF after it.
    const std::size_t userHost = sender.userHost.isEmpty()
                                     ? UnknownUserHostBytes
                                     : static_cast<std::size_t>(sender.userHost.size());
    // The single bytes are the colon, "!" and the blanks; the final 2 is " :". With a 5-byte nick,
    // an unknown user@host, PRIVMSG and a 5-byte target this is 1+5+1+100+1+7+1+5+2 = 123.
    const std::size_t fixed = 1 + static_cast<std::size_t>(sender.nick.size()) + 1 + userHost + 1 +
                              std::strlen(rowOf(command).word) + 1 +
                              static_cast<std::size_t>(target.size()) + 2;
    constexpr std::size_t lineRoom = MaxLineBytes - 2;
    // The values are unsigned, so a target that fills the line must give 0 here instead of
    // wrapping to a huge room.
    const std::size_t room = fixed < lineRoom ? lineRoom - fixed : 0;

    std::vector<QByteArray> pieces;
    if (static_cast<std::size_t>(text.size()) <= room) {
        pieces.push_back(text.toByteArray());
        return pieces;
    }

    QByteArrayView opening;
    QByteArrayView closing;
    QByteArrayView rest = text;
    if (ctcp::isAction(text)) {
        opening = ctcp::ActionOpening;
        closing = QByteArrayView(&ctcp::Delimiter, 1);
        rest = text.sliced(opening.size());
        // The closing delimiter may be missing from the input. It is removed when present because
        // addPiece puts one on each piece, and the last would otherwise carry two.
        if (rest.endsWith(ctcp::Delimiter)) {
            rest.chop(1);
        }
    }
    const std::size_t framing = static_cast<std::size_t>(opening.size() + closing.size());
    const std::size_t pieceRoom = room > framing ? room - framing : 0;
    // Copies the bytes, so the pieces do not depend on the caller's text.
    auto addPiece = [&](QByteArrayView piece) {
        QByteArray line;
        line.reserve(opening.size() + piece.size() + closing.size());
        line.append(opening).append(piece).append(closing);
        pieces.push_back(std::move(line));
    };

    while (static_cast<std::size_t>(rest.size()) > pieceRoom) {
        // A boundary of 0 means that not even the first character fits; the loop below then widens
        // the limit byte by byte until one does. Each round thus takes something from `rest`, and
        // the outer loop ends.
        std::size_t cut = codepage::characterBoundary(rest, pieceRoom, sender.codePage);
        // At least one character a line, however little room the target leaves.
        for (std::size_t limit = pieceRoom + 1; cut == 0; ++limit) {
            cut = codepage::characterBoundary(rest, limit, sender.codePage);
        }
        // A blank is a character of its own in every code page, so the last one at or before
        // the cut is a boundary too; a piece never starts empty.
        std::size_t blank = cut < static_cast<std::size_t>(rest.size()) ? cut : 0;
        // With room for 7 bytes, "hello world" is cut at 7 and steps back to the blank at 5,
        // giving "hello" and "world". With room for 5, the blank right at the cut is found at
        // once. A blank at index 0 does not count.
        while (blank > 0 && rest[static_cast<qsizetype>(blank)] != ' ') {
            --blank;
        }
        if (blank > 0) {
            addPiece(rest.first(static_cast<qsizetype>(blank)));
            rest = rest.sliced(static_cast<qsizetype>(blank) + 1);
        } else {
            addPiece(rest.first(static_cast<qsizetype>(cut)));
            rest = rest.sliced(static_cast<qsizetype>(cut));
        }
    }
    // `rest` is empty when the dropped blank was the last byte, and no extra line is sent for it.
    // An action without text that exceeds the room still yields one framed piece.
    if (!rest.isEmpty() || pieces.empty()) {
        addPiece(rest);
    }
    return pieces;
}

std::vector<QByteArray> messagePieces(const IrcSession& session, MessageCommand command,
                                      QByteArrayView target, QByteArrayView text)
{
    // MessageSender holds only views, so both arrays must live until splitMessage returns.
    const QByteArray nick = session.ownNick();
    const QByteArray userHost = session.ownUserHost();
    return splitMessage(command, target, text, {nick, userHost, session.codePage()});
}

int sendQuit(IrcSession& session, QByteArrayView message)
{
    // An empty message through the second format would send a bare "QUIT :".
    if (message.isEmpty()) {
        return sendIfConnected(session, CommandResult::NotConnected, "QUIT", {});
    }
    return sendIfConnected(session, CommandResult::NotConnected, "QUIT :%s", {message});
}

int sendNotice(IrcSession& session, QByteArrayView target, QByteArrayView text)
{
    return sendMessage(session, MessageCommand::Notice, target, text);
}

int sendNames(IrcSession& session, QByteArrayView channel)
{
    return sendIfConnected(session, CommandResult::NotConnected, "NAMES %s", {channel});
}

int sendPrivmsg(IrcSession& session, QByteArrayView target, QByteArrayView text)
{
    return sendMessage(session, MessageCommand::Privmsg, target, text);
}

int sendTaggedMessage(IrcSession& session, QByteArrayView tags, MessageCommand command,
                      QByteArrayView target, QByteArrayView piece)
{
    if (!session.isConnected()) {
        return CommandResult::NotConnected;
    }
    std::size_t tagLength = std::min(safeLength(tags), MaxClientTagBytes);
    // A blank ends the tag part of a line, so whatever followed it would be read as the command.
    // "+typing=active x" keeps 14 bytes.
    if (const qsizetype blank = tags.first(static_cast<qsizetype>(tagLength)).indexOf(' ');
        blank >= 0) {
        tagLength = static_cast<std::size_t>(blank);
    }
    // Without tags the line goes out plain, not with an empty "@ " in front.
    if (tagLength == 0) {
        return session.sendCommand(rowOf(command).format, {target, piece});
    }
    // The tag part, then the line as sendCommand would make it: the tags take none of its room.
    char line[1 + MaxClientTagBytes + 1 + MaxLineBytes];
    line[0] = '@';
    std::memcpy(line + 1, tags.data(), tagLength);
    line[1 + tagLength] = ' ';
    // Counts "@" and the blank: 14 tag bytes put the command at offset 16. Even the longest tags
    // leave MaxLineBytes behind them in the buffer.
    const std::size_t head = tagLength + 2;
    const std::size_t length =
        formatCommandLine(line + head, rowOf(command).format, {target, piece}, session.codePage());
    return session.sendBytes(line, head + length);
}

int sendJoin(IrcSession& session, QByteArrayView channels)
{
    return sendIfConnected(session, CommandResult::NotConnected, "JOIN %s", {channels});
}

int sendPart(IrcSession& session, QByteArrayView channel)
{
    return sendIfConnected(session, CommandResult::NotConnected, "PART %s", {channel});
}

int sendKick(IrcSession& session, QByteArrayView channel, QByteArrayView nick)
{
    return sendIfConnected(session, CommandResult::NotConnected, "KICK %s %s", {channel, nick});
}

int sendRaw(IrcSession& session, QByteArrayView line)
{
    if (!session.isConnected()) {
        return CommandResult::NotConnected;
    }
    line = line.first(static_cast<qsizetype>(safeLength(line)));
    if (const std::optional<RawMessage> message = parseRawMessage(line)) {
        const std::vector<QByteArray> pieces =
            messagePieces(session, message->command, message->target, message->text);
        // More than one piece means the relayed line would be too long, even if the typed one
        // fits. A single piece with an overlong line comes from surplus blanks between the parts,
        // which rebuilding the line removes. Otherwise the line keeps its typed case and spacing.
        if (pieces.size() > 1 || static_cast<std::size_t>(line.size()) > MaxLineBytes - 2) {
            return sendPieces(session, message->command, message->target, pieces);
        }
    }
    // The line is passed as an argument so that a percent sign in it is not read as a format.
    return session.sendCommand("%s", {line});
}

int sendMode(IrcSession& session, QByteArrayView target, QByteArrayView modes,
             QByteArrayView arguments)
{
    // Keeps a trailing blank off the line when there are no arguments.
    if (arguments.isEmpty()) {
        return sendIfConnected(session, CommandResult::NotConnected, "MODE %s %s", {target, modes});
    }
    return sendIfConnected(session, CommandResult::NotConnected, "MODE %s %s %s",
                           {target, modes, arguments});
}

int sendInfo(IrcSession& session, QByteArrayView first, QByteArrayView second)
{
    return sendIfConnected(session, CommandResult::NotConnected, "INFO %s %s", {first, second});
}

int sendUserMode(IrcSession& session, QByteArrayView modes)
{
    if (!session.isConnected()) {
        return CommandResult::NotConnected;
    }
    const QByteArray nick = session.ownNick();
    session.sendCommand("MODE %s %s", {nick, modes});
    return 0;
}

int sendNick(IrcSession& session, QByteArrayView nick)
{
    return sendIfConnected(session, CommandResult::NotConnected, "NICK %s", {nick});
}

int sendAway(IrcSession& session, QByteArrayView text)
{
    // AWAY without a parameter marks the user as back, so an empty text must not go out with a
    // colon.
    if (text.isEmpty()) {
        return sendIfConnected(session, CommandResult::NotConnected, "AWAY", {});
    }
    return sendIfConnected(session, CommandResult::NotConnected, "AWAY :%s", {text});
}

int sendPing(IrcSession& session, QByteArrayView text)
{
    // No colon is put before the text, so the server reads blanks in it as separating parameters.
    return sendIfConnected(session, CommandResult::NotConnected, "PING %s", {text});
}

int sendWhois(IrcSession& session, QByteArrayView nick)
{
    return sendIfConnected(session, CommandResult::NotConnected, "WHOIS %s", {nick});
}

int sendTopic(IrcSession& session, QByteArrayView channel, QByteArrayView text)
{
    // An empty text is sent as "TOPIC <channel> :", which asks the server to clear the topic;
    // requestTopic leaves the colon out and only asks for it.
    return sendIfConnected(session, CommandResult::NotConnected, "TOPIC %s :%s", {channel, text});
}

int requestTopic(IrcSession& session, QByteArrayView channel)
{
    return sendIfConnected(session, CommandResult::NotConnected, "TOPIC %s", {channel});
}

} // namespace tavlo
