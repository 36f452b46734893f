#pragma once

// The own lines sent and not answered yet. With echo-message a typed line shows only when
// the server echoes it; with labeled-response each goes out with a label of its own, so its
// echo, the ACK of a line the server did not pass on, or an error is found again by that
// label. A /msg note without labels waits for an echo of its target and text. Bounded, and
// emptied when the connection ends. UI thread only.

#include "irc/case_mapping.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace tavlo {

/// One piece of a typed line, as the typing side wants it shown.
struct OwnLine {
    QString tab{};    ///< where it shows, and where a refusal is said
    QString target{}; ///< the channel or nick as typed
    QString text{};   ///< the piece as sent
    /// Prints the own line, given its text as the server took it.
    std::function<void(const QString& text)> show{};
};

class LabelTable {
public:
    /// Lines kept at most; a new one beyond them drops the oldest, whose echo then shows as
    /// an echo without a label does.
    static constexpr std::size_t MaxPending = 256;
    /// labeled-response batches kept open at most (nested ones included).
    static constexpr std::size_t MaxBatches = 64;

    /// Keeps `line` under a label no other line of this table had, and returns the label.
    QByteArray add(OwnLine line);
    /// Keeps `line` until an echo of its target and text (no label).
    void addUnlabeled(OwnLine line);
    /// The line sent with `label`, taken out; nothing when none waits under it.
    std::optional<OwnLine> take(QStringView label);
    /// The oldest line without a label sent to `target` (as `mapping` compares names) with
    /// `text`, taken out.
    std::optional<OwnLine> takeUnlabeled(QStringView target, QStringView text, CaseMapping mapping);
    bool isPending(QStringView label) const;
    bool isEmpty() const { return m_lines.empty(); }
    std::size_t size() const { return m_lines.size(); }

    /// "BATCH +id labeled-response" with the tag label=`label`, or a batch opened inside one
    /// (`label` is then the outer one's, see batchLabel).
    void openBatch(QStringView id, QStringView label, bool nested);
    /// The label the lines of batch `id` answer; empty when it is no labeled batch.
    QString batchLabel(QStringView id) const;
    /// Ends batch `id`; the label when it was an outermost labeled-response batch (its
    /// answer is complete), else empty.
    QString closeBatch(QStringView id);

    /// Every waiting line, in the order sent, and forgets them and the batches.
    std::vector<OwnLine> clear();

private:
    struct Pending {
        QString label; ///< empty: waits for its echo by target and text
        OwnLine line;
    };
    struct Batch {
        QString id;
        QString label;
        bool nested = false;
    };
    void keep(QString label, OwnLine line);

    std::deque<Pending> m_lines; ///< in the order sent: an echo mostly answers the oldest
    std::vector<Batch> m_batches;
    std::uint64_t m_nextLabel = 1;
};

} // namespace tavlo
