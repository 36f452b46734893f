#pragma once

// The handlers of what happens in channels: joins, parts, kicks, quits, nick changes, modes,
// topics and the end of a names list. They open a channel's tab on the server's
// confirmation of the user's own JOIN and close it on that of the own PART; membership
// itself is the parser's. UI thread, inside the delivery.

#include "irc/irc_event.h"
#include "presentation/presentation_context.h"

namespace tavlo {

/// JOIN; `text` is the channel, with or without its ":".
void handleJoin(PresentationContext& context, IrcEvent& event);
/// PART; `text` is "#chan" or "#chan :reason".
void handlePart(PresentationContext& context, IrcEvent& event);
/// KICK; `text` is "#chan nick :reason".
void handleKick(PresentationContext& context, IrcEvent& event);
/// One channel of a QUIT: `target` the channel, `text` the quit message with its ":".
void handleChannelQuit(PresentationContext& context, IrcEvent& event);
/// NICK; `text` is the new nick, normally with a ":".
void handleNickChange(PresentationContext& context, IrcEvent& event);
/// MODE; the parameters are `raw`, the setter the message's nick.
void handleMode(PresentationContext& context, IrcEvent& event);
/// TOPIC; `text` is "#chan :topic".
void handleTopic(PresentationContext& context, IrcEvent& event);
/// Reply 332; `text` is "me #chan :topic".
void handleTopicReply(PresentationContext& context, IrcEvent& event);
/// Reply 366; `text` is "me #chan :End of /NAMES list.". Ends the answer to a typed NAMES.
void handleNamesEnd(PresentationContext& context, IrcEvent& event);
/// Reply 353 (a StatusText with `command` "353", the channel in `target`, the names in
/// `text`): kept for the answer when the user typed a NAMES for it, else nothing.
void gatherNames(PresentationContext& context, const IrcEvent& event);

} // namespace tavlo
