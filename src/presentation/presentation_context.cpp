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
    if (context.settings().Logging && tabName != QStringView(SystemTabName)) {
        context.chatLog().writeLogLine(tabName, plainLine);
    }
}

} // namespace tavlo
