#include "irc/event_conversion.h"

#include "platform/codepage.h"

#include <QByteArrayView>

namespace tavlo {

namespace {

/// Converts `bytes` into `field` when present; a result that is empty or does not fit the
/// receiver's scratch buffer leaves the field as the producer left it.
void convertInto(QString& field, const char* bytes, std::uint32_t codePage)
{
    if (!bytes) {
        return;
    }
    QString converted = codepage::toWide(QByteArrayView(bytes), codePage);
    if (converted.isEmpty() || converted.size() > MaxConvertedUnits) {
        return;
    }
    field = std::move(converted);
}

} // namespace

void convertEventFields(IrcEvent& event, std::uint32_t codePage)
{
    const IrcMessage* message = event.message;
    if (!message) {
        return; // the producer set what it wanted, or the handler converts raw itself
    }
    convertInto(event.user, message->user, codePage);
    convertInto(event.nick, message->nick, codePage);
    convertInto(event.target, message->target, codePage);
    convertInto(event.text, event.raw, codePage);
}

} // namespace tavlo
