#pragma once

// Server replies in words: a count of seconds as a duration, a time on the server's clock as
// a local date and time, and the numeric replies whose numbers mean something as sentences.
// Pure functions, like the line formats.

#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace tavlo {

/// `seconds` as the user reads a duration: "42 s", "3 min 20 s", "2 h 5 min", "3 d 4 h"
/// (the two largest units; a zero second part left out). Negative counts as 0.
QString durationText(qint64 seconds);

/// A time in seconds since 1970 (UTC) as a date and time in `zone`: "2026-12-25 21:04".
QString dateTimeText(qint64 secondsSinceEpoch, const QTimeZone& zone);

/// A decimal count of seconds, or none when `text` is not one.
std::optional<qint64> secondsOf(const QString& text);

/// Where a worded reply goes and what it says.
struct WordedReply {
    QString channel; ///< the channel the reply is about (its tab, if open); empty: none
    QString text;
};

/// The sentence for a numeric reply whose numbers mean something (252-254, 265, 266, 329,
/// 333) from its parameters (the own nick first); none for any other, or a malformed one.
std::optional<WordedReply> wordedReply(const QString& numeric, const QStringList& params,
                                       const QTimeZone& zone);

} // namespace tavlo
