#pragma once

// Handlers of the server's numeric replies: the welcome with the after-connect lines and the
// rejoin, the message of the day, the channel list, WHOIS, the refused nicks and 442. Their
// lines go to "System". `text` is the reply's parameters, the own nick first.

#include "irc/irc_event.h"
#include "presentation/presentation_context.h"

#include <QString>
#include <QStringList>

namespace tavlo {

/// The MOTD's start and end marker.
inline constexpr char16_t MotdSeparator[] = u"--------";

/// The after-connect text cut into its lines: at each LF, without the CR before it; a last
/// line without a line end counts too.
QStringList afterConnectLines(const QString& text);

/// 001: registered; runs the after-connect lines, then rejoins every open tab.
void handleWelcome(PresentationContext& context, IrcEvent& event);
/// 375 and 376: the separator line, unless MOTD is set.
void handleMotdBoundary(PresentationContext& context, IrcEvent& event);
/// 372: one line of the message of the day, without its codes.
void handleMotdLine(PresentationContext& context, IrcEvent& event);
/// 321.
void handleListStart(PresentationContext& context, IrcEvent& event);
/// 322: "#chan users (topic)".
void handleListItem(PresentationContext& context, IrcEvent& event);
/// 323.
void handleListEnd(PresentationContext& context, IrcEvent& event);
/// 311.
void handleWhoisUser(PresentationContext& context, IrcEvent& event);
/// 312.
void handleWhoisServer(PresentationContext& context, IrcEvent& event);
/// 313: the text as it stands.
void handleWhoisOperator(PresentationContext& context, IrcEvent& event);
/// 317.
void handleWhoisIdle(PresentationContext& context, IrcEvent& event);
/// 319.
void handleWhoisChannels(PresentationContext& context, IrcEvent& event);
/// 378.
void handleWhoisHost(PresentationContext& context, IrcEvent& event);
/// 432, 433 and 436: shows the refusal; during registration tries the alternate nick once.
void handleNickError(PresentationContext& context, IrcEvent& event);
/// 442: the server no longer counts us in the channel, so its tab closes.
void handleNotOnChannel(PresentationContext& context, IrcEvent& event);
/// Says in "System" that the connection sends UTF-8 from now on.
void handleSendingUtf8(PresentationContext& context, IrcEvent& event);

/// The tab a reply to the user's request goes to: the one it was typed in while that is
/// open, else "System".
QString replyTab(PresentationContext& context, const QString& numeric, const QStringList& params);

/// A numeric reply no row claims, as it came (an error in red) in the tab of the request
/// it answers, else in "System".
void showNumericReply(PresentationContext& context, const IrcEvent& event);

/// A numeric reply no row claims, in words where its numbers mean something (a channel's
/// reply in that channel's tab when it is open); false when it has no words of its own and
/// is to be shown as it came.
bool showWordedReply(PresentationContext& context, const IrcEvent& event);

} // namespace tavlo
