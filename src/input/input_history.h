#pragma once

// The ten lines sent last from the input box, which the "Last Messages" menu offers again,
// each tab's own sent lines for Up and Down, and the way a line goes from the box to the
// interpreter. Window-free; not saved: every start begins with ten empty entries. UI thread
// only.

#include "input/command_interpreter.h"
#include "input/tab_line_recall.h"
#include "presentation/presentation_context.h"

#include <QString>
#include <QStringList>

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
    /// Each tab's sent lines, which Up and Down recall.
    TabLineRecall& tabLines() { return m_tabLines; }

private:
    std::array<QString, HistorySize> m_entries;
    TabLineRecall m_tabLines;
};

/// The key of the current tab's lines in TabLineRecall: its name as the server folds it.
QString currentRecallKey(const TabList& tabs);

/// A send of more lines than this asks first.
inline constexpr int ConfirmLinesOver = 5;

/// The lines of the box's text, in order: split at every line break (CR LF, CR or LF), empty
/// lines left out. Lines are never joined.
QStringList inputLines(const QString& boxText);
/// Pasted text as the box keeps it: every line break as LF, one trailing break dropped.
QString pastedText(const QString& clip);

/// What Enter made of the box: the outcome of the last line tried, and the text left in the
/// box (the lines from the first one not sent; empty when all went).
struct InputSubmission {
    InputOutcome outcome = InputOutcome::Keep;
    QString rest;
};
/// Enter with one or more lines in the box: each line, in order, as submitInputLine; the
/// first line that isn't cleared stops the rest, which stay in the box.
InputSubmission submitInputLines(PresentationContext& context, InputHistory& history,
                                 const QString& boxText);

/// Enter in the input box: a non-empty line (cut to MaxInputLineLength) goes into the
/// history, into the current tab's lines and through the interpreter, whatever the
/// interpreter makes of it. Keep when the text is empty or no tab is current; the line then
/// stays out of the history too.
InputOutcome submitInputLine(PresentationContext& context, InputHistory& history,
                             const QString& boxText);

} // namespace tavlo
