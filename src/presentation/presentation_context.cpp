/*
 * Tells whether a channel's users are on screen; a closed list answers without asking the tabs.
 */
#include "presentation/presentation_context.h"

#include "tabs/tab_list.h"

namespace tavlo {

bool usersListShows(PresentationContext& context, const QString& channel)
{
    return context.usersWindow().usersListOpen() &&
           context.tabs().currentTabName().compare(channel, Qt::CaseInsensitive) == 0;
}

} // namespace tavlo
