#include "presentation/printer.h"

#include "logging/chat_log.h"
#include "presentation/highlight.h"
#include "settings/settings.h"
#include "tabs/tab_list.h"

#include <string>

namespace tavlo {

Printer::Printer(TabList& tabs, ChatLog& log, const Settings& settings)
    : m_tabs(tabs), m_log(log), m_settings(settings)
{
}

PrintOutcome Printer::print(LineKind kind, const QString& tab, const LineFields& fields)
{
    return print(kind, tab, fields, tab);
}

PrintOutcome Printer::print(LineKind kind, const QString& tab, const LineFields& fields,
                            const QString& logTab)
{
    const LocalClock& clock = m_log.clock();
    // The log does not wait for the tab: a channel without one is still logged.
    if (m_settings.Logging && isLogged(kind) && !logTab.isEmpty()) {
        // The file is named after the tab as it was opened, not after however the server
        // spells the name in this line: "Bob", "bob" and "BOB" are one tab and one file.
        const int index = m_tabs.findTab(logTab);
        const QString name = index >= 0 ? m_tabs.tabNameAt(index) : logTab;
        if (name != QStringView(SystemTabName)) {
            m_log.writeLogLine(name, lineLogText(kind, fields, clock, m_settings.TimeStampFormat));
        }
    }
    const QString& ownNick = m_settings.Nick;
    // The user's own lines come as the kind they answer: they never name the user to them.
    const bool namesUser = maySayUserName(kind) &&
                           fields.nick.compare(ownNick, Qt::CaseInsensitive) != 0 &&
                           tavlo::namesUser(fields.text, ownNick, m_settings.Highlights);
    const QString markup =
        lineMarkup(kind, fields, {ownNick, namesUser, m_settings.TimeStampFormat}, clock);
    const Tab* shown = m_tabs.addLineToTab(tab, markup, lineActivity(kind, namesUser));
    if (shown != nullptr && m_trace != nullptr) {
        m_trace->lineShown(shown->name, markup);
    }
    return {shown, namesUser};
}

PrintOutcome Printer::printSystem(LineKind kind, const LineFields& fields)
{
    // The name's own characters, not a copy: a burst of status lines makes one per line.
    static_assert(std::char_traits<char16_t>::length(SystemTabName) == 6);
    const QString system = QString::fromRawData(reinterpret_cast<const QChar*>(SystemTabName), 6);
    return print(kind, system, fields, QString());
}

const LocalClock& Printer::clock() const
{
    return m_log.clock();
}

} // namespace tavlo
