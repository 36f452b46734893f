#pragma once

// The ten lines sent last from the input box, which the "Last Messages" menu offers again,
// and the way a line goes from the box to the interpreter. Window-free; not saved: every
// start begins with ten empty entries. UI thread only.

#include "input/command_interpreter.h"
#include "presentation/presentation_context.h"

#include <QString>

#include <array>

namespace tavlo {

/// Entries kept, and items of the "Last Messages" menu.
inline constexpr int HistorySize = 10;
/// Longest line the input box sends; longer text is cut.
inline constexpr qsizetype MaxInputLineLength = 510;

class InputHistory {
public:
    /// Drops the oldest entry and keeps `line` as the newest.
    void add(const QString& line);
    /// Entry `index`: 0 is the oldest, HistorySize - 1 the newest; empty when unused or out
    /// of range.
    QString entry(int index) const;
    const std::array<QString, HistorySize>& entries() const { return m_entries; }

private:
    std::array<QString, HistorySize> m_entries;
};

/// Enter in the input box: a non-empty line (cut to MaxInputLineLength) goes into the
/// history and through the interpreter, whatever the interpreter makes of it. Keep when the
/// text is empty or no tab is current; the line then stays out of the history too.
InputOutcome submitInputLine(PresentationContext& context, InputHistory& history,
                             const QString& boxText);

} // namespace tavlo
