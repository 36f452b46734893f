#pragma once

// Routes each event from the network side to the handler of its type, after converting
// its byte strings with the connection's code page.

#include "irc/irc_event.h"
#include "presentation/presentation_context.h"

#include <span>

namespace tavlo {

/// One handler: the event's strings are converted already; it may change them.
using EventHandler = void (*)(PresentationContext& context, IrcEvent& event);

/// Highest type code any producer uses.
inline constexpr int MaxEventTypeCode = 67;

/// The handler of every type code 0..MaxEventTypeCode; null where the type is ignored.
std::span<const EventHandler> eventHandlerTable();

/// The handler of `type`, or null when that type is ignored (or unknown).
EventHandler handlerFor(IrcEventType type);

/// Converts the event's fields (when it carries a message) and calls its type's handler.
/// A null event or an ignored type does nothing. UI thread, inside the delivery.
void dispatchEvent(PresentationContext& context, IrcEvent* event);

} // namespace tavlo
