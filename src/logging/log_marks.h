#pragma once

// Per tab, the server time (and message id) of the newest message line written to its log,
// kept in a small file beside the settings so that it survives a restart: history sent again
// on the next connection is logged only where it is newer. A log line holds only HH:MM, so
// the log itself cannot tell. UI thread only.

#include "irc/case_mapping.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace tavlo {

/// The newest logged message line of one tab.
struct LogMark {
    std::int64_t timeMs = 0; ///< ms since the epoch (UTC); 0: nothing logged yet
    QString msgid;           ///< its `msgid` tag; empty without one
    /// The ids of every line logged in the mark's second (the newest too). Servers keep the
    /// history of a channel in whole seconds while live lines carry milliseconds, so within
    /// that second only the ids tell what was logged.
    QStringList secondIds{};

    friend bool operator==(const LogMark&, const LogMark&) = default;
};

/// Whether a line said at `timeMs` with `msgid` (empty: none) was not logged yet, by the mark
/// of its tab: a later second, or in the mark's second an id the mark does not hold (without
/// an id, a later millisecond).
bool newerThanMark(std::int64_t timeMs, const QString& msgid, const LogMark& mark);

/// The key of `tab`'s mark on `server`: the server's name in lower case and the tab's name
/// folded as the server folds names, so "#Tavlo[1]" and "#tavlo{1}" share one mark where
/// the server takes them for one channel.
QString logMarkKey(QStringView server, QStringView tab, CaseMapping mapping);

class LogMarks {
public:
    /// Most marks kept; past it the oldest are forgotten when saving.
    static constexpr int MaxMarks = 400;
    /// Most ids kept of one second's lines.
    static constexpr int MaxSecondIds = 64;

    /// Reads the marks of `path` (a missing or damaged file holds none) and saves there from
    /// now on; an empty path keeps them in memory only.
    void setFile(const QString& path);
    /// Keys are made with `mapping` from now on (the server's, as of the line being handled):
    /// it tells which key of an older file, which lower-cased names, stands for the same tab.
    void setCaseMapping(CaseMapping mapping) { m_mapping = mapping; }
    /// The mark under `key` (or, while that has none, under the older file's key of the same
    /// tab); timeMs 0 when there is none.
    LogMark mark(const QString& key) const;
    /// The mark of `key` among `marks` (a copy of all() taken earlier), found as mark() finds
    /// it.
    LogMark markAmong(const QHash<QString, LogMark>& marks, const QString& key) const;
    /// A line said at `timeMs` with `msgid` was logged under `key`: the mark moves to it when
    /// it is newer, and a line of the mark's second adds its id. A mark kept under an older
    /// file's key of the same tab moves to `key` first.
    void raise(const QString& key, std::int64_t timeMs, const QString& msgid);
    /// The newest mark of every key that starts with `prefix`; timeMs 0 when none.
    LogMark newestWithPrefix(QStringView prefix) const;
    /// Every mark, as they are now (a history batch keeps this as its start).
    const QHash<QString, LogMark>& all() const { return m_marks; }

    /// Writes the file when a mark moved since the last save (whole or not at all, 0600).
    /// False when it could not be written.
    bool save();
    bool unsaved() const { return m_dirty; }

private:
    /// The older file's key that stands for `key` under the mapping in use, when a mark is
    /// still kept under it; else empty.
    QString olderKeyOf(const QString& key) const;
    /// Notes the keys of marks read from an older file, by what they fold to.
    void indexOlderKeys();

    static constexpr std::size_t MappingCount = 3;
    static_assert(static_cast<std::size_t>(CaseMapping::Ascii) + 1 == MappingCount);

    QString m_path;
    QHash<QString, LogMark> m_marks;
    bool m_dirty = false;
    CaseMapping m_mapping = DefaultCaseMapping;
    /// Keys read from a file that lower-cased names instead of folding them as the server
    /// does; each is written back as such until a line of its tab moves it to its new key.
    QSet<QString> m_olderKeys;
    /// Per mapping: what an older key folds to (lower-cased, then folded) -> that key.
    std::array<QHash<QString, QString>, MappingCount> m_olderIndex;
};

} // namespace tavlo
