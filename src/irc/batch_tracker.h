#pragma once

// The open batches of a connection (BATCH +id type ... / BATCH -id), so that a line's `batch`
// tag says what it belongs to: above all whether it is history sent again. Bounded: a server
// that opens batches and never ends them costs at most MaxOpenBatches slots, the oldest
// giving way. UI thread only (it follows the events in their order).

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

namespace tavlo {

class BatchTracker {
public:
    /// Most batches open at once; one more ends the oldest.
    static constexpr int MaxOpenBatches = 16;
    /// No slot: the id names no open batch.
    static constexpr int NoSlot = -1;

    /// "BATCH +id type": opens `id` of `type` inside `parentId` (the BATCH line's own batch
    /// tag; empty for none). A batch is history when its type is, or its parent is. Returns
    /// the slot it took (a slot is reused when its batch ends or gives way); NoSlot for an
    /// empty id.
    int open(QStringView id, QStringView type, QStringView parentId);
    /// "BATCH -id": ends `id` (and nothing when it is not open).
    void close(QStringView id);
    /// The connection ended: so did every batch.
    void clear();

    /// The slot of the open batch `id`, or NoSlot.
    int slotOf(QStringView id) const;
    /// True when `id` is an open batch of history, itself or through a batch it is inside.
    bool isHistory(QStringView id) const;
    /// The slot of the outermost open history batch that `id` is or is inside; NoSlot when
    /// it is not history.
    int historySlotOf(QStringView id) const;
    /// How many batches are open.
    int openCount() const;

    /// True for the types whose lines are history sent again.
    static bool isHistoryType(QStringView type);

private:
    struct Batch {
        QString id; ///< empty: a free slot
        QString type;
        int parent = NoSlot;
        bool history = false;
        std::uint64_t openedAt = 0; ///< order of opening, to find the oldest
    };
    std::array<Batch, MaxOpenBatches> m_batches;
    std::uint64_t m_opened = 0;
};

} // namespace tavlo
