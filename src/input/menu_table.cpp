#include "input/menu_table.h"

#include "input/command_ids.h"
#include "tabs/tab_list.h"

namespace tavlo {

namespace {

using K = RowKind;
using R = StateRule;

void doConnect(MenuCommands& c, const MenuRow&)
{
    c.connect();
}
void doDisconnect(MenuCommands& c, const MenuRow&)
{
    c.disconnect();
}
void doQuit(MenuCommands& c, const MenuRow&)
{
    c.quit();
}
void doAutoScroll(MenuCommands& c, const MenuRow&)
{
    c.toggleAutoScroll();
}
void doClickToCopy(MenuCommands& c, const MenuRow&)
{
    c.toggleClickToCopy();
}
void doClearTab(MenuCommands& c, const MenuRow&)
{
    c.clearCurrentTab();
}
void doCloseTab(MenuCommands& c, const MenuRow&)
{
    c.closeCurrentTab();
}
void doSelectTab(MenuCommands& c, const MenuRow& row)
{
    c.selectTab(row.slot);
}
void doPreferences(MenuCommands& c, const MenuRow&)
{
    c.preferences();
}
void doTrafficCounter(MenuCommands& c, const MenuRow&)
{
    c.trafficCounter();
}
void doSelectMacros(MenuCommands& c, const MenuRow&)
{
    c.selectMacros();
}
void doAddToMacros(MenuCommands& c, const MenuRow&)
{
    c.addToMacros();
}

void doRecallHistory(MenuCommands& c, const MenuRow& row)
{
    c.recallHistory(row.slot);
}
void doEdit(MenuCommands& c, const MenuRow& row)
{
    c.editInput(row.number);
}
void doRequestTopic(MenuCommands& c, const MenuRow&)
{
    c.requestTopic();
}
void doUsersList(MenuCommands& c, const MenuRow&)
{
    c.toggleUsersList();
}
void doColours(MenuCommands& c, const MenuRow&)
{
    c.showColourPicker();
}
void doAbout(MenuCommands& c, const MenuRow&)
{
    c.showAbout();
}
void doQuickHelp(MenuCommands& c, const MenuRow&)
{
    c.openQuickHelp();
}

/// What the text-command and font-code items put into the input box.
struct InsertText {
    int number;
    const char16_t* text;
};
constexpr InsertText InsertTexts[] = {
    {Cmd::TextJoin, u"/j "},      {Cmd::TextMe, u"/me "},         {Cmd::TextMode, u"/mode "},
    {Cmd::TextPart, u"/part "},   {Cmd::TextNotice, u"/notice "}, {Cmd::TextNick, u"/nick "},
    {Cmd::TextTopic, u"/topic "}, {Cmd::TextQuery, u"/query "},   {Cmd::TextAway, u"/away "},
    {Cmd::Bold, u"\x02"},         {Cmd::Underline, u"\x1f"},      {Cmd::Normal, u"\x0f"},
};
void doInsert(MenuCommands& c, const MenuRow& row)
{
    for (const InsertText& insert : InsertTexts) {
        if (insert.number == row.number) {
            c.insertIntoInput(QString::fromUtf16(insert.text));
            return;
        }
    }
}

constexpr MenuRow item(int number, const char16_t* text, MenuAction action, StateRule rule,
                       int depth = 0, int slot = 0)
{
    return {depth, K::Item, number, text, action, rule, slot};
}
constexpr MenuRow sub(const char16_t* text)
{
    return {0, K::Submenu, 0, text, nullptr, R::Enabled, 0};
}
constexpr MenuRow separator(int depth = 0)
{
    return {depth, K::Separator, 0, u"", nullptr, R::Enabled, 0};
}

constexpr MenuRow CommandsRows[] = {
    item(Cmd::UsersList, u"Users List...", &doUsersList, R::Enabled),
    item(Cmd::SelectMacros, u"Select Macros...", &doSelectMacros, R::Enabled),
    item(Cmd::AddToMacros, u"Add to Macros", &doAddToMacros, R::InputHasText),
    item(Cmd::TextJoin, u"/join", &doInsert, R::Enabled),
    sub(u"Text Commands"),
    item(Cmd::TextJoin, u"/join", &doInsert, R::Enabled, 1),
    item(Cmd::TextMe, u"/me", &doInsert, R::Enabled, 1),
    item(Cmd::TextMode, u"/mode", &doInsert, R::Enabled, 1),
    item(Cmd::TextPart, u"/part", &doInsert, R::Enabled, 1),
    item(Cmd::TextNotice, u"/notice", &doInsert, R::Enabled, 1),
    item(Cmd::TextNick, u"/nick ", &doInsert, R::Enabled, 1),
    item(Cmd::TextTopic, u"/topic", &doInsert, R::Enabled, 1),
    item(Cmd::TextQuery, u"/query", &doInsert, R::Enabled, 1),
    item(Cmd::TextAway, u"/away", &doInsert, R::Enabled, 1),
    sub(u"Last Messages"),
    item(Cmd::LastMessages[0], u"0", &doRecallHistory, R::HistorySlot, 1, 9),
    item(Cmd::LastMessages[1], u"1", &doRecallHistory, R::HistorySlot, 1, 8),
    item(Cmd::LastMessages[2], u"2", &doRecallHistory, R::HistorySlot, 1, 7),
    item(Cmd::LastMessages[3], u"3", &doRecallHistory, R::HistorySlot, 1, 6),
    item(Cmd::LastMessages[4], u"4", &doRecallHistory, R::HistorySlot, 1, 5),
    item(Cmd::LastMessages[5], u"5", &doRecallHistory, R::HistorySlot, 1, 4),
    item(Cmd::LastMessages[6], u"6", &doRecallHistory, R::HistorySlot, 1, 3),
    item(Cmd::LastMessages[7], u"7", &doRecallHistory, R::HistorySlot, 1, 2),
    item(Cmd::LastMessages[8], u"8", &doRecallHistory, R::HistorySlot, 1, 1),
    item(Cmd::LastMessages[9], u"9", &doRecallHistory, R::HistorySlot, 1, 0),
    sub(u"Switch to Tab"),
    item(Cmd::SwitchToTab[0], u"Tab1", &doSelectTab, R::TabSlot, 1, 0),
    item(Cmd::SwitchToTab[1], u"Tab2", &doSelectTab, R::TabSlot, 1, 1),
    item(Cmd::SwitchToTab[2], u"Tab3", &doSelectTab, R::TabSlot, 1, 2),
    item(Cmd::SwitchToTab[3], u"Tab4", &doSelectTab, R::TabSlot, 1, 3),
    item(Cmd::SwitchToTab[4], u"Tab5", &doSelectTab, R::TabSlot, 1, 4),
    sub(u"Paste Font Codes"),
    item(Cmd::Colors, u"&Colors...", &doColours, R::Enabled, 1),
    item(Cmd::Bold, u"&Bold", &doInsert, R::Enabled, 1),
    item(Cmd::Underline, u"&Underline", &doInsert, R::Enabled, 1),
    item(Cmd::Normal, u"&Normal", &doInsert, R::Enabled, 1),
    separator(),
    item(Cmd::ClearCurrentTab, u"Clear Current Tab", &doClearTab, R::Enabled),
    item(Cmd::CloseCurrentTab, u"Close Current Tab", &doCloseTab, R::NotSystemTab),
};

constexpr MenuRow MenuPopupRows[] = {
    sub(u"Server"),
    item(Cmd::Connect, u"Connect", &doConnect, R::Connect, 1),
    item(Cmd::Disconnect, u"Disconnect", &doDisconnect, R::Disconnect, 1),
    separator(),
    item(Cmd::EnableAutoScroll, u"Enable Auto Scroll", &doAutoScroll, R::AutoScroll),
    item(Cmd::ClickToCopy, u"Click to Copy", &doClickToCopy, R::ClickToCopy),
    separator(),
    item(Cmd::Preferences, u"Preferences...", &doPreferences, R::Enabled),
    item(Cmd::TrafficCounter, u"Traffic Counter...", &doTrafficCounter, R::Enabled),
    item(Cmd::QuickHelp, u"Quick Help...", &doQuickHelp, R::Enabled),
    item(Cmd::About, u"About...", &doAbout, R::Enabled),
    separator(),
    item(Cmd::Quit, u"Quit", &doQuit, R::Enabled),
};

constexpr MenuRow EditRows[] = {
    item(Cmd::Undo, u"&Undo", &doEdit, R::InputCanUndo),
    separator(),
    item(Cmd::Cut, u"C&ut", &doEdit, R::InputSelection),
    item(Cmd::Copy, u"&Copy", &doEdit, R::InputSelection),
    item(Cmd::PasteText, u"&Paste", &doEdit, R::Enabled),
    item(Cmd::Delete, u"&Delete", &doEdit, R::InputSelection),
    separator(),
    item(Cmd::SelectAll, u"Select &All", &doEdit, R::InputNotAll),
    separator(),
    item(Cmd::Colors, u"&Colors...", &doColours, R::Enabled),
};

constexpr MenuRow TabRows[] = {
    item(Cmd::UsersList, u"Users List...", &doUsersList, R::Enabled),
    item(Cmd::RequestTopic, u"Request Topic", &doRequestTopic, R::ConnectedTopic),
    item(Cmd::ClearCurrentTab, u"Clear Current Tab", &doClearTab, R::Enabled),
    item(Cmd::CloseCurrentTab, u"Close Current Tab", &doCloseTab, R::NotSystemTab),
};

/// A submenu's items follow it directly and nothing is nested deeper.
constexpr bool wellFormed(std::span<const MenuRow> rows)
{
    bool inSubmenu = false;
    for (const MenuRow& row : rows) {
        if (row.depth == 1 && !inSubmenu) {
            return false;
        }
        if (row.depth > 1 || (row.kind == K::Submenu && row.depth != 0)) {
            return false;
        }
        if (row.depth == 0) {
            inSubmenu = row.kind == K::Submenu;
        }
    }
    return true;
}
static_assert(wellFormed(CommandsRows) && wellFormed(MenuPopupRows) && wellFormed(EditRows) &&
              wellFormed(TabRows));

bool isSystemTab(const QString& name)
{
    return name == QStringView(SystemTabName);
}

} // namespace

std::span<const MenuRow> menuRows(MenuId menu)
{
    switch (menu) {
    case MenuId::Commands:
        return CommandsRows;
    case MenuId::Menu:
        return MenuPopupRows;
    case MenuId::EditPopup:
        return EditRows;
    case MenuId::TabPopup:
        return TabRows;
    }
    return {};
}

QString menuTitle(MenuId menu)
{
    switch (menu) {
    case MenuId::Commands:
        return QStringLiteral("Commands");
    case MenuId::Menu:
        return QStringLiteral("Menu");
    case MenuId::EditPopup:
        return QStringLiteral("Edit");
    case MenuId::TabPopup:
        return QStringLiteral("Tab");
    }
    return {};
}

const MenuRow* findMenuRow(int number)
{
    for (const MenuId menu :
         {MenuId::Commands, MenuId::Menu, MenuId::EditPopup, MenuId::TabPopup}) {
        for (const MenuRow& row : menuRows(menu)) {
            if (row.kind == K::Item && row.number == number) {
                return &row;
            }
        }
    }
    return nullptr;
}

QString escapeMenuText(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

MenuItemState menuItemState(const MenuRow& row, const MenuStateInputs& in)
{
    MenuItemState state;
    state.text = QString::fromUtf16(row.text);
    const bool up = in.connected || in.connecting;
    switch (row.rule) {
    case R::Enabled:
        break;
    case R::NotSystemTab:
        state.enabled = !isSystemTab(in.currentTabName);
        break;
    case R::TabSlot: {
        const QString& name = in.tabNames[static_cast<std::size_t>(row.slot)];
        state.enabled = !name.isEmpty();
        state.text = name.isEmpty() ? QString::fromUtf16(EmptyItemText)
                                    : escapeMenuText(name.left(MaxTabItemLength));
        break;
    }
    case R::HistorySlot: {
        const QString& line = in.history[static_cast<std::size_t>(row.slot)];
        state.enabled = !line.isEmpty();
        state.text = line.isEmpty() ? QString::fromUtf16(EmptyItemText)
                                    : escapeMenuText(line.left(MaxHistoryItemLength));
        break;
    }
    case R::Connect:
        state.enabled = !up;
        break;
    case R::Disconnect:
        // Also while a retry waits: Disconnect is the way to call it off.
        state.enabled = up || in.retryPending;
        break;
    case R::AutoScroll:
        state.checkable = true;
        state.checked = in.autoScroll;
        break;
    case R::ClickToCopy:
        state.checkable = true;
        state.checked = in.clickToCopy;
        break;
    case R::InputHasText:
        state.enabled = in.inputHasText;
        break;
    case R::InputCanUndo:
        state.enabled = in.inputCanUndo;
        break;
    case R::InputSelection:
        state.enabled = in.inputSelectionStart != in.inputSelectionEnd;
        break;
    case R::InputNotAll:
        state.enabled = !(in.inputSelectionStart == 0 && in.inputSelectionEnd == in.inputLength);
        break;
    case R::ConnectedTopic:
        state.enabled = in.connected && !isSystemTab(in.currentTabName);
        break;
    }
    if (row.action == nullptr) {
        state.enabled = false;
    }
    return state;
}

bool runMenuCommand(MenuCommands& commands, int number)
{
    const MenuRow* row = findMenuRow(number);
    if (row == nullptr || row->action == nullptr) {
        return false;
    }
    row->action(commands, *row);
    return true;
}

} // namespace tavlo
