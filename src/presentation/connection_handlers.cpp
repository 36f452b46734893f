#include "presentation/connection_handlers.h"

#include "catalogue/catalogue.h"
#include "irc/irc_session.h"
#include "platform/codepage.h"
#include "presentation/line_formats.h"
#include "settings/settings.h"

namespace tavlo {

namespace {

} // namespace

QString connectingText(const IrcEvent& event)
{
    return catalogue::format(Msg::ConnectingTo, {event.host});
}

namespace {

/// The event's own text (converted by its producer); empty when absent.
QString rawText(const IrcEvent& event)
{
    return event.rawText.value_or(QString());
}

void addIdentLine(PresentationContext& context, const IrcEvent& event, int catalogueNumber)
{
    addSystemLine(context, statusLine(catalogue::format(catalogueNumber, {rawText(event)})));
}

} // namespace

void handleConnected(PresentationContext& context, IrcEvent&)
{
    ConnectionState& state = context.connection();
    state.connected = true;
    state.connecting = false;
    state.reconnectAttempts = 0;
    state.lossCounted = false;
    addSystemLine(context, statusLine(catalogue::format(
                               Msg::ConnectedTo, {context.settings().activeServer().Server})));
    context.refreshMenuState();
    context.startTimer(TimerId::KeepAlive, KeepAlivePeriodMs);
    context.stopTimer(TimerId::Reconnect);
}

void handleConnectionLost(PresentationContext& context, IrcEvent&)
{
    ConnectionState& state = context.connection();
    if (state.lossCounted) {
        return; // the worker's report of a connection a failed send already ended
    }
    state.lossCounted = true;
    state.connected = false;
    state.connecting = false;
    state.registered.store(false);
    addSystemLine(context, statusLine(catalogue::text(Msg::ConnectionLost)));
    context.stopTimer(TimerId::KeepAlive);
    ++state.reconnectAttempts;
    if (state.reconnectAttempts >= GiveUpAttempts) {
        addSystemLine(context, statusLine(catalogue::text(Msg::GivenUp)));
    } else if (!state.userDisconnected.load()) {
        context.startTimer(TimerId::Reconnect, ReconnectDelayMs);
    }
    // The Connect and Disconnect items follow the flags at once, not at the next attempt.
    context.refreshMenuState();
}

void handleStatusText(PresentationContext& context, IrcEvent& event)
{
    if (!event.text.isEmpty()) {
        addSystemLine(context, statusLine(event.text));
    } else if (event.rawText) {
        addSystemLine(context, statusLine(*event.rawText));
    } else if (!event.host.isEmpty()) {
        addSystemLine(context, statusLine(connectingText(event)));
    }
}

void handleServerError(PresentationContext& context, IrcEvent& event)
{
    if (!event.text.isEmpty()) {
        addSystemLine(context, statusLine(QStringLiteral(" * ") + event.text));
    }
}

void handleIdentRequest(PresentationContext& context, IrcEvent& event)
{
    addIdentLine(context, event, Msg::IdentRequest);
}

void handleIdentReply(PresentationContext& context, IrcEvent& event)
{
    addIdentLine(context, event, Msg::IdentReply);
}

} // namespace tavlo
