#pragma once

// What the print path knows about the line being handled beyond its fields: when it was said
// (its server time), whether it is history sent again (inside a history batch), and its
// message id. It keeps the open batches, the log marks and the ids each tab shows, so that
// history is shown with its own time, never logged twice and never shown twice. UI thread only.

#include "irc/batch_tracker.h"
#include "logging/log_marks.h"
#include "platform/local_clock.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>

namespace tavlo {

class EventTags;

/// The line being handled, as the print path stamps and logs it.
struct LineOrigin {
    std::int64_t timeMs = 0;                ///< when it was said, ms since the epoch; 0: now
    bool history = false;                   ///< inside a history batch: shown dimmed, never alerts
    int historySlot = BatchTracker::NoSlot; ///< the outermost history batch it is in
    QString msgid;                          ///< its `msgid` tag; empty without one
};

/// A clock that tells the time of the line being printed (or the base clock's when the line
/// has none) and, as today, the base clock's date.
class LineClock final : public LocalClock {
public:
    explicit LineClock(const LocalClock& base) : m_base(base) {}
    QDateTime now() const override;
    QDate today() const override { return m_time.isValid() ? m_base.now().date() : QDate(); }
    /// Lines are said at `timeMs` from now on (0: now).
    void setLineTime(std::int64_t timeMs);
    const LocalClock& base() const { return m_base; }

private:
    const LocalClock& m_base;
    QDateTime m_time; ///< invalid: now
};

class LineHistory {
public:
    /// Ids remembered per tab; older ones are forgotten first.
    static constexpr int MaxIdsPerTab = 512;
    /// Tabs whose ids are remembered; past it all are forgotten (tabs come and go).
    static constexpr int MaxIdTabs = 64;
    /// Marks are written at most this often while lines come (and at each history end).
    static constexpr std::int64_t SaveIntervalMs = 1000;

    /// The origin of a line with `tags` that arrived at `arrivedMs`.
    LineOrigin originOf(const EventTags& tags, std::int64_t arrivedMs) const;

    /// "BATCH +id type" inside `parentId`: a history batch keeps the log marks as they are now.
    void openBatch(QStringView id, QStringView type, QStringView parentId);
    /// "BATCH -id"; the marks are saved when history ends.
    void closeBatch(QStringView id);
    /// The connection ended, and with it every batch.
    void connectionEnded();
    const BatchTracker& batches() const { return m_batches; }

    /// The mark of `key` as it was when the history batch in `slot` began.
    LogMark markAtHistoryStart(int slot, const QString& key) const;
    /// The log marks, kept in a file of their own (LogMarks::setFile).
    LogMarks& marks() { return m_marks; }
    /// Saves the marks when they moved and the last save is SaveIntervalMs old.
    void saveMarksIfDue(std::int64_t nowMs);

    /// True when `tabKey` does not show a line with `msgid` yet, which it shows from now on.
    bool acceptMessageId(const QString& tabKey, const QString& msgid);

private:
    struct SeenIds {
        QSet<QString> ids;
        std::deque<QString> order;
    };
    BatchTracker m_batches;
    std::array<QHash<QString, LogMark>, BatchTracker::MaxOpenBatches> m_marksAtStart;
    LogMarks m_marks;
    std::int64_t m_lastSaveMs = 0;
    QHash<QString, SeenIds> m_seenIds;
};

} // namespace tavlo
