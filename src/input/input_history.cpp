#include "input/input_history.h"

#include "tabs/tab_list.h"

#include <algorithm>

namespace tavlo {

void InputHistory::add(const QString& line)
{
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

InputOutcome submitInputLine(PresentationContext& context, InputHistory& history,
                             const QString& boxText)
{
    const QString line = boxText.left(MaxInputLineLength);
    if (line.isEmpty() || context.tabs().currentTabName().isEmpty()) {
        return InputOutcome::Keep;
    }
    history.add(line);
    return interpretLine(context, line);
}

} // namespace tavlo
