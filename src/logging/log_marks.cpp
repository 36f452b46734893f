#include "logging/log_marks.h"

#include <QFile>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace tavlo {

namespace {

constexpr char FirstLine[] = "# Tavlo log marks 3";
/// The file before names were folded as the server folds them: its tab names were lower-cased.
constexpr char LowerCaseFirstLine[] = "# Tavlo log marks 2";
/// The last field of a line whose key is still a lower-cased one.
constexpr char LowerCaseField[] = "lower";
/// A file larger than this is not ours to read.
constexpr qint64 MaxFileBytes = 1 << 20;

QByteArray encoded(const QString& text)
{
    // No blank and no line end survives encoding, so the fields split on blanks.
    return QUrl::toPercentEncoding(text);
}

QString decoded(QByteArrayView text)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toByteArray()));
}

std::int64_t secondOf(std::int64_t timeMs)
{
    return timeMs / 1000;
}

/// Ids as one field: each encoded (so without a comma), joined by commas; "%00" for none.
QByteArray encodedIds(const QStringList& ids)
{
    QByteArray out;
    for (const QString& id : ids) {
        if (!out.isEmpty()) {
            out += ',';
        }
        out += encoded(id);
    }
    return out.isEmpty() ? QByteArray("%00") : out;
}

QStringList decodedIds(const QByteArray& field)
{
    QStringList ids;
    if (field == "%00") {
        return ids;
    }
    for (const QByteArray& id : field.split(',')) {
        if (!id.isEmpty() && ids.size() < LogMarks::MaxSecondIds) {
            ids << decoded(id);
        }
    }
    return ids;
}

/// What a key folds to for comparing it with an older, lower-cased key: both taken to lower
/// case and folded by `mapping` meet when they name one tab.
QString comparable(const QString& key, CaseMapping mapping)
{
    return foldName(key.toLower(), mapping);
}

} // namespace

QString logMarkKey(QStringView server, QStringView tab, CaseMapping mapping)
{
    return server.toString().toLower() + u'\x1f' + foldName(tab, mapping);
}

bool newerThanMark(std::int64_t timeMs, const QString& msgid, const LogMark& mark)
{
    if (secondOf(timeMs) != secondOf(mark.timeMs)) {
        return timeMs > mark.timeMs;
    }
    if (!msgid.isEmpty()) {
        return msgid != mark.msgid && !mark.secondIds.contains(msgid);
    }
    return timeMs > mark.timeMs;
}

void LogMarks::setFile(const QString& path)
{
    m_path = path;
    m_marks.clear();
    m_olderKeys.clear();
    for (QHash<QString, QString>& index : m_olderIndex) {
        index.clear();
    }
    m_dirty = false;
    if (path.isEmpty()) {
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxFileBytes) {
        return;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.isEmpty() || (lines.first() != FirstLine && lines.first() != LowerCaseFirstLine)) {
        return;
    }
    const bool allLowerCase = lines.first() == LowerCaseFirstLine;
    for (qsizetype i = 1; i < lines.size() && m_marks.size() < MaxMarks; ++i) {
        const QList<QByteArray> fields = lines[i].split(' ');
        const bool markedLowerCase =
            !allLowerCase && fields.size() == 5 && fields[4] == LowerCaseField;
        if (fields.size() != 4 && !markedLowerCase) {
            continue;
        }
        const bool lowerCase = allLowerCase || markedLowerCase;
        bool number = false;
        const qint64 timeMs = fields[1].toLongLong(&number);
        if (!number || timeMs <= 0 || fields[0].isEmpty()) {
            continue;
        }
        const QString key = decoded(fields[0]);
        m_marks.insert(key, LogMark{timeMs, fields[2] == "%00" ? QString() : decoded(fields[2]),
                                    decodedIds(fields[3])});
        if (lowerCase) {
            m_olderKeys.insert(key);
        }
    }
    indexOlderKeys();
}

void LogMarks::indexOlderKeys()
{
    for (std::size_t m = 0; m < MappingCount; ++m) {
        QHash<QString, QString>& index = m_olderIndex[m];
        for (const QString& key : std::as_const(m_olderKeys)) {
            // Two older keys of one tab ("#a[" and "#a{" on a server that folds them): the
            // newer mark stands for it.
            const QString folded = comparable(key, static_cast<CaseMapping>(m));
            const auto it = index.constFind(folded);
            if (it == index.cend() || m_marks.value(*it).timeMs < m_marks.value(key).timeMs) {
                index.insert(folded, key);
            }
        }
    }
}

