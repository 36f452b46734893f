#pragma once

// The events of the registration's negotiation: the caps in use, and (with SASL) the login.

#include "irc/irc_event.h"
#include "presentation/presentation_context.h"

namespace tavlo {

/// After the welcome: one System line naming the caps in use (event.text).
void handleCapsInUse(PresentationContext& context, IrcEvent& event);

/// A plain connection goes to TLS at the server's word: one System line (params: host, port,
/// "1" when it was registered: then its tabs say it ended, as at a loss).
void handleStsUpgrade(PresentationContext& context, IrcEvent& event);
/// After the welcome the granted caps changed: the caps in use follow (event.text), with a
/// System line for those added and one for those withdrawn (params).
void handleCapsChanged(PresentationContext& context, IrcEvent& event);

/// The SASL login succeeded: "Logged in as ACCOUNT" (event.text).
void handleLoggedIn(PresentationContext& context, IrcEvent& event);
/// The SASL login failed: one red line saying why; a required login also stops the retries.
void handleLoginFailed(PresentationContext& context, IrcEvent& event);
/// The client certificate file could not be used (params: file, why): one red line.
void handleClientCertFailed(PresentationContext& context, IrcEvent& event);

/// A TLS server's sts policy (params: host, port, duration): stored, or cleared by 0.
void handleStsPolicy(PresentationContext& context, IrcEvent& event);

} // namespace tavlo
