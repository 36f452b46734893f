#include "irc/event_conversion.h"

#include "platform/codepage.h"

#include <cstring>

namespace tavlo {

namespace {

void markFellBack(IrcEvent& event, EventField bit, bool fellBack)
{
    if (fellBack) {
        event.fellBack |= static_cast<std::uint8_t>(bit);
    }
}

/// Converts `bytes` into `field` when present; a result that is empty or longer than
/// MaxConvertedUnits leaves the field as it was. True when the field was set.
bool convertInto(IrcEvent& event, QString& field, EventField bit, const char* bytes,
                 const EventTextDecoder& decode)
{
    if (!bytes) {
        return false;
    }
    codepage::DecodedField converted = decode.field(QByteArrayView(bytes));
    if (converted.text.isEmpty() || converted.text.size() > MaxConvertedUnits) {
        return false;
    }
    field = std::move(converted.text);
    markFellBack(event, bit, converted.fellBack);
    return true;
}

} // namespace

EventTextDecoder::EventTextDecoder(std::uint32_t codePage, std::uint32_t fallbackCodePage)
    : m_codePage(codePage), m_fallback(fallbackCodePage)
{
}

codepage::DecodedField EventTextDecoder::field(QByteArrayView bytes) const
{
    if (bytes.isEmpty()) {
        return {};
    }
    return codepage::decodeField(bytes, m_codePage, m_fallback);
}

QString EventTextDecoder::operator()(QByteArrayView bytes) const
{
    return field(bytes).text;
}

QString eventText(QByteArrayView bytes, std::uint32_t codePage, std::uint32_t fallbackCodePage)
{
    return EventTextDecoder(codePage, fallbackCodePage)(bytes);
}

void fillLineEvent(IrcEvent& event, const IrcMessage& message, const char* paramText,
                   const EventTextDecoder& decode)
{
    convertInto(event, event.user, EventField::User, message.user, decode);
    convertInto(event, event.nick, EventField::Nick, message.nick, decode);
    const bool targetSet =
        convertInto(event, event.target, EventField::Target, message.target, decode);
    convertInto(event, event.text, EventField::Text, paramText, decode);
    if (message.host) {
        codepage::DecodedField host = decode.field(QByteArrayView(message.host));
        event.host = std::move(host.text);
        markFellBack(event, EventField::Host, host.fellBack);
    }
    if (message.nick) {
        event.nickBytes = QByteArray(message.nick);
    }
    event.params.reserve(static_cast<qsizetype>(message.paramCount));
    for (const std::string_view param : message.parameters()) {
        // The target is the first parameter's bytes: the same text, shared.
        const bool isTarget = targetSet && param.data() == message.target &&
                              std::strlen(message.target) == param.size();
        if (isTarget) {
            event.params.append(event.target);
            continue;
        }
        codepage::DecodedField decoded = decode.field(QByteArrayView(param));
        markFellBack(event, EventField::Params, decoded.fellBack);
        event.params.append(std::move(decoded.text));
    }
    event.trailing = message.trailing;
    if (!message.tags.empty()) {
        // Tags are UTF-8 by definition: no fallback guess, bad bytes become U+FFFD.
        const auto decodeTag = [](std::string_view bytes) {
            return bytes.empty()
                       ? QString()
                       : QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
        };
        event.tags.reserve(static_cast<qsizetype>(message.tags.size()));
        for (const MessageTag& tag : message.tags) {
            event.tags.append({decodeTag(tag.key), decodeTag(tag.value)});
        }
    }
}

} // namespace tavlo
