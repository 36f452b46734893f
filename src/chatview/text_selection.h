#pragma once

// A selection over the lines of a chat view, in positions of the lines' plain text (time
// stamp and nick as shown, no markup), and the text it copies. Window-free; UI thread only.

#include "chatview/line_store.h"

#include <QString>
#include <QStringView>

#include <compare>
#include <optional>
#include <utility>

namespace tavlo {

/// A place between two units of a line's plain text: line index in the store, and offset.
struct TextPosition {
    qsizetype line = 0;
    qsizetype offset = 0;
    auto operator<=>(const TextPosition&) const = default;
};

/// The units [from, to) of one line.
struct TextRange {
    qsizetype from = 0;
    qsizetype to = 0;
    bool operator==(const TextRange&) const = default;
};

/// From an anchor (where the drag began) to a cursor (where it is now), in either order.
class TextSelection {
public:
    /// Starts an empty selection at `at`.
    void start(TextPosition at)
    {
        m_anchor = m_cursor = at;
        m_active = true;
    }
    /// Moves the end that follows the pointer.
    void extendTo(TextPosition at) { m_cursor = at; }
    /// Selects from `from` to `to`.
    void select(TextPosition from, TextPosition to)
    {
        m_anchor = from;
        m_cursor = to;
        m_active = true;
    }
    void clear() { m_active = false; }
    /// True when nothing is selected.
    bool isEmpty() const { return !m_active || m_anchor == m_cursor; }
    TextPosition begin() const { return std::min(m_anchor, m_cursor); }
    TextPosition end() const { return std::max(m_anchor, m_cursor); }
    /// The selected part of line `line`, whose plain text is `length` units; none when the
    /// line lies outside or the part is empty.
    std::optional<TextRange> rangeIn(qsizetype line, qsizetype length) const;

private:
    TextPosition m_anchor;
    TextPosition m_cursor;
    bool m_active = false;
};

/// The plain text of `selection` in `lines`: each line's selected part, lines joined with LF.
QString selectedText(const TextSelection& selection, const LineStore& lines);

/// The word (a run without blanks) of `text` at `offset`; empty at a blank.
TextRange wordAt(QStringView text, qsizetype offset);

} // namespace tavlo
