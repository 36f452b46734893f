#pragma once

// Every line the client sends to the server: the registration sequence and one operation
// per command. Arguments are bytes already in the server's code page. Each argument is cut
// at its first CR, LF or NUL, so no caller can slip a second command into a line, and no
// line is longer than a server takes: a message too long for one line is sent in several.
//
// Results: when not connected nothing is sent and the operation returns
// CommandResult::NotConnected; otherwise what IrcSession::sendBytes returns (sendUserMode
// always 0). Safe from any thread.

#include "irc/command_line.h"
#include "irc/irc_session.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tavlo {

/// Room kept for "user@host" in the prefix a server relays the user's messages with, while
/// the server has not shown the user's own.
inline constexpr std::size_t UnknownUserHostBytes = 100;

/// The two commands whose text is split over several lines instead of being cut.
enum class MessageCommand { Privmsg, Notice };

/// Who the server will say a message comes from, and the code page of its bytes.
struct MessageSender {
    QByteArrayView nick;
    QByteArrayView userHost; ///< "user@host" as the server showed it; empty while unknown
    std::uint32_t codePage = 0;
};

/// The texts of the lines a PRIVMSG or NOTICE of `text` to `target` goes out as. Each is
/// short enough that the server can relay it, with the prefix ":nick!user@host ", in one
/// line of MaxLineBytes. A text that fits is one piece as it stands (an empty text too);
/// a longer one is cut at the last blank that fits, which is dropped, or else at the last
/// character boundary of the sender's code page. A CTCP ACTION ("\x01ACTION ...\x01") is
/// framed again on every piece. Target and text are first cut at their first CR, LF or NUL.
std::vector<QByteArray> splitMessage(MessageCommand command, QByteArrayView target,
                                     QByteArrayView text, const MessageSender& sender);

/// splitMessage with the session's own nick, user@host and code page: the pieces that
/// sendPrivmsg and sendNotice send, one line each, so a caller can show each piece as a line
/// of its own. Sent again one by one, each piece goes out as one line.
std::vector<QByteArray> messagePieces(const IrcSession& session, MessageCommand command,
                                      QByteArrayView target, QByteArrayView text);

/// "QUIT :<message>", or "QUIT" for an empty message. 0 when not connected.
int sendQuit(IrcSession& session, QByteArrayView message);
/// "NOTICE <target> :<text>", in as many lines as messagePieces gives. With several lines:
/// in direct mode the bytes of all of them, else what the last send returned; a send that
/// fails ends it with its result.
int sendNotice(IrcSession& session, QByteArrayView target, QByteArrayView text);
/// "NAMES <channel>"
int sendNames(IrcSession& session, QByteArrayView channel);
/// "PRIVMSG <target> :<text>", in as many lines as messagePieces gives (results as
/// sendNotice).
int sendPrivmsg(IrcSession& session, QByteArrayView target, QByteArrayView text);
/// The longest tag part a client may put in front of a line ("@" and the final space left
/// out): what servers take of client tags, on top of the MaxLineBytes of the line itself.
inline constexpr std::size_t MaxClientTagBytes = 4094;

/// "@<tags> PRIVMSG <target> :<piece>" (or NOTICE): one line, the piece as messagePieces
/// made it. The tags are cut at their first blank, CR, LF or NUL and at MaxClientTagBytes;
/// they do not count toward the MaxLineBytes the rest of the line keeps to. Results as
/// sendNotice.
int sendTaggedMessage(IrcSession& session, QByteArrayView tags, MessageCommand command,
                      QByteArrayView target, QByteArrayView piece);
/// "JOIN <channels>"
int sendJoin(IrcSession& session, QByteArrayView channels);
/// "PART <channel>"
int sendPart(IrcSession& session, QByteArrayView channel);
/// "KICK <channel> <nick>"
int sendKick(IrcSession& session, QByteArrayView channel, QByteArrayView nick);
/// The line as it stands, cut to fit. A PRIVMSG or NOTICE whose text does not fit goes out
/// as sendPrivmsg or sendNotice sends it.
int sendRaw(IrcSession& session, QByteArrayView line);
/// "MODE <target> <modes> <arguments>", or "MODE <target> <modes>" without arguments.
int sendMode(IrcSession& session, QByteArrayView target, QByteArrayView modes,
             QByteArrayView arguments = {});
/// "INFO <first> <second>"
int sendInfo(IrcSession& session, QByteArrayView first, QByteArrayView second);
/// "MODE <own nick> <modes>". 0 when connected, whatever the send did.
int sendUserMode(IrcSession& session, QByteArrayView modes);
/// "NICK <nick>"
int sendNick(IrcSession& session, QByteArrayView nick);
/// "AWAY :<text>", or "AWAY" for an empty text.
int sendAway(IrcSession& session, QByteArrayView text);
/// "PING <text>"
int sendPing(IrcSession& session, QByteArrayView text);
/// "WHOIS <nick>"
int sendWhois(IrcSession& session, QByteArrayView nick);
/// "TOPIC <channel> :<text>"
int sendTopic(IrcSession& session, QByteArrayView channel, QByteArrayView text);
/// "TOPIC <channel>": asks for the topic.
int requestTopic(IrcSession& session, QByteArrayView channel);

} // namespace tavlo
