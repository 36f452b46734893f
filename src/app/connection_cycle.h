#pragma once

// The user's and the timers' side of the connection cycle: Connect, Disconnect, the
// keep-alive check and the reconnect timer. The event side (Connected, ConnectionLost) is
// in presentation/connection_handlers. Window-free; the main window owns the QTimers.
// UI thread only.

#include "presentation/presentation_context.h"

#include <cstdint>

namespace tavlo {

/// Menu command Connect: asks the worker for an attempt.
void connectCommand(PresentationContext& context);
/// Menu command Disconnect: ends the connection and every retry; a connection that was up
/// is told in every tab with `reason` (empty: the user chose it).
void disconnectCommand(PresentationContext& context, const QString& reason = {});
/// "Disconnect" from the menu: the server hears QUIT with the quit message, then the
/// connection closes as disconnectCommand closes it.
void userDisconnectCommand(PresentationContext& context);
/// Timer 440. `now` is the current tick; pings, or rebuilds a connection silent too long.
void keepAliveTick(PresentationContext& context, std::uint32_t now);
/// Timer 434 (one-shot): the next attempt, unless connected or disconnected meanwhile.
void reconnectTick(PresentationContext& context);

} // namespace tavlo
