#include "irc/event_conversion.h"

#include "platform/codepage.h"

#include <cstring>

namespace tavlo {

namespace {

/// Converts `bytes` into `field` when present; a result that is empty or longer than
/// MaxConvertedUnits leaves the field as it was. True when the field was set.
bool convertInto(QString& field, const char* bytes, const EventTextDecoder& decode)
{
    if (!bytes) {
        return false;
    }
    QString converted = decode(QByteArrayView(bytes));
    if (converted.isEmpty() || converted.size() > MaxConvertedUnits) {
        return false;
    }
    field = std::move(converted);
    return true;
}

} // namespace

EventTextDecoder::EventTextDecoder(std::uint32_t codePage)
    : m_codePage(codePage), m_utf8(codepage::ruleOf(codePage).form == codepage::ByteForm::Utf8)
{
}

QString EventTextDecoder::operator()(QByteArrayView bytes) const
{
    // What codepage::toWide does for UTF-8, without finding the code page again per field.
    if (m_utf8) {
        return bytes.isEmpty() ? QString() : QString::fromUtf8(bytes);
    }
    return codepage::toWide(bytes, m_codePage);
}

QString eventText(QByteArrayView bytes, std::uint32_t codePage)
{
    return EventTextDecoder(codePage)(bytes);
}

void fillLineEvent(IrcEvent& event, const IrcMessage& message, const char* paramText,
                   std::uint32_t codePage)
{
    const EventTextDecoder decode(codePage);
    convertInto(event.user, message.user, decode);
    convertInto(event.nick, message.nick, decode);
    const bool targetSet = convertInto(event.target, message.target, decode);
    convertInto(event.text, paramText, decode);
    if (message.host) {
        event.host = decode(QByteArrayView(message.host));
    }
    if (message.nick) {
        event.nickBytes = QByteArray(message.nick);
    }
    event.params.reserve(static_cast<qsizetype>(message.paramCount));
    for (const std::string_view param : message.parameters()) {
        // The target is the first parameter's bytes: the same text, shared.
        const bool isTarget = targetSet && param.data() == message.target &&
                              std::strlen(message.target) == param.size();
        event.params.append(isTarget ? event.target : decode(QByteArrayView(param)));
    }
    event.trailing = message.trailing;
    if (!message.tags.empty()) {
        const EventTextDecoder decodeTag(TagCodePage);
        event.tags.reserve(static_cast<qsizetype>(message.tags.size()));
        for (const MessageTag& tag : message.tags) {
            event.tags.append(
                {decodeTag(QByteArrayView(tag.key)), decodeTag(QByteArrayView(tag.value))});
        }
    }
}

} // namespace tavlo
