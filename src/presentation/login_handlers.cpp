#include "presentation/login_handlers.h"

#include "catalogue/catalogue.h"
#include "presentation/history_handlers.h"
#include "presentation/printer.h"

namespace tavlo {

void handleCapsInUse(PresentationContext& context, IrcEvent& event)
{
    context.printer().printSystem(LineKind::Event,
                                  {.text = catalogue::format(Msg::CapsInUse, {event.text})});
    context.connection().capsInUse = event.text.split(u' ', Qt::SkipEmptyParts);
    askForMissedLines(context);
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

} // namespace tavlo
