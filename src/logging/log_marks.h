#pragma once

// Per tab, the server time (and message id) of the newest message line written to its log,
// kept in a small file beside the settings so that it survives a restart: history sent again
// on the next connection is logged only where it is newer. A log line holds only HH:MM, so
// the log itself cannot tell. UI thread only.

#include <QHash>
#include <QString>

#include <cstdint>

namespace tavlo {

/// The newest logged message line of one tab.
struct LogMark {
    std::int64_t timeMs = 0; ///< ms since the epoch (UTC); 0: nothing logged yet
    QString msgid;           ///< its `msgid` tag; empty without one

    friend bool operator==(const LogMark&, const LogMark&) = default;
};

class LogMarks {
public:
    /// Most marks kept; past it the oldest are forgotten when saving.
    static constexpr int MaxMarks = 400;

    /// Reads the marks of `path` (a missing or damaged file holds none) and saves there from
    /// now on; an empty path keeps them in memory only.
    void setFile(const QString& path);
    /// The mark under `key`; timeMs 0 when there is none.
    LogMark mark(const QString& key) const;
    /// Moves the mark under `key` to `mark` when that is newer.
    void raise(const QString& key, const LogMark& mark);
    /// The newest mark of every key that starts with `prefix`; timeMs 0 when none.
    LogMark newestWithPrefix(QStringView prefix) const;
    /// Every mark, as they are now (a history batch keeps this as its start).
    const QHash<QString, LogMark>& all() const { return m_marks; }

    /// Writes the file when a mark moved since the last save (whole or not at all, 0600).
    /// False when it could not be written.
    bool save();
    bool unsaved() const { return m_dirty; }

private:
    QString m_path;
    QHash<QString, LogMark> m_marks;
    bool m_dirty = false;
};

} // namespace tavlo
