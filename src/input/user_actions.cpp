/*
 * Turns a choice from a user menu into IRC commands or chat lines, and builds the menus
 * themselves. onUserAction() looks a number up among the single mode changes first and handles the
 * rest in a switch; names pass through toServer() to reach the session's code page before they are
 * sent. Both menus come from UsersListMenuItems: usersListMenuItems() hands it out as it stands,
 * nickMenuItems() filters and reorders a copy. Nothing is stored here between calls, so an action
 * works on the tab that is current when it runs.
 */
#include "input/user_actions.h"

#include "catalogue/catalogue.h"
#include "input/command_ids.h"
#include "irc/channel_name.h"
#include "irc/irc_commands.h"
#include "platform/codepage.h"
#include "presentation/presentation_context.h"
#include "presentation/printer.h"
#include "settings/settings.h"
#include "tabs/query_tab_name.h"
#include "tabs/tab_list.h"

namespace tavlo {

namespace {

/// One mode change on the member.
struct ModeAction {
    int command;
    const char* modes;
};

// Actions that are one MODE command each; Kick/Ban sends two commands and so is handled in the
// switch.
constexpr ModeAction ModeActions[] = {
    {Cmd::UserOp, "+o"},      {Cmd::UserDeOp, "-o"}, {Cmd::UserVoice, "+v"},
    {Cmd::UserDeVoice, "-v"}, {Cmd::UserBan, "+b"},
};

QByteArray toServer(PresentationContext& context, const QString& text)
{
    return codepage::fromWide(text, context.session().codePage());
}

/// Adds an event line to `tab`, and logs it there when `log` (and Logging) is on.
void eventToTab(PresentationContext& context, const QString& tab, const QString& text, bool log)
{
    context.printer().print(LineKind::Event, tab, {.text = text}, log ? tab : QString());
}

void openQuery(PresentationContext& context, const QString& nick)
{
    TabList& tabs = context.tabs();
    const QString tab = queryTabName(nick);
    // The limit counts only for a tab that has to be opened: with MaxTabs tabs open, an existing
    // query is still selected.
    if (tabs.findTab(tab) < 0 && tabs.count() >= MaxTabs) {
        context.printer().printSystem(LineKind::Status,
                                      {.text = catalogue::format(Msg::TooManyChannels, {nick})});
        return;
    }
    tabs.openTab(tab);
    tabs.selectTabByName(tab);
    // The tab found by its name may be spelled otherwise; lines go to it either way.
    eventToTab(context, tab, catalogue::format(Msg::NowTalkingWith, {nick}), true);
}

void askVersion(PresentationContext& context, const QString& nick)
{
    eventToTab(context, context.tabs().currentTabName(),
               catalogue::format(Msg::RequestingVersion, {nick}), false);
    // The \x01 bytes at both ends mark the text as a CTCP request. V is no hex digit, so the
    // escape ends before it.
    sendPrivmsg(context.session(), toServer(context, nick), "\x01VERSION\x01");
}

} // namespace

bool isChannelTabName(const QString& name, QStringView channelTypes)
{
    // A lone "#" is refused, as a channel needs a name after its type character.
    return name.size() > 1 && isChannelName(name, channelTypes);
}

void onUserAction(PresentationContext& context, int command, const QString& nick)
{
    if (command == 0 || nick.isEmpty()) {
        return;
    }
    IrcSession& session = context.session();
    // Only the mode and kick commands use the channel; whois, query and version need the nick
    // alone.
    const QByteArray channel = toServer(context, context.tabs().currentTabName());
    const QByteArray member = toServer(context, nick);
    for (const ModeAction& action : ModeActions) {
        if (action.command == command) {
            sendMode(session, channel, action.modes, member);
            return;
        }
    }
    switch (command) {
    case Cmd::UserKick:
        sendKick(session, channel, member);
        break;
    case Cmd::UserKickBan:
        sendKick(session, channel, member);
        sendMode(session, channel, "+b", member);
        break;
    case Cmd::UserInfo:
    case Cmd::UserWhois:
        // "INFO #chan nick" asks the server about itself, and servers refuse it; what
        // the user wants to know about a member is the WHOIS answer.
        sendWhois(session, member);
        break;
    case Cmd::UserQuery:
        openQuery(context, nick);
        break;
    case Cmd::UserVersion:
        askVersion(context, nick);
        break;
    default:
        break;
    }
}

void requestCurrentNames(PresentationContext& context)
{
    const QString tab = context.tabs().currentTabName();
    if (!isChannelTabName(tab, context.session().channelTypes())) {
        return;
    }
    sendNames(context.session(), toServer(context, tab));
    eventToTab(context, tab, catalogue::text(Msg::RequestingNames), true);
}

namespace {

constexpr UserActionItem UsersListMenuItems[] = {
    {Cmd::UserOp, u"Op"},
    {Cmd::UserDeOp, u"DeOp"},
    {Cmd::UserVoice, u"Voice"},
    {Cmd::UserDeVoice, u"DeVoice"},
    {0, nullptr},
    {Cmd::UserKick, u"Kick"},
    {Cmd::UserBan, u"Ban"},
    {Cmd::UserKickBan, u"Kick/Ban"},
    {0, nullptr},
    {Cmd::UserInfo, u"Info"},
    {Cmd::UserWhois, u"WhoIs"},
    {Cmd::UserQuery, u"Query"},
    {Cmd::UserVersion, u"Version"},
    {0, nullptr, false},
    {Cmd::UsersListRefresh, u"Refresh", false},
    {Cmd::UsersListClose, u"Close", false},
};

/// What a click on a nick in the chat is most often for: talking to them, or asking who.
constexpr int NickMenuLead[] = {Cmd::UserQuery, Cmd::UserWhois};

// Null when the number is not in the table. Being constexpr, it lets the check below run at
// compile time.
constexpr const UserActionItem* findItem(int number)
{
    for (const UserActionItem& item : UsersListMenuItems) {
        if (item.number == number) {
            return &item;
        }
    }
    return nullptr;
}

// nickMenuItems() dereferences findItem() unchecked; this stops the build if a lead item is
// missing from the table or not meant for the nick menu.
static_assert([] {
    for (const int number : NickMenuLead) {
        const UserActionItem* item = findItem(number);
        if (item == nullptr || !item->onNick) {
            return false;
        }
    }
    return true;
}());

constexpr bool leadsNickMenu(int number)
{
    for (const int lead : NickMenuLead) {
        if (lead == number) {
            return true;
        }
    }
    return false;
}

} // namespace

std::span<const UserActionItem> usersListMenuItems()
{
    return UsersListMenuItems;
}

std::vector<UserActionItem> nickMenuItems()
{
    std::vector<UserActionItem> items;
    for (const int number : NickMenuLead) {
        items.push_back(*findItem(number));
    }
    items.push_back({0, nullptr});
    // The leads already stand at the top and are skipped here, which leaves Info and Version as
    // the last group.
    for (const UserActionItem& item : UsersListMenuItems) {
        // One separator between groups, none doubled where a group lost its items.
        const bool doubled = item.number == 0 && items.back().number == 0;
        if (item.onNick && !leadsNickMenu(item.number) && !doubled) {
            items.push_back(item);
        }
    }
    // Drops a separator that would end the menu, as when the group after it has no nick items.
    while (items.back().number == 0) {
        items.pop_back();
    }
    return items;
}

} // namespace tavlo
