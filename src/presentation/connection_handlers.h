#pragma once

// Handlers of the connection's life and of the lines that go to "System" as they stand:
// Connected, ConnectionLost, StatusText, ServerError and the two ident events.

#include "irc/irc_event.h"
#include "presentation/presentation_context.h"

namespace tavlo {

/// The connection is up: flags, "* Connected to HOST.", menus, keep-alive on, retry off.
void handleConnected(PresentationContext& context, IrcEvent& event);
/// The connection ended or the attempt failed: counts the loss, retries or gives up.
void handleConnectionLost(PresentationContext& context, IrcEvent& event);
/// A line for "System": the worker's own text, or the unclaimed server text in `raw`.
void handleStatusText(PresentationContext& context, IrcEvent& event);
/// The server's ERROR text.
void handleServerError(PresentationContext& context, IrcEvent& event);
/// The ident server's query.
void handleIdentRequest(PresentationContext& context, IrcEvent& event);
/// The ident server's answer.
void handleIdentReply(PresentationContext& context, IrcEvent& event);

} // namespace tavlo
