/*
 * Holds the table of window shortcuts and answers which key belongs to a menu item. windowKeys()
 * hands out the whole table and menuShortcut() searches the same rows, so one edit of the table
 * reaches both. keysAgree() checks the table while compiling.
 */
#include "input/window_keys.h"

#include "input/command_ids.h"
#include "input/menu_table.h"
#include "tabs/tab_list.h"

namespace tavlo {

namespace {

using W = WindowKeyAction;

// The argument depends on the action: a command number, a tab index counted from 0 (Alt+0 is index
// 9), or the step of a cycle.
constexpr WindowKey WindowKeys[] = {
    {u"Ctrl+P", W::MenuCommand, Cmd::Preferences},
    {u"Ctrl+Shift+C", W::MenuCommand, Cmd::Connect},
    {u"Ctrl+Shift+D", W::MenuCommand, Cmd::Disconnect},
    // Its item is grayed in "System": the key closes no "System" tab either.
    {u"Ctrl+W", W::MenuCommand, Cmd::CloseCurrentTab},
    {u"Alt+1", W::SelectTab, 0},
    {u"Alt+2", W::SelectTab, 1},
    {u"Alt+3", W::SelectTab, 2},
    {u"Alt+4", W::SelectTab, 3},
    {u"Alt+5", W::SelectTab, 4},
    {u"Alt+6", W::SelectTab, 5},
    {u"Alt+7", W::SelectTab, 6},
    {u"Alt+8", W::SelectTab, 7},
    {u"Alt+9", W::SelectTab, 8},
    {u"Alt+0", W::SelectTab, 9},
    {u"Ctrl+PgUp", W::CycleTab, -1},
    {u"Ctrl+PgDown", W::CycleTab, 1},
    {u"Ctrl+Tab", W::CycleTab, 1},
    // Shift+Tab arrives as Backtab.
    {u"Ctrl+Shift+Backtab", W::CycleTab, -1},
};

/// The Alt keys reach every tab there can be, and no key is in two rows.
constexpr bool keysAgree()
{
    int tabs = 0;
    for (const WindowKey& row : WindowKeys) {
        tabs += row.action == W::SelectTab ? 1 : 0;
        for (const WindowKey& other : WindowKeys) {
            if (&row == &other) {
                continue;
            }
            const char16_t* a = row.keys;
            const char16_t* b = other.keys;
            // Stops at the first difference or at the end of a. The strings are equal only if both
            // ended: "Ctrl+P" against "Ctrl+PgUp" stops at 0 and 'g'.
            for (; *a != 0 && *a == *b; ++a, ++b) {
            }
            if (*a == *b) {
                return false;
            }
        }
    }
    return tabs == MaxTabs;
}
static_assert(keysAgree());

} // namespace

std::span<const WindowKey> windowKeys()
{
    return WindowKeys;
}

const char16_t* menuShortcut(int number)
{
    for (const WindowKey& key : WindowKeys) {
        if (key.action == W::MenuCommand && key.argument == number) {
            return key.keys;
        }
    }
    // A tab's item is not found by its number above; its slot leads to the key, slot 2 to "Alt+3".
    const MenuRow* row = findMenuRow(number);
    if (row != nullptr && row->rule == StateRule::TabSlot) {
        for (const WindowKey& key : WindowKeys) {
            if (key.action == W::SelectTab && key.argument == row->slot) {
                return key.keys;
            }
        }
    }
    return nullptr;
}

} // namespace tavlo
