#pragma once

// The handlers of who is here: away (others' and the own), accounts, invitations, standard
// replies, MONITOR and the away reply of a query. UI thread, inside a delivery.

#include "irc/irc_event.h"
#include "presentation/presentation_context.h"

namespace tavlo {

/// away-notify: the users list shows the nick dimmed while away; the own nick sets the
/// own away state.
void handleAway(PresentationContext& context, IrcEvent& event);
/// account-notify: the users list names the account ("*": logged out).
void handleAccountChange(PresentationContext& context, IrcEvent& event);
/// invite-notify (and an invitation to the user): "* bob invited carol to #c".
void handleInvite(PresentationContext& context, IrcEvent& event);
/// FAIL / WARN / NOTE: the server's text in the tab its context names, else in System.
void handleStandardReply(PresentationContext& context, IrcEvent& event);
/// MONITOR 730 / 731: the query tabs of the nicks show them online or offline.
void handleMonitorStatus(PresentationContext& context, IrcEvent& event);
/// 330: "* bob is logged in as bobby", with the other WHOIS lines in System; the users
/// list names the account too.
void handleWhoisAccount(PresentationContext& context, IrcEvent& event);
/// 301: the away text in the nick's query tab, once until it changes; elsewhere in System.
void handleAwayReply(PresentationContext& context, IrcEvent& event);

/// account-tag: a live line whose `account` tag names its source's account updates it.
void noteAccountTag(PresentationContext& context, const IrcEvent& event);
/// The replies of a numeric no row claims that tell who is here: 305 / 306 set the own away
/// state (and are shown as usual), 734 says the server watches no more nicks. True when the
/// reply was shown here.
bool showPresenceReply(PresentationContext& context, const IrcEvent& event);
/// The user is away or back, as the server says; the bottom bar follows.
void setOwnAway(PresentationContext& context, bool away);

} // namespace tavlo
