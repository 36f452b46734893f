#pragma once

// The chat line formats: one markup line per event, and the plain twins that go to the chat
// log. Pure functions of their arguments and the clock; the own nick is passed in (the
// caller reads the `Nick` setting) so the formats stay free of program state.

#include "presentation/time_stamp.h"

#include <QString>
#include <QStringView>

namespace tavlo {

/// Background colour of a line that names the user.
inline constexpr char16_t HighlightColour[] = u"#77ffff";

/// True when `text` (in its inserted form) starts with `ownNick`, compared case-insensitively,
/// followed by its end, a blank, a comma or a colon.
bool highlight(QStringView text, QStringView ownNick);

/// A chat message: nick escaped, `text` inserted as given (markup), highlighted when it
/// addresses `ownNick`.
QString messageLine(const QString& nick, const QString& text, const QString& ownNick,
                    const LocalClock& clock = systemClock());

/// A CTCP action: nick escaped, `text` inserted as given (markup).
QString actionLine(const QString& nick, const QString& text,
                   const LocalClock& clock = systemClock());

/// A notice; "-->" when `outgoing` (one the user sends), "<--" otherwise. Both texts escaped.
QString noticeLine(const QString& nick, const QString& text, bool outgoing,
                   const LocalClock& clock = systemClock());

/// A topic line with the time stamp; `text` escaped.
QString topicLine(const QString& text, const LocalClock& clock = systemClock());

/// A red status line; `text` escaped.
QString statusLine(const QString& text);

/// A green event line; `text` escaped.
QString eventLine(const QString& text);

/// A message to neither a channel nor the user, in green: "nick:text", nick escaped, `text`
/// inserted as given (markup).
QString otherTargetLine(const QString& nick, const QString& text);

/// Log twin of messageLine: "nick (TIME): text", nothing escaped.
QString logMessageLine(const QString& nick, const QString& text,
                       const LocalClock& clock = systemClock());

/// Log line "(TIME): text", nothing escaped.
QString logTimedLine(const QString& text, const LocalClock& clock = systemClock());

/// Log twin of noticeLine: "--> nick (TIME): text" or "<-- nick (TIME): text".
QString logNoticeLine(const QString& nick, const QString& text, bool outgoing,
                      const LocalClock& clock = systemClock());

/// Log line holding `text` alone.
QString logPlainLine(const QString& text);

} // namespace tavlo
