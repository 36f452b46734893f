#pragma once

// Typing notices from TAGMSG, and the events that end them before their time. UI thread,
// inside a delivery.

#include "irc/irc_event.h"
#include "presentation/presentation_context.h"

namespace tavlo {

/// TAGMSG with a typing tag: "bob is typing" under the input box of the channel's tab or of
/// bob's query tab, when one is open and the TypingNotices setting is on.
void handleTyping(PresentationContext& context, IrcEvent& event);

/// Ends the typing the event ends: a typer's own line, their PART, KICK, QUIT, the new name
/// of a NICK, the end of the connection. Called for every event while someone types.
void endTypingBy(PresentationContext& context, const IrcEvent& event);

} // namespace tavlo
