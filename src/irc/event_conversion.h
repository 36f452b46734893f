#pragma once

// How an event's text fields are made from a server line's bytes, on the thread that
// produces the event.

#include "irc/irc_event.h"
#include "irc/irc_message.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>

namespace tavlo {

/// Longest text a line event's nick, user, target or text takes, in UTF-16 units (the
/// receiver's scratch buffer of 4096 units held a terminating zero too).
inline constexpr qsizetype MaxConvertedUnits = 4095;
/// Tags are UTF-8 whatever the connection's code page.
inline constexpr std::uint32_t TagCodePage = 65001;

/// Turns an event's bytes into text with one code page: the one conversion every event
/// field goes through. Made once per event, so the code page is looked up once.
class EventTextDecoder {
public:
    explicit EventTextDecoder(std::uint32_t codePage);
    /// `bytes` as text; empty bytes give a null string.
    QString operator()(QByteArrayView bytes) const;
    /// Whether the code page is UTF-8.
    bool isUtf8() const { return m_utf8; }

private:
    std::uint32_t m_codePage;
    bool m_utf8;
};

/// One field's bytes as text (EventTextDecoder for a single field).
QString eventText(QByteArrayView bytes, std::uint32_t codePage);

/// Fills a line event from its message and parameter text (null when absent) with
/// `codePage`: `nick`, `user`, `target` and `text` each only when its bytes are present and
/// the result is non-empty and at most MaxConvertedUnits long (otherwise the field is left
/// as it was); `host`, every parameter, the trailing flag, the tags and the nick's bytes.
void fillLineEvent(IrcEvent& event, const IrcMessage& message, const char* paramText,
                   std::uint32_t codePage);

} // namespace tavlo
