/*
 * Holds the popups as constant row tables and derives from them what an item shows and what its
 * number runs. Small constexpr helpers build the rows, and compile-time checks reject a table
 * whose nesting, slots or shared numbers disagree. At run time menuItemState() turns a row and a
 * snapshot of the program's state into text, enabled and check state, while runMenuCommand() goes
 * from a number through findMenuRow() to a call or an inserted text. No mutable state is kept
 * here, so the functions can be called in any order.
 */
#include "input/menu_table.h"

#include "input/command_ids.h"
#include "tabs/tab_list.h"

namespace tavlo {

namespace {

using K = RowKind;
using R = StateRule;

using A = MenuAction::Argument;
using C = MenuCommands;

// Like the three helpers below, fills one way of acting and leaves the others null, which is what
// actionsAgree() counts and runMenuCommand() branches on.
constexpr MenuAction run(void (MenuCommands::*call)())
{
    return {call, nullptr, A::None, nullptr};
}
/// A call given the row's slot (a tab or history index).
constexpr MenuAction runWithSlot(void (MenuCommands::*call)(int))
{
    return {nullptr, call, A::Slot, nullptr};
}
/// A call given the row's command number.
constexpr MenuAction runWithNumber(void (MenuCommands::*call)(int))
{
    return {nullptr, call, A::Number, nullptr};
}
/// Puts `text` into the input box.
constexpr MenuAction insert(const char16_t* text)
{
    return {nullptr, nullptr, A::None, text};
}

// The slot defaults to 0, which is also a real tab or history index, so a row with a slot rule has
// to pass its own.
constexpr MenuRow item(int number, const char16_t* text, MenuAction action, StateRule rule,
                       int depth = 0, int slot = 0)
{
    return {depth, K::Item, number, text, action, rule, slot};
}
// Number 0 is shared by all submenus and separators; findMenuRow() looks at the kind as well, so
// it can't return one of them.
constexpr MenuRow sub(const char16_t* text)
{
    return {0, K::Submenu, 0, text, {}, R::Enabled, 0};
}
constexpr MenuRow separator(int depth = 0)
{
    return {depth, K::Separator, 0, u"", {}, R::Enabled, 0};
}

// The "Last Messages" slots run backwards because the history is stored oldest first: item "0" has
// slot 9, the newest line, and item "9" has slot 0, the oldest. The texts of slot rows are
// placeholders that menuItemState() replaces. "/join" stands both at the top and in the submenu
// under one number, so both rows must insert the same text.
constexpr MenuRow CommandsRows[] = {
    item(Cmd::UsersList, u"Users List...", run(&C::toggleUsersList), R::Enabled),
    item(Cmd::SelectMacros, u"Select Macros...", run(&C::selectMacros), R::Enabled),
    item(Cmd::AddToMacros, u"Add to Macros", run(&C::addToMacros), R::InputHasText),
    item(Cmd::TextJoin, u"/join", insert(u"/j "), R::Enabled),
    sub(u"Text Commands"),
    item(Cmd::TextJoin, u"/join", insert(u"/j "), R::Enabled, 1),
    item(Cmd::TextMe, u"/me", insert(u"/me "), R::Enabled, 1),
    item(Cmd::TextMode, u"/mode", insert(u"/mode "), R::Enabled, 1),
    item(Cmd::TextPart, u"/part", insert(u"/part "), R::Enabled, 1),
    item(Cmd::TextNotice, u"/notice", insert(u"/notice "), R::Enabled, 1),
    item(Cmd::TextNick, u"/nick ", insert(u"/nick "), R::Enabled, 1),
    item(Cmd::TextTopic, u"/topic", insert(u"/topic "), R::Enabled, 1),
    item(Cmd::TextQuery, u"/query", insert(u"/query "), R::Enabled, 1),
    item(Cmd::TextAway, u"/away", insert(u"/away "), R::Enabled, 1),
    sub(u"Last Messages"),
    item(Cmd::LastMessages[0], u"0", runWithSlot(&C::recallHistory), R::HistorySlot, 1, 9),
    item(Cmd::LastMessages[1], u"1", runWithSlot(&C::recallHistory), R::HistorySlot, 1, 8),
    item(Cmd::LastMessages[2], u"2", runWithSlot(&C::recallHistory), R::HistorySlot, 1, 7),
    item(Cmd::LastMessages[3], u"3", runWithSlot(&C::recallHistory), R::HistorySlot, 1, 6),
    item(Cmd::LastMessages[4], u"4", runWithSlot(&C::recallHistory), R::HistorySlot, 1, 5),
    item(Cmd::LastMessages[5], u"5", runWithSlot(&C::recallHistory), R::HistorySlot, 1, 4),
    item(Cmd::LastMessages[6], u"6", runWithSlot(&C::recallHistory), R::HistorySlot, 1, 3),
    item(Cmd::LastMessages[7], u"7", runWithSlot(&C::recallHistory), R::HistorySlot, 1, 2),
    item(Cmd::LastMessages[8], u"8", runWithSlot(&C::recallHistory), R::HistorySlot, 1, 1),
    item(Cmd::LastMessages[9], u"9", runWithSlot(&C::recallHistory), R::HistorySlot, 1, 0),
    sub(u"Switch to Tab"),
    item(Cmd::SwitchToTab[0], u"Tab1", runWithSlot(&C::selectTab), R::TabSlot, 1, 0),
    item(Cmd::SwitchToTab[1], u"Tab2", runWithSlot(&C::selectTab), R::TabSlot, 1, 1),
    item(Cmd::SwitchToTab[2], u"Tab3", runWithSlot(&C::selectTab), R::TabSlot, 1, 2),
    item(Cmd::SwitchToTab[3], u"Tab4", runWithSlot(&C::selectTab), R::TabSlot, 1, 3),
    item(Cmd::SwitchToTab[4], u"Tab5", runWithSlot(&C::selectTab), R::TabSlot, 1, 4),
    sub(u"Paste Font Codes"),
    item(Cmd::Colors, u"&Colors...", run(&C::showColourPicker), R::Enabled, 1),
    item(Cmd::Bold, u"&Bold", insert(u"\x02"), R::Enabled, 1),
    item(Cmd::Underline, u"&Underline", insert(u"\x1f"), R::Enabled, 1),
    item(Cmd::Normal, u"&Normal", insert(u"\x0f"), R::Enabled, 1),
    separator(),
    item(Cmd::ClearCurrentTab, u"Clear Current Tab", run(&C::clearCurrentTab), R::Enabled),
    item(Cmd::CloseCurrentTab, u"Close Current Tab", run(&C::closeCurrentTab), R::NotSystemTab),
};

// The separator after "Disconnect" has depth 0 and so ends the "Server" submenu; a depth 1 row
// placed after it would fail wellFormed().
constexpr MenuRow MenuPopupRows[] = {
    sub(u"Server"),
    item(Cmd::Connect, u"Connect", run(&C::connect), R::Connect, 1),
    item(Cmd::Disconnect, u"Disconnect", run(&C::disconnect), R::Disconnect, 1),
    separator(),
    item(Cmd::EnableAutoScroll, u"Enable Auto Scroll", run(&C::toggleAutoScroll), R::AutoScroll),
    item(Cmd::ClickToCopy, u"Click to Copy", run(&C::toggleClickToCopy), R::ClickToCopy),
    separator(),
    item(Cmd::Preferences, u"Preferences...", run(&C::preferences), R::Enabled),
    item(Cmd::TrafficCounter, u"Traffic Counter...", run(&C::trafficCounter), R::Enabled),
    item(Cmd::QuickHelp, u"Quick Help...", run(&C::openQuickHelp), R::Enabled),
    item(Cmd::About, u"About...", run(&C::showAbout), R::Enabled),
    separator(),
    item(Cmd::Quit, u"Quit", run(&C::quit), R::Enabled),
};

// The items that call editInput() share that one function and are told apart only by the command
// number passed to it. "Paste" is always enabled, since MenuStateInputs says nothing about the
// clipboard.
constexpr MenuRow EditRows[] = {
    item(Cmd::Undo, u"&Undo", runWithNumber(&C::editInput), R::InputCanUndo),
    separator(),
    item(Cmd::Cut, u"C&ut", runWithNumber(&C::editInput), R::InputSelection),
    item(Cmd::Copy, u"&Copy", runWithNumber(&C::editInput), R::InputSelection),
    item(Cmd::PasteText, u"&Paste", runWithNumber(&C::editInput), R::Enabled),
    item(Cmd::Delete, u"&Delete", runWithNumber(&C::editInput), R::InputSelection),
    separator(),
    item(Cmd::SelectAll, u"Select &All", runWithNumber(&C::editInput), R::InputNotAll),
    separator(),
    item(Cmd::Colors, u"&Colors...", run(&C::showColourPicker), R::Enabled),
};

// Apart from "Request Topic", these numbers also occur in CommandsRows, which findMenuRow()
// searches first, so those commands run through the rows there.
constexpr MenuRow TabRows[] = {
    item(Cmd::UsersList, u"Users List...", run(&C::toggleUsersList), R::Enabled),
    item(Cmd::RequestTopic, u"Request Topic", run(&C::requestTopic), R::ConnectedTopic),
    item(Cmd::ClearCurrentTab, u"Clear Current Tab", run(&C::clearCurrentTab), R::Enabled),
    item(Cmd::CloseCurrentTab, u"Close Current Tab", run(&C::closeCurrentTab), R::NotSystemTab),
};

/// A submenu's items follow it directly and nothing is nested deeper.
constexpr bool wellFormed(std::span<const MenuRow> rows)
{
    // Tells whether the last depth 0 row was a submenu. For sub, item(1), separator(0), item(1) it
    // goes true, stays true, turns false, and the last item is rejected.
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

/// Each item does one thing, and a slot rule's item is given its slot.
constexpr bool actionsAgree(std::span<const MenuRow> rows)
{
    for (const MenuRow& row : rows) {
        const MenuAction& a = row.action;
        // Counts the ways that are set. An item may have none, which marks a command not built
        // yet; a submenu or separator must have none.
        const int ways = (a.call != nullptr) + (a.callWith != nullptr) + (a.insert != nullptr);
        if (row.kind != K::Item ? ways != 0 : ways > 1) {
            return false;
        }
        // A call with an argument must say which argument it gets, and an action without such a
        // call must not name one.
        if ((a.callWith != nullptr) == (a.argument == A::None)) {
            return false;
        }
        // The rule and the argument must both use the slot; otherwise an item could show one tab
        // or line and act on another.
        const bool slotRule = row.rule == R::TabSlot || row.rule == R::HistorySlot;
        if (slotRule != (a.argument == A::Slot)) {
            return false;
        }
    }
    return true;
}
static_assert(actionsAgree(CommandsRows) && actionsAgree(MenuPopupRows) && actionsAgree(EditRows) &&
              actionsAgree(TabRows));

// Compares by content, since equal literals in two rows need not share an address. Null equals
// only null. The loop stops at the first difference or at the end of `a`; a shorter `b` differs at
// its terminator, so neither text is read past its end.
constexpr bool sameText(const char16_t* a, const char16_t* b)
{
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

/// A command runs through the first row with its number, so every row of that number (one
/// command in two popups) does the same: the same kind of action and the same text inserted.
constexpr bool sameNumberSameAction()
{
    // Compares each row with every row of all the tables, itself included, so duplicates within
    // one table are covered too. For calls only their presence is compared, not their target:
    // whoever reuses a number must give both rows the same function.
    const std::span<const MenuRow> tables[] = {CommandsRows, MenuPopupRows, EditRows, TabRows};
    for (const auto& t1 : tables) {
        for (const MenuRow& r1 : t1) {
            for (const auto& t2 : tables) {
                for (const MenuRow& r2 : t2) {
                    if (r1.kind != K::Item || r2.kind != K::Item || r1.number != r2.number) {
                        continue;
                    }
                    const MenuAction& a = r1.action;
                    const MenuAction& b = r2.action;
                    if ((a.call == nullptr) != (b.call == nullptr) ||
                        (a.callWith == nullptr) != (b.callWith == nullptr) ||
                        a.argument != b.argument || !sameText(a.insert, b.insert)) {
                        return false;
                    }
                }
            }
        }
    }
    return true;
}
static_assert(sameNumberSameAction());

// An exact, case-sensitive comparison with the whole name.
bool isSystemTab(const QString& name)
{
    return name == QStringView(SystemTabName);
}

} // namespace

// The spans point at constant tables with static storage, so they and the row pointers from
// findMenuRow() stay valid for the whole run. A value outside the enum gives an empty span.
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
    // A pending retry doesn't count as up. While only a retry waits, Connect and Disconnect are
    // therefore both enabled: one connects now, the other gives up.
    const bool up = in.connected || in.connecting;
    switch (row.rule) {
    case R::Enabled:
        break;
    case R::NotSystemTab:
        state.enabled = !isSystemTab(in.currentTabName);
        break;
    case R::TabSlot: {
        // The slot indexes the array unchecked, so the table must keep tab slots in 0 to 4 and,
        // below, history slots in 0 to 9.
        const QString& name = in.tabNames[static_cast<std::size_t>(row.slot)];
        state.enabled = !name.isEmpty();
        // The name is cut before "&" is doubled, so the cut can't split a doubled pair and the
        // limit counts characters as shown. A 20-character name with one "&" gives a 21-character
        // item text.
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
        // With a length of 5, a selection from 0 to 5 grays the item and one from 0 to 3 leaves it
        // enabled. An empty box has 0, 0 and 0 and is grayed as well.
        state.enabled = !(in.inputSelectionStart == 0 && in.inputSelectionEnd == in.inputLength);
        break;
    case R::ConnectedTopic:
        // Connecting isn't enough here, unlike for Disconnect.
        state.enabled = in.connected && !isSystemTab(in.currentTabName);
        break;
    }
    // Comes after the switch so that it overrides whatever the rule decided; text and check mark
    // stay as set.
    if (!row.action.isBuilt()) {
        state.enabled = false;
    }
    return state;
}

bool runMenuCommand(MenuCommands& commands, int number)
{
    const MenuRow* row = findMenuRow(number);
    if (row == nullptr || !row->action.isBuilt()) {
        return false;
    }
    const MenuAction& action = row->action;
    // isBuilt() and actionsAgree() together guarantee that exactly one of the three is set, so the
    // order of the branches doesn't matter and the last one can call callWith without a null
    // check.
    if (action.insert != nullptr) {
        commands.insertIntoInput(QString::fromUtf16(action.insert));
    } else if (action.call != nullptr) {
        (commands.*action.call)();
    } else {
        (commands.*action.callWith)(action.argument == A::Slot ? row->slot : row->number);
    }
    return true;
}

} // namespace tavlo
