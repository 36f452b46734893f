/*
 * Works out when a line was said and whether it belongs to replayed history, and turns away
 * message ids already seen in a tab. When an outermost history batch opens, a copy of the log
 * marks is stored under its slot, so replayed lines can be judged by the state before the replay
 * even while the marks move on. Closing a history batch or ending the connection saves the marks,
 * and saveMarksIfDue limits how often they are saved in between.
 */
#include "presentation/line_history.h"

#include "irc/server_time.h"

#include <cstdlib>

namespace tavlo {

QDateTime LineClock::now() const
{
    return m_time.isValid() ? m_time : m_base.now();
}

// Zero clears the line's time, after which now() follows the base clock again. originOf reports
// zero for a line said now, so its result fits this call.
void LineClock::setLineTime(std::int64_t timeMs)
{
    if (timeMs == 0) {
        m_time = QDateTime();
        return;
    }
    const QDateTime now = m_base.now();
    // Near now the clock's own offset holds and costs nothing; history from another season
    // gets the zone's offset of its own time.
    constexpr std::int64_t HourMs = 3600 * 1000;
    if (std::abs(now.toMSecsSinceEpoch() - timeMs) < HourMs) {
        m_time = QDateTime::fromMSecsSinceEpoch(timeMs, Qt::OffsetFromUTC, now.offsetFromUtc());
    } else {
        m_time = QDateTime::fromMSecsSinceEpoch(timeMs, now.timeZone());
    }
}

LineOrigin LineHistory::originOf(const EventTags& tags, std::int64_t arrivedMs) const
{
    LineOrigin origin;
    if (tags.isEmpty()) {
        return origin;
    }
    origin.timeMs = lineTimeMs(tags, arrivedMs);
    if (origin.timeMs == arrivedMs) {
        origin.timeMs = 0; // said now: the clock's own time
    }
    if (const std::optional<QString> batch = tagValue(tags, u"batch")) {
        // A batch tag alone does not make a line history; the tracker must also know a history
        // slot for that batch.
        origin.historySlot = m_batches.historySlotOf(*batch);
        origin.history = origin.historySlot != BatchTracker::NoSlot;
    }
    if (std::optional<QString> msgid = tagValue(tags, u"msgid")) {
        origin.msgid = std::move(*msgid);
    }
    return origin;
}

void LineHistory::openBatch(QStringView id, QStringView type, QStringView parentId)
{
    // Asked before open, so the answer concerns the parent alone and not the batch about to be
    // added.
    const bool nested = m_batches.isHistory(parentId);
    const int slot = m_batches.open(id, type, parentId);
    if (slot == BatchTracker::NoSlot) {
        return;
    }
    // A nested history batch is judged by the marks its outermost batch began with.
    m_marksAtStart[static_cast<std::size_t>(slot)] =
        !nested && m_batches.isHistory(id) ? m_marks.all() : QHash<QString, LogMark>();
}

void LineHistory::closeBatch(QStringView id)
{
    const int slot = m_batches.slotOf(id);
    if (slot == BatchTracker::NoSlot) {
        return;
    }
    // Asked while the batch is still open, since close makes the tracker drop it.
    const bool history = m_batches.isHistory(id);
    m_batches.close(id);
    m_marksAtStart[static_cast<std::size_t>(slot)].clear();
    if (history) {
        m_marks.save();
    }
}

void LineHistory::connectionEnded()
{
    m_batches.clear();
    for (QHash<QString, LogMark>& marks : m_marksAtStart) {
        marks.clear();
    }
    m_marks.save();
}

LogMark LineHistory::markAtHistoryStart(int slot, const QString& key) const
{
    // A slot outside the array, as a line without history may carry, gets an empty mark.
    if (slot < 0 || slot >= BatchTracker::MaxOpenBatches) {
        return {};
    }
    return m_marks.markAmong(m_marksAtStart[static_cast<std::size_t>(slot)], key);
}

void LineHistory::saveMarksIfDue(std::int64_t nowMs)
{
    // Unchanged marks leave the last save time alone, so the interval counts from a real save.
    if (!m_marks.unsaved() || nowMs - m_lastSaveMs < SaveIntervalMs) {
        return;
    }
    m_lastSaveMs = nowMs;
    m_marks.save();
}

// Returns false for an id this tab has already shown. The same id in another tab is accepted, and
// a line without an id passes every time.
bool LineHistory::acceptMessageId(const QString& tabKey, const QString& msgid)
{
    if (msgid.isEmpty()) {
        return true;
    }
    auto it = m_seenIds.find(tabKey);
    if (it == m_seenIds.end()) {
        // At the limit all tabs' ids are forgotten together, so an old id may be accepted once
        // more afterwards.
        if (m_seenIds.size() >= MaxIdTabs) {
            m_seenIds.clear();
        }
        it = m_seenIds.insert(tabKey, SeenIds{});
    }
    SeenIds& seen = *it;
    if (seen.ids.contains(msgid)) {
        return false;
    }
    seen.ids.insert(msgid);
    seen.order.push_back(msgid);
    // The set answers lookups and the queue remembers the order; both must lose the same oldest id
    // or they drift apart.
    if (seen.order.size() > static_cast<std::size_t>(MaxIdsPerTab)) {
        seen.ids.remove(seen.order.front());
        seen.order.pop_front();
    }
    return true;
}

} // namespace tavlo
