#pragma once

// How an event's text fields are made from a server line's bytes, on the thread that
// produces the event.

#include "irc/irc_event.h"
#include "irc/irc_message.h"
#include "platform/codepage.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>

namespace tavlo {

/// Longest text a line event's nick, user, target or text takes, in UTF-16 units (the
/// receiver's scratch buffer of 4096 units held a terminating zero too).
inline constexpr qsizetype MaxConvertedUnits = 4095;
/// Tags are UTF-8 whatever the connection's code page.
inline constexpr std::uint32_t TagCodePage = 65001;

/// Turns an event's bytes into text, UTF-8 first: the one conversion every event field goes
/// through. A field that is not UTF-8 is read with the connection's fallback
/// (codepage::fallbackFor). Cheap to make; one per event.
class EventTextDecoder {
public:
    explicit EventTextDecoder(std::uint32_t codePage,
                              std::uint32_t fallbackCodePage = codepage::DefaultFallbackCodePage);
    /// `bytes` as text; empty bytes give a null string.
    QString operator()(QByteArrayView bytes) const;
    /// Whether the code page is UTF-8.
    bool isUtf8() const { return m_utf8; }
    /// The same, and whether the fallback code page read it.
    codepage::DecodedField field(QByteArrayView bytes) const;

private:
    std::uint32_t m_codePage;
    std::uint32_t m_fallback;
    bool m_utf8; ///< the code page reads UTF-8 (65001, or 0 in a UTF-8 locale)
};

/// One field's bytes as text (EventTextDecoder for a single field).
QString eventText(QByteArrayView bytes, std::uint32_t codePage, std::uint32_t fallbackCodePage);

/// Fills a line event from its message and parameter text (null when absent) with
/// `decode`: `nick`, `user`, `target` and `text` each only when its bytes are present and
/// the result is non-empty and at most MaxConvertedUnits long (otherwise the field is left
/// as it was); `host`, every parameter, the trailing flag, the tags and the nick's bytes.
/// Each field read with the fallback code page sets its bit in `event.fellBack`.
void fillLineEvent(IrcEvent& event, const IrcMessage& message, const char* paramText,
                   const EventTextDecoder& decode);

} // namespace tavlo
