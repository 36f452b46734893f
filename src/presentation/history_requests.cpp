#include "presentation/history_requests.h"

#include <QDateTime>
#include <QTimeZone>

namespace tavlo {

QString serverTimeText(std::int64_t timeMs)
{
    return QDateTime::fromMSecsSinceEpoch(timeMs, QTimeZone::utc())
        .toString(u"yyyy-MM-ddTHH:mm:ss.zzzZ");
}

QString playbackRequest(const LogMark& newest)
{
    // Seconds with their milliseconds: what was said in the same second comes again and is
    // told apart by the marks, which keep the milliseconds.
    const std::int64_t ms = newest.timeMs > 0 ? newest.timeMs : 0;
    const QString seconds =
        QString::number(ms / 1000) + u'.' + QString::number(ms % 1000).rightJustified(3, u'0');
    return QStringLiteral("PRIVMSG *playback :PLAY * ") + seconds;
}

QString chatHistoryRequest(const QString& channel, const LogMark& mark)
{
    if (mark.timeMs <= 0) {
        return QStringLiteral("CHATHISTORY LATEST ") + channel + QStringLiteral(" * ") +
               QString::number(ChatHistoryLatestLimit);
    }
    // The id names the message exactly; a time is what every server takes.
    return QStringLiteral("CHATHISTORY AFTER ") + channel + QStringLiteral(" timestamp=") +
           serverTimeText(mark.timeMs) + u' ' + QString::number(ChatHistoryAfterLimit);
}

} // namespace tavlo
