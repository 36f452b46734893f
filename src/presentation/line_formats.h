#pragma once

// The chat line formats: one markup line per event, and the plain twins that go to the chat
// log. Pure functions of their arguments and the clock; the own nick and the time stamp's
// format are passed in (the caller reads the settings) so the formats stay free of program
// state. An empty stamp format takes the locale's (timeStamp()).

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
                    const LocalClock& clock = systemClock(), QStringView stampFormat = {});

/// `line` on the highlight background: a line that names the user.
QString highlightedLine(const QString& line);

/// A CTCP action as "(TIME) * nick waves": nick escaped, `text` ("* waves", the "* " taken
/// off when present) inserted as given (markup).
QString actionLine(const QString& nick, const QString& text,
                   const LocalClock& clock = systemClock(), QStringView stampFormat = {});

/// A notice; "-->" when `outgoing` (one the user sends), "<--" otherwise. Both texts escaped.
QString noticeLine(const QString& nick, const QString& text, bool outgoing,
                   const LocalClock& clock = systemClock(), QStringView stampFormat = {});

/// A topic line with the time stamp; `text` escaped.
QString topicLine(const QString& text, const LocalClock& clock = systemClock(),
                  QStringView stampFormat = {});

/// A red status line; `text` escaped.
QString statusLine(const QString& text);

/// A line in the view's own text colour; `text` escaped.
QString plainLine(const QString& text);

/// A green event line; `text` escaped.
QString eventLine(const QString& text);

/// A message to neither a channel nor the user, in green: "nick:text", nick escaped, `text`
/// inserted as given (markup).
QString otherTargetLine(const QString& nick, const QString& text);

/// Log twin of messageLine: "nick (TIME): text", nothing escaped.
QString logMessageLine(const QString& nick, const QString& text,
                       const LocalClock& clock = systemClock(), QStringView stampFormat = {});

/// Log line "(TIME): text", nothing escaped.
QString logTimedLine(const QString& text, const LocalClock& clock = systemClock(),
                     QStringView stampFormat = {});

/// Log twin of noticeLine: "--> nick (TIME): text" or "<-- nick (TIME): text".
QString logNoticeLine(const QString& nick, const QString& text, bool outgoing,
                      const LocalClock& clock = systemClock(), QStringView stampFormat = {});

/// Log line holding `text` alone.
QString logPlainLine(const QString& text);

} // namespace tavlo
