#pragma once

// Batches, and asking for the lines missed while away: ZNC's playback after the welcome and
// CHATHISTORY after the own join, each from the newest message logged. UI thread, inside a
// delivery.

#include "irc/irc_event.h"
#include "presentation/presentation_context.h"

namespace tavlo {

/// "BATCH +id type" opens a batch (inside the BATCH line's own batch), "BATCH -id" ends it.
void handleBatch(PresentationContext& context, IrcEvent& event);

/// With znc.in/playback in use: "PLAY *" after the newest message logged over the
/// connection's tabs, so the bouncer sends only what was missed.
void askForMissedLines(PresentationContext& context);

/// With draft/chathistory in use, after the own join of `channel`: what came after its
/// newest logged message, or the latest lines for a channel without one.
void askForChannelHistory(PresentationContext& context, const QString& channel);

} // namespace tavlo
