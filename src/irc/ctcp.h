#pragma once

// CTCP framing inside PRIVMSG and NOTICE texts: an action ("\1ACTION text\1") and the
// VERSION request and reply ("\1VERSION\1", "\1VERSION text\1"). Markers are compared
// case-sensitively at the start of a text.

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace tavlo::ctcp {

/// Opens and closes a CTCP message.
inline constexpr char Delimiter = '\x01';
/// What an action starts with, as bytes.
inline constexpr QByteArrayView ActionOpening = "\x01"
                                                "ACTION ";

/// True when `text` starts with "\1ACTION ".
bool isAction(QStringView text);
/// True when `bytes` starts with "\1ACTION ".
bool isAction(QByteArrayView bytes);
/// An action's own text: what follows "\1ACTION ", less its last unit (the closing
/// delimiter) when more than one is left. `text` must be an action.
QString actionBody(QStringView text);
/// `text` framed as an action.
QString frameAction(QStringView text);

/// True when `text` starts with "\1VERSION" (a request, or the start of a reply).
bool isVersion(QStringView text);
/// The text of a VERSION reply: after "\1VERSION" and the one unit after it (the blank),
/// less the closing delimiter; empty when the reply carries none. Nothing when `text` is no
/// reply (not "\1VERSION" followed by at least two units).
std::optional<QString> versionReply(QStringView text);
/// The VERSION reply carrying `text`.
QString frameVersionReply(QStringView text);

} // namespace tavlo::ctcp
