/*
 * Feeds batch starts and ends to the printer's line history, and uses the marks kept there to
 * request lines the user has missed. Both requests are skipped unless the connection has the
 * matching capability in use.
 */
#include "presentation/history_handlers.h"

#include "irc/irc_commands.h"
#include "irc/irc_session.h"
#include "irc/server_time.h"
#include "platform/codepage.h"
#include "presentation/history_requests.h"
#include "presentation/own_lines.h"
#include "presentation/printer.h"

namespace tavlo {

namespace {

void sendLine(PresentationContext& context, const QString& line)
{
    IrcSession& session = context.session();
    sendRaw(session, codepage::fromWide(line, session.codePage()));
}

} // namespace

void handleBatch(PresentationContext& context, IrcEvent& event)
{
    if (event.params.isEmpty()) {
        return;
    }
    const QStringView reference = event.params.view(0);
    // One sign and at least one more character are required, so the id cut off below is not empty.
    if (reference.size() < 2) {
        return;
    }
    // Runs before the sign is looked at, so it is called for starts and ends alike.
    noteLabeledBatch(context, event);
    LineHistory& history = context.printer().history();
    const QStringView id = reference.sliced(1);
    if (reference.front() == u'+') {
        const QString type = event.params.size() > 1 ? event.params[1] : QString();
        // A batch without a batch tag of its own gets an empty parent.
        const QString parent = tagValue(event.tags, u"batch").value_or(QString());
        history.openBatch(id, type, parent);
    } else if (reference.front() == u'-') {
        history.closeBatch(id);
    }
}

void askForMissedLines(PresentationContext& context)
{
    if (!context.connection().capInUse(u"znc.in/playback")) {
        return;
    }
    Printer& printer = context.printer();
    // Every tab of this connection shares the server's part of the key.
    const QString prefix = printer.markKey(QString());
    sendLine(context, playbackRequest(printer.history().marks().newestWithPrefix(prefix)));
}

// The mark is looked up under the channel's own key, while askForMissedLines takes the newest over
// all keys with the connection's prefix.
void askForChannelHistory(PresentationContext& context, const QString& channel)
{
    if (!context.connection().capInUse(u"draft/chathistory")) {
        return;
    }
    Printer& printer = context.printer();
    const QString key = printer.markKey(channel);
    sendLine(context, chatHistoryRequest(channel, printer.history().marks().mark(key)));
}

} // namespace tavlo
