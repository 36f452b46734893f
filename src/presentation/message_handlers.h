#pragma once

// The handlers of the two message events: PRIVMSG (channel messages, actions, private
// messages that open a query, the CTCP VERSION answer) and NOTICE. UI thread, inside the
// delivery; the event's strings are converted already.

#include "irc/irc_event.h"
#include "presentation/presentation_context.h"

namespace tavlo {

/// A PRIVMSG line: `target` the first parameter, `text` the rest with its ":".
void handlePrivateMessage(PresentationContext& context, IrcEvent& event);
/// A NOTICE line; every notice goes to "System".
void handleNotice(PresentationContext& context, IrcEvent& event);

} // namespace tavlo
