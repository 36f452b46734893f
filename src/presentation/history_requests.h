#pragma once

// The lines that ask a bouncer or a server for what was missed: ZNC's playback of everything
// after the newest logged message, and CHATHISTORY for one channel. Pure functions.

#include "logging/log_marks.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace tavlo {

/// Lines a CHATHISTORY request asks for after a known message, and for a channel new to us.
inline constexpr int ChatHistoryAfterLimit = 100;
inline constexpr int ChatHistoryLatestLimit = 50;

/// `timeMs` (ms since the epoch) as a server time: "2026-11-03T14:05:09.123Z".
QString serverTimeText(std::int64_t timeMs);

/// ZNC: "PRIVMSG *playback :PLAY * <seconds since the epoch>" for what came after `newest`
/// (the newest message line logged over all tabs of the connection); from the start of
/// time when nothing was logged.
QString playbackRequest(const LogMark& newest);

/// "CHATHISTORY AFTER #c timestamp=... 100" after the newest message logged for `channel`
/// (`mark`), or "CHATHISTORY LATEST #c * 50" for a channel without one.
QString chatHistoryRequest(const QString& channel, const LogMark& mark);

} // namespace tavlo
