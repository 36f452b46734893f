#include "presentation/connection_handlers.h"

#include "catalogue/catalogue.h"
#include "irc/irc_session.h"
#include "platform/codepage.h"
#include "presentation/channel_handlers.h"
#include "presentation/presence_handlers.h"
#include "presentation/printer.h"
#include "presentation/query_monitor.h"
#include "presentation/reply_handlers.h"
#include "presentation/send_queue.h"
#include "settings/settings.h"
#include "tabs/tab_list.h"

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
    context.printer().printSystem(LineKind::Info,
                                  {.text = catalogue::format(catalogueNumber, {rawText(event)})});
}

} // namespace

void handleConnected(PresentationContext& context, IrcEvent&)
{
    ConnectionState& state = context.connection();
    state.connected = true;
    state.connecting = false;
    state.reconnectAttempts = 0;
    state.lossCounted = false;
    // A fresh connection starts with a full bucket, at the pace the settings name now.
    context.sendQueue().clear();
    context.sendQueue().setPace(context.settings().SendPace);
    state.lastServerError.clear();
    state.replies.clear();
    state.names.clear();
    setOwnAway(context, false);
    context.printer().printSystem(
        LineKind::Info,
        {.text = catalogue::format(Msg::ConnectedTo, {context.settings().activeServer().Server})});
    context.control().refreshMenuState();
    context.control().startTimer(TimerId::KeepAlive, KeepAlivePeriodMs);
    context.control().stopTimer(TimerId::Reconnect);
}

void handleConnectionLost(PresentationContext& context, IrcEvent&)
{
    // Batches end with their connection, ended or not (a reply may never have come).
    context.printer().history().connectionEnded();
    ConnectionState& state = context.connection();
    state.capsInUse.clear();
    // Away and watched nicks are the server's state of this connection.
    setOwnAway(context, false);
    forgetMonitoring(context);
    context.usersWindow().forgetUserMarks(QString());
    if (state.lossCounted) {
        return; // the worker's report of a connection a failed send already ended
    }
    state.lossCounted = true;
    const bool wasUp = state.connected;
    state.connected = false;
    state.connecting = false;
    state.registered.store(false);
    context.printer().printSystem(LineKind::Status, {.text = catalogue::text(Msg::ConnectionLost)});
    dropWaitingLines(context);
    // A retry that never got through says nothing more in the tabs: they were told already.
    if (wasUp) {
        announceDisconnection(context, state.lastServerError.isEmpty()
                                           ? catalogue::text(Msg::ConnectionLost)
                                           : state.lastServerError);
    }
    context.control().stopTimer(TimerId::KeepAlive);
    ++state.reconnectAttempts;
    const bool refused = state.certificateRefused || state.loginRefused;
    state.certificateRefused = false;
    state.loginRefused = false;
    if (state.reconnectAttempts >= GiveUpAttempts) {
        context.printer().printSystem(LineKind::Status, {.text = catalogue::text(Msg::GivenUp)});
    } else if (!state.userDisconnected.load() && !refused) {
        context.control().startTimer(TimerId::Reconnect, ReconnectDelayMs);
    }
    // The Connect and Disconnect items follow the flags at once, not at the next attempt.
    context.control().refreshMenuState();
}

void handleTlsRefusal(PresentationContext& context, IrcEvent& event)
{
    const bool certificate = event.type == IrcEventType::CertificateRefused;
    const QString subject = event.params.isEmpty() ? QString() : QString(event.params[0]);
    QString text;
    if (certificate) {
        context.connection().certificateRefused = true;
        text = subject.isEmpty()
                   ? catalogue::format(Msg::CertificateRefused, {event.text})
                   : catalogue::format(Msg::CertificateRefusedSubject, {event.text, subject});
    } else {
        text = catalogue::format(Msg::TlsFailed, {event.text});
    }
    context.printer().printSystem(LineKind::Status, {.text = text});
}

void handleStatusText(PresentationContext& context, IrcEvent& event)
{
    if (event.command == u"353") {
        gatherNames(context, event);
        return;
    }
    if (!event.command.isEmpty() && event.rawText) {
        if (showPresenceReply(context, event)) {
            return;
        }
        showNumericReply(context, event);
        return;
    }
    // What the server and the connection report is no error: the System tab keeps red
    // for what went wrong.
    if (!event.text.isEmpty()) {
        context.printer().printSystem(LineKind::Info, {.text = event.text});
    } else if (event.rawText) {
        context.printer().printSystem(LineKind::Info, {.text = *event.rawText});
    } else if (!event.host.isEmpty()) {
        context.printer().printSystem(LineKind::Info, {.text = connectingText(event)});
    }
}

void handleServerError(PresentationContext& context, IrcEvent& event)
{
    if (!event.text.isEmpty()) {
        context.connection().lastServerError = event.text;
        context.printer().printSystem(LineKind::Status,
                                      {.text = QStringLiteral(" * ") + event.text});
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

void announceDisconnection(PresentationContext& context, const QString& reason)
{
    TabList& tabs = context.tabs();
    const QString line = catalogue::format(Msg::DisconnectedBecause, {reason});
    // "System" (the first tab) told it its own way already.
    for (int i = 1; i < tabs.count(); ++i) {
        context.printer().print(LineKind::Status, tabs.tabNameAt(i), {.text = line});
    }
    context.usersWindow().refreshUsersList();
}

} // namespace tavlo
