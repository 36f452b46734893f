/*
 * Handles the events of capability negotiation, login and transport security by updating the
 * connection state or the settings and telling the user in System lines. Handlers that read
 * parameters check their number first and return early when there are too few. The caps in use are
 * replaced as a whole each time, never merged. The flags set here outlive the event and steer what
 * happens when the connection ends or is retried.
 */
#include "presentation/login_handlers.h"

#include "catalogue/catalogue.h"
#include "presentation/connection_handlers.h"
#include "presentation/history_handlers.h"
#include "presentation/printer.h"
#include "presentation/send_queue.h"
#include "settings/settings.h"

#include <QDateTime>

namespace tavlo {

void handleCapsInUse(PresentationContext& context, IrcEvent& event)
{
    context.printer().printSystem(LineKind::Event,
                                  {.text = catalogue::format(Msg::CapsInUse, {event.text})});
    // The new list is in place before the missed lines are asked for, so that request works with
    // this connection's caps.
    context.connection().capsInUse = event.text.split(u' ', Qt::SkipEmptyParts);
    askForMissedLines(context);
}

void handleStsUpgrade(PresentationContext& context, IrcEvent& event)
{
    if (event.params.size() < 2) {
        return;
    }
    ConnectionState& state = context.connection();
    // The third parameter is optional; without a "1" there, no state changes and just the line at
    // the end is printed.
    if (event.params.size() >= 3 && event.params[2] == u"1") {
        // The plain connection was in use: it ended as a loss would end it, but the worker
        // goes on to TLS itself, so nothing is retried here.
        context.printer().history().connectionEnded();
        // The state is reset before the tabs and the menu are told, so both already meet a client
        // that is connecting and no longer registered.
        state.capsInUse.clear();
        state.registered.store(false);
        state.connected = false; // said once: a TLS attempt that fails tells the tabs no more
        state.connecting = true;
        dropWaitingLines(context);
        announceDisconnection(context, catalogue::text(Msg::StsReconnectReason));
        context.control().refreshMenuState();
    }
    context.printer().printSystem(
        LineKind::Event,
        {.text = catalogue::format(Msg::StsUpgrade, {event.params[0], event.params[1]})});
}

void handleCapsChanged(PresentationContext& context, IrcEvent& event)
{
    // The list is taken over before the parameters are checked, so it stays current even when
    // there is nothing to print.
    context.connection().capsInUse = event.text.split(u' ', Qt::SkipEmptyParts);
    if (event.params.size() < 2) {
        return;
    }
    // Either list may be empty, and an empty one prints no line: a change that only adds caps
    // gives one line, one that does both gives two.
    if (!event.params[0].isEmpty()) {
        context.printer().printSystem(
            LineKind::Info, {.text = catalogue::format(Msg::CapsAdded, {event.params[0]})});
    }
    if (!event.params[1].isEmpty()) {
        context.printer().printSystem(
            LineKind::Info, {.text = catalogue::format(Msg::CapsWithdrawn, {event.params[1]})});
    }
}

void handleLoggedIn(PresentationContext& context, IrcEvent& event)
{
    context.printer().printSystem(LineKind::Event,
                                  {.text = catalogue::format(Msg::LoggedIn, {event.text})});
}

// The parameters are the reason as a number, the mechanisms for the text that names them, and "1"
// when the login was required.
void handleLoginFailed(PresentationContext& context, IrcEvent& event)
{
    if (event.params.size() < 3) {
        return;
    }
    QString text;
    switch (static_cast<LoginFailure>(event.params[0].toInt())) {
    case LoginFailure::Server:
        text = catalogue::format(Msg::LoginFailedServer, {event.text});
        break;
    case LoginFailure::NoSasl:
        text = catalogue::text(Msg::LoginFailedNoSasl);
        break;
    case LoginFailure::NoMechanism:
        text = catalogue::format(Msg::LoginFailedNoMechanism, {event.params[1]});
        break;
    case LoginFailure::PlainWithoutTls:
        text = catalogue::text(Msg::LoginRefusedWithoutTls);
        break;
    case LoginFailure::Withdrawn:
        text = catalogue::text(Msg::LoginFailedWithdrawn);
        break;
    // A number that matches no reason leaves before anything is printed, and before `loginRefused`
    // can be set.
    default:
        return;
    }
    context.printer().printSystem(LineKind::Status, {.text = text});
    if (event.params[2] == u"1") {
        // The worker ends the connection; its loss starts no retry.
        context.connection().loginRefused = true;
        context.printer().printSystem(LineKind::Status,
                                      {.text = catalogue::text(Msg::LoginRequired)});
    }
}

void handleClientCertFailed(PresentationContext& context, IrcEvent& event)
{
    if (event.params.size() < 2) {
        return;
    }
    context.printer().printSystem(
        LineKind::Status,
        {.text = catalogue::format(Msg::ClientCertFailed, {event.params[0], event.params[1]})});
}

void handleStsPolicy(PresentationContext& context, IrcEvent& event)
{
    if (event.params.size() < 3) {
        return;
    }
    // The flags tell a failed conversion from a real 0, which matters for the duration: "0" is
    // valid and passed on, while "abc" also converts to 0 but is dropped.
    bool portOk = false;
    bool durationOk = false;
    const uint port = event.params[1].toUInt(&portOk);
    const qulonglong duration = event.params[2].toULongLong(&durationOk);
    // The range check keeps the cast to 16 bits below exact: 65536 would otherwise turn into port
    // 0.
    if (!portOk || !durationOk || port == 0 || port > 65535) {
        return;
    }
    // The current time goes along in seconds.
    context.settings().sts.take(event.params[0], static_cast<std::uint16_t>(port), duration,
                                QDateTime::currentSecsSinceEpoch());
    context.control().saveSettingsSoon();
}

} // namespace tavlo
