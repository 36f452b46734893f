#pragma once

// The events of the registration's negotiation: the caps in use, and (with SASL) the login.

#include "irc/irc_event.h"
#include "presentation/presentation_context.h"

namespace tavlo {

/// After the welcome: one System line naming the caps in use (event.text).
void handleCapsInUse(PresentationContext& context, IrcEvent& event);

/// A plain connection goes to TLS at the server's word: one System line (params: host, port).
void handleStsUpgrade(PresentationContext& context, IrcEvent& event);

} // namespace tavlo
