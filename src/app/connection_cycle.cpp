/*
 * Moves the shared ConnectionState between idle, connecting and connected, and asks
 * ConnectionControl for the attempts and timers that go with each change. Both ticks end in the
 * same connection request as Connect: a connection silent too long is first ended in full, while a
 * due retry goes straight to a new attempt. The userDisconnected flag, set by a disconnect and
 * cleared by connectCommand, keeps a late retry from undoing that disconnect.
 */
#include "app/connection_cycle.h"

#include "catalogue/catalogue.h"
#include "irc/irc_commands.h"
#include "irc/irc_session.h"
#include "platform/codepage.h"
#include "platform/tick.h"
#include "presentation/connection_handlers.h"
#include "presentation/printer.h"
#include "presentation/send_queue.h"
#include "settings/settings.h"

namespace tavlo {

void connectCommand(PresentationContext& context)
{
    ConnectionState& state = context.connection();
    state.connecting = true;
    state.lossCounted = false;
    state.userDisconnected.store(false);
    // A retry that was waiting is this attempt now; left running it would ask for a second.
    context.control().stopTimer(TimerId::Reconnect);
    context.control().requestConnection();
    context.control().refreshMenuState();
}

void disconnectCommand(PresentationContext& context, const QString& reason)
{
    ConnectionState& state = context.connection();
    // Taken before the flags are cleared below: breaking off an attempt that never connected is
    // not announced as a disconnection.
    const bool wasUp = state.connected;
    state.registered.store(false);
    state.reconnectAttempts = 0;
    state.userDisconnected.store(true);
    context.control().stopTimer(TimerId::Reconnect);
    context.control().stopTimer(TimerId::KeepAlive);
    if (state.connected || state.connecting) {
        context.session().closeConnection();
    }
    state.connected = false;
    state.connecting = false;
    state.lossCounted = false;
    context.control().refreshMenuState();
    context.printer().printSystem(LineKind::Info, {.text = catalogue::text(Msg::Disconnected)});
    dropWaitingLines(context);
    if (wasUp) {
        announceDisconnection(context,
                              reason.isEmpty() ? catalogue::text(Msg::DisconnectChosen) : reason);
    }
}

void userDisconnectCommand(PresentationContext& context)
{
    IrcSession& session = context.session();
    // The QUIT has to go out before disconnectCommand, which closes the session it is sent on.
    if (session.isConnected()) {
        // A send that the server does not take within the interactive time-out gives up, so a
        // dead server holds this no longer than a typed line.
        sendQuit(session, codepage::fromWide(context.settings().ByeMsg, session.codePage()));
    }
    disconnectCommand(context);
}

void keepAliveTick(PresentationContext& context, std::uint32_t now)
{
    IrcSession& session = context.session();
    const std::uint32_t elapsed = elapsedBetween(session.counters().lastReceiveTick.load(), now);
    // Silence of exactly the limit still gets a ping; one millisecond more rebuilds the
    // connection.
    if (elapsed <= InactivityLimitMs) {
        sendPing(session, codepage::fromWide(context.settings().Nick, session.codePage()));
        return;
    }
    const QString silence = catalogue::format(Msg::NoActivity, {QString::number(elapsed / 1000)});
    context.printer().printSystem(LineKind::Status, {.text = silence});
    disconnectCommand(context, silence);
    // Has to come second: it clears the userDisconnected that disconnectCommand just set, which
    // would make reconnectTick drop later retries.
    connectCommand(context);
}

void reconnectTick(PresentationContext& context)
{
    ConnectionState& state = context.connection();
    // Stopped before the check, so the timer does not fire again even when no attempt follows.
    context.control().stopTimer(TimerId::Reconnect);
    if (state.connected || state.userDisconnected.load()) {
        return;
    }
    state.connecting = true;
    state.lossCounted = false;
    context.control().requestConnection();
    // Connect is grayed while the attempt runs.
    context.control().refreshMenuState();
}

} // namespace tavlo
