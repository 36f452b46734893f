#pragma once

// Every line the client sends to the server: the registration sequence and one operation
// per command. Arguments are bytes already in the server's code page. Each argument is cut
// at its first CR, LF or NUL, so no caller can slip a second command into a line.
//
// Results: when not connected nothing is sent and the operation returns 1 (sendQuit 0);
// otherwise what IrcSession::sendBytes returns (sendUserMode always 0). Safe from any
// thread.

#include "irc/irc_session.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace tavlo {

/// Formats one line into `out` (IrcSession::FormatBufferSize bytes): each "%s" of `format`
/// takes the next argument, cut at its first CR, LF or NUL ("%%" is a "%"); then CR LF.
/// A line that does not fit is cut at a character boundary of `codePage` and still ends in
/// CR LF. Returns the length, CR LF included.
std::size_t formatCommandLine(char* out, const char* format,
                              std::initializer_list<QByteArrayView> arguments,
                              std::uint32_t codePage);

/// PASS (only with a non-empty password), sets *registrationNickPending, NICK, then USER.
/// Returns the result of the USER send. Called by connect().
int sendRegistration(IrcSession& session, const ConnectRequest& request);

/// "QUIT :<message>", or "QUIT" for an empty message. 0 when not connected.
int sendQuit(IrcSession& session, QByteArrayView message);
/// "NOTICE <target> :<text>"
int sendNotice(IrcSession& session, QByteArrayView target, QByteArrayView text);
/// "NAMES <channel>"
int sendNames(IrcSession& session, QByteArrayView channel);
/// "PRIVMSG <target> :<text>"
int sendPrivmsg(IrcSession& session, QByteArrayView target, QByteArrayView text);
/// "JOIN <channels>"
int sendJoin(IrcSession& session, QByteArrayView channels);
/// "PART <channel>"
int sendPart(IrcSession& session, QByteArrayView channel);
/// "KICK <channel> <nick>"
int sendKick(IrcSession& session, QByteArrayView channel, QByteArrayView nick);
/// The line as it stands.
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
