#include "presentation/login_handlers.h"

#include "catalogue/catalogue.h"
#include "presentation/printer.h"

namespace tavlo {

void handleCapsInUse(PresentationContext& context, IrcEvent& event)
{
    context.printer().printSystem(LineKind::Event,
                                  {.text = catalogue::format(Msg::CapsInUse, {event.text})});
}

void handleStsUpgrade(PresentationContext& context, IrcEvent& event)
{
    if (event.params.size() < 2) {
        return;
    }
    context.printer().printSystem(
        LineKind::Event,
        {.text = catalogue::format(Msg::StsUpgrade, {event.params[0], event.params[1]})});
}

void handleLoggedIn(PresentationContext& context, IrcEvent& event)
{
    context.printer().printSystem(LineKind::Event,
                                  {.text = catalogue::format(Msg::LoggedIn, {event.text})});
}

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

} // namespace tavlo
