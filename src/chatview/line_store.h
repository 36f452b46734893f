#pragma once

// The lines of one chat view, oldest first, each with the height it was measured at, and
// their running total. Adding costs the same however many lines are held; the store trims
// itself back to a dozen lines once it reaches its limit.

#include "chatview/line_layout.h"
#include "chatview/link_detector.h"

#include <cstdint>
#include <vector>

#include <QString>

#include <deque>

namespace tavlo {

/// One stored chat line.
struct StoredLine {
    QString text; ///< the markup exactly as added
    int height;   ///< pixels, from the last measuring pass
    /// The links of the line's plain text (plainTextOf()), found when it was added.
    std::vector<LinkSpan> links = {};
    /// The speaker's nick in the plain text (none: length 0) and its colour's palette slot.
    std::int32_t nickStart = 0;
    std::int32_t nickLength = 0;
    std::uint8_t nickSlot = 0;
};

/// The line store of a view. UI thread only.
class LineStore {
public:
    /// A store of this many lines or more is trimmed before the next add.
    static constexpr int MaxLines = 500;
    /// Oldest lines a trim removes.
    static constexpr int TrimCount = 490;

    /// Measures `text` for an area `areaWidth` wide and stores it at the end (or the front).
    LineMetrics add(QString text, TextMeasurer& measurer, int areaWidth, bool atFront = false);

    /// When the store holds MaxLines or more: drops the TrimCount oldest lines and puts the
    /// green "automatically cleared" notice in front. True when it trimmed (repaint the view).
    /// `rowHeight` receives the notice's row height when it trimmed.
    bool trim(TextMeasurer& measurer, int areaWidth, int& rowHeight);

    /// Lays every line out again for a new width or font and renews the total. Returns the
    /// row height of the pass, or `rowHeight` unchanged when there is nothing to measure.
    int remeasure(TextMeasurer& measurer, int areaWidth, int rowHeight);

    /// Removes every line.
    void clear();

    /// The plain text of the line added last (valid until the next add).
    const QString& lastPlainText() const { return m_plain; }

    /// Lines held.
    qsizetype size() const { return qsizetype(m_lines.size()); }
    bool empty() const { return m_lines.empty(); }
    /// The line at `index`, 0 the oldest.
    const StoredLine& at(qsizetype index) const { return m_lines[size_t(index)]; }
    /// Sum of all stored heights.
    qint64 totalHeight() const { return m_totalHeight; }

    auto begin() const { return m_lines.begin(); }
    auto end() const { return m_lines.end(); }

private:
    std::deque<StoredLine> m_lines;
    qint64 m_totalHeight = 0;
    QString m_plain;                    ///< reused by add() for the link search
    std::vector<LinkSpan> m_foundLinks; ///< reused by add()
};

/// The notice a trim puts in front of the kept lines.
QString trimNotice();

} // namespace tavlo
