#pragma once

// What a chosen member of the users list turns into: protocol lines for the channel of the
// current tab, or chat lines (Query, Version). Window-free; UI thread only.

#include <QString>
#include <QStringView>

#include <span>
#include <vector>

namespace tavlo {

class PresentationContext;

/// Runs user action `command` (a number of the users list's menu) on `nick`, a member
/// without its "@" or "+". Command 0, an empty nick and unknown numbers do nothing. The
/// nick and the channel go through the send layer, which cuts an argument at CR, LF or NUL.
void onUserAction(PresentationContext& context, int command, const QString& nick);

/// One entry of a menu of user actions; number 0 is a separator.
struct UserActionItem {
    int number;
    const char16_t* text;
    bool onNick = true; ///< in the nick menu too; false for the list's own Refresh and Close
};

/// The users list's menu, in order: the user actions, then its own Refresh and Close. The
/// one table of these actions; the nick menu is made from it.
std::span<const UserActionItem> usersListMenuItems();

/// The menu a click on a nick in the chat opens: Query and WhoIs first, then the other
/// actions of the users list's menu in its order (not its Refresh and Close).
std::vector<UserActionItem> nickMenuItems();

/// "Refresh" of the users list: in a channel tab, asks for its names list and says so.
void requestCurrentNames(PresentationContext& context);

/// True for a tab name the topic and names requests act on (a channel of `channelTypes`).
bool isChannelTabName(const QString& name, QStringView channelTypes);

} // namespace tavlo
