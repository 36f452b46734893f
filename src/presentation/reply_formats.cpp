#include "presentation/reply_formats.h"

#include "catalogue/catalogue.h"

#include <QDateTime>

#include <algorithm>
#include <array>

namespace tavlo {

namespace {

struct Unit {
    qint64 seconds;
    const char16_t* name;
};
constexpr std::array<Unit, 4> Units = {{{86400, u"d"}, {3600, u"h"}, {60, u"min"}, {1, u"s"}}};

bool isCount(const QString& text)
{
    if (text.isEmpty() || text.size() > 18) {
        return false;
    }
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

/// The nick of a "nick!user@host" mask (the whole text when it is a bare nick).
QString nickOfMask(const QString& mask)
{
    const qsizetype bang = mask.indexOf(u'!');
    return bang < 0 ? mask : mask.left(bang);
}

/// A reply that says one count ("<own> <count> :words"): the count in its sentence.
std::optional<WordedReply> countReply(const QStringList& params, int text)
{
    if (params.size() < 2 || !isCount(params[1])) {
        return std::nullopt;
    }
    return WordedReply{QString(), catalogue::format(text, {params[1]})};
}

/// "<own> [<now> <most>] :Current local users ...": the two counts when they are there.
std::optional<WordedReply> usersReply(const QStringList& params, int text)
{
    if (params.size() < 3 || !isCount(params[1]) || !isCount(params[2])) {
        return std::nullopt; // only the trailing words: shown as they are
    }
    return WordedReply{QString(), catalogue::format(text, {params[1], params[2]})};
}

} // namespace

QString durationText(qint64 seconds)
{
    seconds = std::max<qint64>(seconds, 0);
    // The largest unit that is not 0, and the one below it unless that is 0.
    std::size_t first = 0;
    while (first + 1 < Units.size() && seconds < Units[first].seconds) {
        ++first;
    }
    const auto part = [](qint64 count, const Unit& unit) {
        return QString::number(count) + u' ' + QString::fromUtf16(unit.name);
    };
    const qint64 high = seconds / Units[first].seconds;
    QString text = part(high, Units[first]);
    if (first + 1 < Units.size()) {
        const qint64 low = (seconds % Units[first].seconds) / Units[first + 1].seconds;
        if (low != 0) {
            text += u' ' + part(low, Units[first + 1]);
        }
    }
    return text;
}

QString dateTimeText(qint64 secondsSinceEpoch, const QTimeZone& zone)
{
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, zone)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

std::optional<qint64> secondsOf(const QString& text)
{
    if (!isCount(text)) {
        return std::nullopt;
    }
    return text.toLongLong();
}

std::optional<WordedReply> wordedReply(const QString& numeric, const QStringList& params,
                                       const QTimeZone& zone)
{
    if (numeric == u"252") {
        return countReply(params, Msg::OperatorsOnline);
    }
    if (numeric == u"253") {
        return countReply(params, Msg::UnknownConnections);
    }
    if (numeric == u"254") {
        return countReply(params, Msg::ChannelsFormed);
    }
    if (numeric == u"265") {
        return usersReply(params, Msg::LocalUsers);
    }
    if (numeric == u"266") {
        return usersReply(params, Msg::GlobalUsers);
    }
    if (numeric == u"329") {
        // "<own> <channel> <created>"
        const std::optional<qint64> created =
            params.size() >= 3 ? secondsOf(params[2]) : std::nullopt;
        if (!created) {
            return std::nullopt;
        }
        return WordedReply{params[1],
                           catalogue::format(Msg::ChannelCreated, {dateTimeText(*created, zone)})};
    }
    if (numeric == u"333") {
        // "<own> <channel> <setter> <set at>"
        const std::optional<qint64> setAt =
            params.size() >= 4 ? secondsOf(params[3]) : std::nullopt;
        if (!setAt) {
            return std::nullopt;
        }
        return WordedReply{params[1],
                           catalogue::format(Msg::TopicSetBy,
                                             {nickOfMask(params[2]), dateTimeText(*setAt, zone)})};
    }
    return std::nullopt;
}

} // namespace tavlo
