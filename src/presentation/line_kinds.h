#pragma once

// The kinds of line a tab shows, as one table beside the line formats: for each kind the
// markup a tab shows and the plain twin its log file gets (or none: such a kind is never
// logged). A new kind is one enumerator and one row. Pure functions, like the formats.

#include "presentation/time_stamp.h"
#include "tabs/tab_activity.h"

#include <QString>
#include <QStringView>

#include <cstdint>

namespace tavlo {

/// What a line says; its row gives the formats.
enum class LineKind : std::uint8_t {
    Message,     ///< "nick (TIME): text", highlighted when it names the user; logged
    Action,      ///< a CTCP action ("* text"), in orange; logged as a message
    Notice,      ///< a received notice "<-- nick (TIME): text", IRC codes stripped
    OwnNotice,   ///< a sent notice "--> target (TIME): text"
    Topic,       ///< "(TIME): text" in purple, IRC codes stripped
    Status,      ///< red: something went wrong
    Info,        ///< the view's own text colour: a server's or the program's report
    Event,       ///< green
    OtherTarget, ///< "nick:text" in green: a message to neither a channel nor the user
    TabNotice,   ///< red, about the tab itself ("cleared"): never logged
    Verbatim,    ///< the text inserted as it is: never logged
};

/// Number of kinds.
inline constexpr std::size_t LineKindCount = static_cast<std::size_t>(LineKind::Verbatim) + 1;

/// What a line is made of. `text` comes as received or typed (IRC codes and all); the
/// formats escape it and turn the codes into tags where the kind shows them.
struct LineFields {
    QString nick{}; ///< the sender (a sent notice: its target); empty for a kind without one
    QString text{};
};

/// What a line's markup depends on beside its fields (the settings, read by the caller).
struct LineOptions {
    QString ownNick{};         ///< decides the highlight of a message that starts with it
    bool namesUser = false;    ///< the text names the user elsewhere too (highlight.h)
    QStringView stampFormat{}; ///< the time stamp's format; empty: the locale's
};

/// The markup of a line of `kind`. A message or an action that names the user is shown on
/// the highlight background.
QString lineMarkup(LineKind kind, const LineFields& fields, const LineOptions& options,
                   const LocalClock& clock);

/// True when lines of `kind` go to the log file of their tab.
bool isLogged(LineKind kind);

/// True for the kinds someone says to the user (a message, an action): only these may be a
/// highlight.
bool maySayUserName(LineKind kind);

/// How much an unseen line of `kind` adds to its tab's activity; `namesUser` makes a kind
/// that maySayUserName() a highlight.
TabActivity lineActivity(LineKind kind, bool namesUser);

/// The plain log line of a logged kind; empty for one that is never logged.
QString lineLogText(LineKind kind, const LineFields& fields, const LocalClock& clock,
                    QStringView stampFormat = {});

} // namespace tavlo