QString LogMarks::olderKeyOf(const QString& key) const
{
    if (m_olderKeys.isEmpty()) {
        return {};
    }
    const auto m = static_cast<std::size_t>(m_mapping);
    const QString older = m_olderIndex[m < MappingCount ? m : 0].value(comparable(key, m_mapping));
    return m_olderKeys.contains(older) ? older : QString();
}

LogMark LogMarks::mark(const QString& key) const
{
    const auto it = m_marks.constFind(key);
    if (it != m_marks.cend()) {
        return *it;
    }
    const QString older = olderKeyOf(key);
    return older.isEmpty() ? LogMark{} : m_marks.value(older);
}

LogMark LogMarks::markAmong(const QHash<QString, LogMark>& marks, const QString& key) const
{
    const auto it = marks.constFind(key);
    if (it != marks.cend() || m_olderIndex[0].isEmpty()) {
        return it != marks.cend() ? *it : LogMark{};
    }
    // The older key may have moved to `key` since `marks` was taken: the index still knows it.
    const auto m = static_cast<std::size_t>(m_mapping);
    const QString older = m_olderIndex[m < MappingCount ? m : 0].value(comparable(key, m_mapping));
    return older.isEmpty() ? LogMark{} : marks.value(older);
}

void LogMarks::raise(const QString& key, std::int64_t timeMs, const QString& msgid)
{
    auto it = m_marks.find(key);
    if (it == m_marks.end()) {
        const QString older = olderKeyOf(key);
        it = m_marks.insert(key, older.isEmpty() ? LogMark{} : m_marks.take(older));
        m_olderKeys.remove(older);
    } else if (!m_olderKeys.isEmpty()) {
        m_olderKeys.remove(key); // written under its own key from now on
    }
    LogMark& mark = *it;
    const bool sameSecond = secondOf(timeMs) == secondOf(mark.timeMs);
    if (!sameSecond && timeMs < mark.timeMs) {
        return;
    }
    if (!sameSecond) {
        mark.secondIds.clear();
    }
    if (!msgid.isEmpty() && !mark.secondIds.contains(msgid) &&
        mark.secondIds.size() < MaxSecondIds) {
        mark.secondIds << msgid;
    }
    if (timeMs > mark.timeMs) {
        mark.timeMs = timeMs;
        mark.msgid = msgid;
    }
    m_dirty = true;
}

LogMark LogMarks::newestWithPrefix(QStringView prefix) const
{
    LogMark newest;
    for (auto it = m_marks.cbegin(); it != m_marks.cend(); ++it) {
        if (it.key().startsWith(prefix) && it->timeMs > newest.timeMs) {
            newest = *it;
        }
    }
    return newest;
}

bool LogMarks::save()
{
    if (!m_dirty || m_path.isEmpty()) {
        return true;
    }
    if (m_marks.size() > MaxMarks) {
        // The tabs talked in longest ago go first.
        std::vector<std::pair<std::int64_t, QString>> byAge;
        for (auto it = m_marks.cbegin(); it != m_marks.cend(); ++it) {
            byAge.emplace_back(it->timeMs, it.key());
        }
        std::sort(byAge.begin(), byAge.end());
        for (std::size_t i = 0; i + MaxMarks < byAge.size(); ++i) {
            m_marks.remove(byAge[i].second);
            m_olderKeys.remove(byAge[i].second);
        }
    }
    QByteArray text = FirstLine;
    text += '\n';
    for (auto it = m_marks.cbegin(); it != m_marks.cend(); ++it) {
        text += encoded(it.key()) + ' ' + QByteArray::number(it->timeMs) + ' ' +
                (it->msgid.isEmpty() ? QByteArray("%00") : encoded(it->msgid)) + ' ' +
                encodedIds(it->secondIds) +
                (m_olderKeys.contains(it.key()) ? QByteArray(" ") + LowerCaseField : QByteArray()) +
                '\n';
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(text);
    if (!file.commit()) {
        return false;
    }
    m_dirty = false;
    return true;
}

} // namespace tavlo
