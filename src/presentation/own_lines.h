#pragma once

// The user's own messages on a connection that echoes them (echo-message): each piece is
// shown when the server echoes it, with the server's time. With labeled-response it goes out
// with a label, so that its echo shows in the tab it was typed in, and a line the server
// refused (an error, a FAIL, an ACK or a labeled batch without the echo) says so there
// instead of vanishing. UI thread, inside a delivery or a typed line.

#include "irc/irc_commands.h"
#include "irc/irc_event.h"
#include "presentation/label_table.h"
#include "presentation/presentation_context.h"

#include <QByteArray>
#include <QString>

namespace tavlo {

/// One piece of a typed message as it goes out.
struct OwnLineOut {
    MessageCommand command = MessageCommand::Privmsg;
    QByteArray target; ///< as the server spells it
    QByteArray piece;  ///< one piece of messagePieces
    OwnLine line;
    /// Without labels its echo is still looked for by target and text: a /msg note, which
    /// the echo's own handling would put elsewhere.
    bool awaitedWithoutLabel = false;
};

/// The connection echoes the user's messages.
bool echoesOwnLines(const ConnectionState& state);
/// ...and labels them, so each echo finds its typed line.
bool labelsOwnLines(const ConnectionState& state);

/// Sends `out` now (the send queue calls it when the line's turn comes, so the label is
/// taken as it goes out). Without echo-message the line is shown at once when the send did
/// not fail; with it, it waits for its echo. What the send returned.
int sendOwnLine(PresentationContext& context, IrcSession& session, const OwnLineOut& out);

/// Before the handler of its type: when `event` answers a labeled own line (its echo, an
/// error numeric or FAIL naming it, or a whole answer without the echo), tells of it in the
/// line's tab. True when nothing more is to be done with the event.
bool answerToOwnLine(PresentationContext& context, IrcEvent& event);

/// An own echo of `text` without a label that a /msg note waits for: the note is shown now.
bool showAwaitedEcho(PresentationContext& context, const IrcEvent& event, const QString& text);

/// ACK: the server took the labeled line and had nothing to answer, so it did not echo it:
/// nobody got it.
void handleLabelAck(PresentationContext& context, IrcEvent& event);

/// A BATCH line: a labeled-response batch (or one inside it) is noted, so its lines find the
/// label; its end without the echo tells the line was not passed on.
void noteLabeledBatch(PresentationContext& context, const IrcEvent& event);

/// The connection ended: each own line still unanswered is told in its tab.
void dropUnansweredLines(PresentationContext& context);

} // namespace tavlo
