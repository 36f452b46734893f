#pragma once

// When a line was said: the server's `time` tag (an ISO 8601 UTC time with milliseconds) when
// it carries one that makes sense, else the time it arrived. Pure functions.

#include "irc/event_fields.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace tavlo {

/// A time tag further ahead of the arrival than this is taken for a wrong clock: the line
/// counts as said when it arrived.
inline constexpr std::int64_t MaxServerTimeAheadMs = 60 * 1000;

/// "YYYY-MM-DDThh:mm:ss[.f...]Z" as milliseconds since the epoch (UTC); nothing when the text
/// is not exactly such a time (a wrong field, a missing "Z", a day the month lacks).
std::optional<std::int64_t> parseServerTime(QStringView text);

/// The value of the first tag named `key`, or nothing when the line has none.
std::optional<QString> tagValue(const EventTags& tags, QStringView key);

/// The time a line with `tags` was said, in ms since the epoch: its `time` tag, unless that is
/// absent, does not parse or lies more than MaxServerTimeAheadMs after `arrivedMs`.
std::int64_t lineTimeMs(const EventTags& tags, std::int64_t arrivedMs);

} // namespace tavlo
