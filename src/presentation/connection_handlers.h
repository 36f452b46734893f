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
/// A line for "System": the worker's own text, the unclaimed server text in `rawText`, or the
/// connection attempt the worker announced.
void handleStatusText(PresentationContext& context, IrcEvent& event);
/// "* Connecting to HOST ...": the words for the worker's announcement of an attempt.
QString connectingText(const IrcEvent& event);
/// The server's ERROR text.
void handleServerError(PresentationContext& context, IrcEvent& event);
/// CertificateRefused / TlsFailed: one red line with the reason (and the certificate's
/// subject); a refused certificate starts no retry when its loss comes.
void handleTlsRefusal(PresentationContext& context, IrcEvent& event);
/// The ident server's query.
void handleIdentRequest(PresentationContext& context, IrcEvent& event);
/// The ident server's answer.
void handleIdentReply(PresentationContext& context, IrcEvent& event);

/// A connection that was up has ended: every channel and query tab says so with `reason`,
/// and the users list empties (the rejoin fills it again).
void announceDisconnection(PresentationContext& context, const QString& reason);

} // namespace tavlo
