#include "presentation/presentation_context.h"

#include "logging/chat_log.h"
#include "settings/settings.h"
#include "tabs/tab_list.h"

namespace tavlo {

void addSystemLine(PresentationContext& context, const QString& markup)
{
    context.tabs().addLineToTab(QString::fromUtf16(SystemTabName), markup);
}

bool usersListShows(PresentationContext& context, const QString& channel)
{
    return context.usersListOpen() &&
           context.tabs().currentTabName().compare(channel, Qt::CaseInsensitive) == 0;
}

void logLine(PresentationContext& context, const QString& tabName, const QString& plainLine)
{
    if (!context.settings().Logging) {
        return;
    }
    // The file is named after the tab as it was opened, not after however the server spells
    // the name in this line: "Bob", "bob" and "BOB" are one tab and one file.
    const int index = context.tabs().findTab(tabName);
    const QString name = index >= 0 ? context.tabs().tabNameAt(index) : tabName;
    if (name != QStringView(SystemTabName)) {
        context.chatLog().writeLogLine(name, plainLine);
    }
}

} // namespace tavlo
