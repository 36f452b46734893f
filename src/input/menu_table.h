#pragma once

// The menus as data: every popup, submenu and item with its command number, text, action and
// the rule its enabled, checked and text state follows. The main window builds its menus
// from these rows and applies menuItemState() to them; commands arrive through
// runMenuCommand(). Window-free.

#include <QString>

#include <array>
#include <span>

namespace tavlo {

/// What the commands act on; the application implements it. UI thread only.
class MenuCommands {
public:
    virtual ~MenuCommands() = default;
    virtual void connect() = 0;
    virtual void disconnect() = 0;
    virtual void quit() = 0;
    virtual void toggleAutoScroll() = 0;
    virtual void toggleClickToCopy() = 0;
    virtual void clearCurrentTab() = 0;
    virtual void closeCurrentTab() = 0;
    virtual void selectTab(int index) = 0;
    /// Replaces the input box's text with history entry `entry` (0 oldest, 9 newest).
    virtual void recallHistory(int entry) = 0;
    /// Puts `text` in place of the input box's selection, undo allowed.
    virtual void insertIntoInput(const QString& text) = 0;
    /// An "Edit" command on the input box (Undo, Cut, Copy, Paste, Delete, Select All).
    virtual void editInput(int command) = 0;
    /// "Request Topic" of the current channel tab.
    virtual void requestTopic() = 0;
    /// Opens the users list for the current tab, or closes it.
    virtual void toggleUsersList() = 0;
    /// The colour picker for the input box.
    virtual void showColourPicker() = 0;
    virtual void showAbout() = 0;
    /// Opens the help page in the desktop's browser.
    virtual void openQuickHelp() = 0;
    virtual void preferences() = 0;
    virtual void trafficCounter() = 0;
    virtual void selectMacros() = 0;
    virtual void addToMacros() = 0;
};

/// The four popups.
enum class MenuId { Commands, Menu, EditPopup, TabPopup };

enum class RowKind { Item, Submenu, Separator };

/// How an item's state follows the program's.
enum class StateRule {
    Enabled,        ///< always enabled
    NotSystemTab,   ///< grayed while "System" is the current tab
    TabSlot,        ///< the name of tab `slot`, or "<empty>" grayed
    HistorySlot,    ///< history entry `slot`, or "<empty>" grayed
    Connect,        ///< grayed while connecting or connected
    Disconnect,     ///< enabled while connecting or connected
    AutoScroll,     ///< check mark: autoScroll
    ClickToCopy,    ///< check mark: clickToCopy
    InputHasText,   ///< enabled when the input box holds text
    ConnectedTopic, ///< enabled in a connected channel-capable tab
    InputCanUndo,   ///< enabled when the input box can undo
    InputSelection, ///< enabled when the input box has a selection
    InputNotAll,    ///< grayed when the input box's whole text is selected (or it is empty)
};

/// What an item does, as data: one call on MenuCommands (with the row's slot or command
/// number where the call takes one), or a text put into the input box. An action with
/// neither is a command not built yet: its item stays grayed.
struct MenuAction {
    /// What a call with an argument is given.
    enum class Argument { None, Slot, Number };

    void (MenuCommands::*call)() = nullptr;
    void (MenuCommands::*callWith)(int) = nullptr;
    Argument argument = Argument::None;
    const char16_t* insert = nullptr;

    constexpr bool isBuilt() const
    {
        return call != nullptr || callWith != nullptr || insert != nullptr;
    }
};

struct MenuRow {
    int depth; ///< 0: in the popup itself; 1: in the submenu opened by the row above
    RowKind kind;
    int number; ///< command number; 0 for submenus and separators
    const char16_t* text;
    MenuAction action;
    StateRule rule;
    int slot = 0; ///< tab or history index of a slot rule
};

/// What the state rules read.
struct MenuStateInputs {
    bool connected = false;
    bool connecting = false;
    bool retryPending = false; ///< a lost connection waits for its next attempt
    bool autoScroll = true;
    bool clickToCopy = false;
    bool inputHasText = false;
    QString currentTabName;
    std::array<QString, 5> tabNames; ///< tabNameAt(0..4); empty where there is none
    std::array<QString, 10> history; ///< the input history, oldest first
    bool inputCanUndo = false;
    int inputSelectionStart = 0; ///< equal to the end when nothing is selected
    int inputSelectionEnd = 0;
    int inputLength = 0;
};

/// One item's state.
struct MenuItemState {
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    QString text; ///< as the menu shows it ("&" marks the mnemonic)
};

/// Longest sent line a Last Messages item shows.
inline constexpr int MaxHistoryItemLength = 20;
/// Longest tab name a Switch to Tab item shows.
inline constexpr int MaxTabItemLength = 20;
/// Text of a Switch to Tab or Last Messages item without a tab or line.
inline constexpr char16_t EmptyItemText[] = u"<empty>";

/// Rows of one popup, in order.
std::span<const MenuRow> menuRows(MenuId menu);
/// The popup's title ("Commands", "Menu", "Edit", "Tab").
QString menuTitle(MenuId menu);
/// The first row with `number`, or null.
const MenuRow* findMenuRow(int number);
/// The state of an item row.
MenuItemState menuItemState(const MenuRow& row, const MenuStateInputs& inputs);
/// Runs command `number`; false when it is unknown or not built yet.
bool runMenuCommand(MenuCommands& commands, int number);
/// `text` with "&" doubled, so a name from the server shows as it is, not as a mnemonic.
QString escapeMenuText(const QString& text);

} // namespace tavlo
