/*
 * Takes the box's text from Enter to the interpreter and remembers what was sent.
 * submitInputLines() splits the text and hands the pieces to submitInputLine(), which records a
 * line in the history and under the current tab's folded name before interpreting it. The first
 * outcome other than Clear ends the run, and the remaining text goes back to the caller.
 */
#include "input/input_history.h"

#include "tabs/tab_list.h"

#include <algorithm>

namespace tavlo {

void InputHistory::add(const QString& line)
{
    // Rotating brings the oldest entry to the back, where the new line overwrites it, so unused
    // entries stay at the front.
    std::rotate(m_entries.begin(), m_entries.begin() + 1, m_entries.end());
    m_entries.back() = line;
}

QString InputHistory::entry(int index) const
{
    if (index < 0 || index >= HistorySize) {
        return {};
    }
    return m_entries[static_cast<std::size_t>(index)];
}

QString currentRecallKey(const TabList& tabs)
{
    return foldName(tabs.currentTabName(), tabs.caseMapping());
}

InputOutcome submitInputLine(PresentationContext& context, InputHistory& history,
                             const QString& boxText)
{
    const QString line = boxText.left(MaxInputLineLength);
    if (line.isEmpty() || context.tabs().currentTabName().isEmpty()) {
        return InputOutcome::Keep;
    }
    history.add(line);
    // The tab it was typed in, before the line itself may open or select another.
    history.tabLines().add(currentRecallKey(context.tabs()), line);
    return interpretLine(context, line);
}

namespace {

QString withLfBreaks(const QString& text)
{
    QString result = text;
    // CR LF has to go first: with CR replaced first, one CR LF would become two LFs.
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}

} // namespace

QStringList inputLines(const QString& boxText)
{
    return withLfBreaks(boxText).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString pastedText(const QString& clip)
{
    QString text = withLfBreaks(clip);
    if (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    return text;
}

InputSubmission submitInputLines(PresentationContext& context, InputHistory& history,
                                 const QString& boxText)
{
    const QStringList lines = inputLines(boxText);
    if (lines.isEmpty()) {
        return {InputOutcome::Keep, boxText};
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const InputOutcome outcome = submitInputLine(context, history, lines[i]);
        // A line the interpreter didn't clear is already in the history, so sending it again
        // records it a second time.
        if (outcome != InputOutcome::Clear) {
            // A single line stays exactly as typed; of several, the ones not sent stay.
            return {outcome,
                    i == 0 && lines.size() == 1 ? boxText : lines.mid(i).join(QLatin1Char('\n'))};
        }
    }
    return {InputOutcome::Clear, {}};
}

} // namespace tavlo
