#include "logging/log_marks.h"

#include <QFile>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace tavlo {

namespace {

constexpr char FirstLine[] = "# Tavlo log marks 2";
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

} // namespace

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
    m_dirty = false;
    if (path.isEmpty()) {
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxFileBytes) {
        return;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.isEmpty() || lines.first() != FirstLine) {
        return;
    }
    for (qsizetype i = 1; i < lines.size() && m_marks.size() < MaxMarks; ++i) {
        const QList<QByteArray> fields = lines[i].split(' ');
        if (fields.size() != 4) {
            continue;
        }
        bool number = false;
        const qint64 timeMs = fields[1].toLongLong(&number);
        if (!number || timeMs <= 0 || fields[0].isEmpty()) {
            continue;
        }
        m_marks.insert(decoded(fields[0]),
                       LogMark{timeMs, fields[2] == "%00" ? QString() : decoded(fields[2]),
                               decodedIds(fields[3])});
    }
}

LogMark LogMarks::mark(const QString& key) const
{
    return m_marks.value(key);
}

void LogMarks::raise(const QString& key, std::int64_t timeMs, const QString& msgid)
{
    auto it = m_marks.find(key);
    if (it == m_marks.end()) {
        it = m_marks.insert(key, LogMark{});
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
        }
    }
    QByteArray text = FirstLine;
    text += '\n';
    for (auto it = m_marks.cbegin(); it != m_marks.cend(); ++it) {
        text += encoded(it.key()) + ' ' + QByteArray::number(it->timeMs) + ' ' +
                (it->msgid.isEmpty() ? QByteArray("%00") : encoded(it->msgid)) + ' ' +
                encodedIds(it->secondIds) + '\n';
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
