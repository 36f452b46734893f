/*
 * Keeps the open batches in a fixed table whose entries point to their parents by slot index, an
 * empty id marking a free entry. Opening settles whether a batch is history, from its type or its
 * parent, and stores the answer, so later queries read a flag instead of climbing the links.
 * Ending a batch frees its slot and cuts the links to it, since the next batch may take the same
 * index.
 */
#include "irc/batch_tracker.h"

namespace tavlo {

bool BatchTracker::isHistoryType(QStringView type)
{
    return type == u"chathistory" || type == u"draft/chathistory" || type == u"znc.in/playback";
}

int BatchTracker::slotOf(QStringView id) const
{
    // Free slots hold an empty id, so an empty search would otherwise match one of them.
    if (id.isEmpty()) {
        return NoSlot;
    }
    for (int i = 0; i < MaxOpenBatches; ++i) {
        if (m_batches[static_cast<std::size_t>(i)].id == id) {
            return i;
        }
    }
    return NoSlot;
}

int BatchTracker::open(QStringView id, QStringView type, QStringView parentId)
{
    if (id.isEmpty()) {
        return NoSlot;
    }
    int slot = slotOf(id); // an id opened again starts afresh
    if (slot == NoSlot) {
        std::uint64_t oldest = UINT64_MAX;
        for (int i = 0; i < MaxOpenBatches && slot == NoSlot; ++i) {
            const Batch& batch = m_batches[static_cast<std::size_t>(i)];
            if (batch.id.isEmpty()) {
                slot = i;
            }
        }
        if (slot == NoSlot) {
            for (int i = 0; i < MaxOpenBatches; ++i) {
                const Batch& batch = m_batches[static_cast<std::size_t>(i)];
                if (batch.openedAt < oldest) {
                    oldest = batch.openedAt;
                    slot = i;
                }
            }
            close(m_batches[static_cast<std::size_t>(slot)].id);
        }
    }
    // Looked up only after the oldest batch gave way: a parent that was just ended gives NoSlot,
    // not the slot this batch is about to fill.
    const int parent = slotOf(parentId);
    Batch& batch = m_batches[static_cast<std::size_t>(slot)];
    batch.id = id.toString();
    batch.type = type.toString();
    // The two are equal when a reopened id names itself as its parent.
    batch.parent = parent == slot ? NoSlot : parent;
    batch.history =
        isHistoryType(type) ||
        (batch.parent != NoSlot && m_batches[static_cast<std::size_t>(batch.parent)].history);
    batch.openedAt = ++m_opened;
    return slot;
}

void BatchTracker::close(QStringView id)
{
    const int slot = slotOf(id);
    if (slot == NoSlot) {
        return;
    }
    m_batches[static_cast<std::size_t>(slot)] = Batch{};
    // A batch inside the ended one no longer has a parent to point at; it keeps what it is.
    for (Batch& batch : m_batches) {
        if (batch.parent == slot) {
            batch.parent = NoSlot;
        }
    }
}

void BatchTracker::clear()
{
    m_batches.fill(Batch{});
}

bool BatchTracker::isHistory(QStringView id) const
{
    const int slot = slotOf(id);
    return slot != NoSlot && m_batches[static_cast<std::size_t>(slot)].history;
}

// The step limit ends the walk even when links form a ring, as when A is reopened inside its own
// child B.
int BatchTracker::historySlotOf(QStringView id) const
{
    int slot = slotOf(id);
    if (slot == NoSlot || !m_batches[static_cast<std::size_t>(slot)].history) {
        return NoSlot;
    }
    // The outermost history batch holds the marks taken when the history began.
    for (int steps = 0; steps < MaxOpenBatches; ++steps) {
        const int parent = m_batches[static_cast<std::size_t>(slot)].parent;
        if (parent == NoSlot || !m_batches[static_cast<std::size_t>(parent)].history) {
            break;
        }
        slot = parent;
    }
    return slot;
}

int BatchTracker::openCount() const
{
    int count = 0;
    for (const Batch& batch : m_batches) {
        count += batch.id.isEmpty() ? 0 : 1;
    }
    return count;
}

} // namespace tavlo
