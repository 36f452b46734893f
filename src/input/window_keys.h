#pragma once

// The keys of the main window that work wherever the keyboard is in it: switching and
// closing tabs, and the menu commands that have a key. Each row is one key and what it
// does; the menus show a command's key beside its item. Window-free.

#include <cstdint>
#include <span>

namespace tavlo {

/// What a window key does.
enum class WindowKeyAction : std::uint8_t {
    MenuCommand, ///< the menu command `argument`, when its item is enabled
    SelectTab,   ///< the tab at index `argument`, when there is one
    CycleTab,    ///< `argument` tabs on (negative: back), round from the last to the first
};

struct WindowKey {
    const char16_t* keys; ///< as QKeySequence reads it in portable text ("Ctrl+W")
    WindowKeyAction action;
    int argument;
};

/// Every window key, one key per row.
std::span<const WindowKey> windowKeys();
/// The key the menu item of command `number` shows ("Ctrl+P"), or null: the key of a
/// MenuCommand row of that number, or of the SelectTab row of a Switch to Tab item's slot.
const char16_t* menuShortcut(int number);

} // namespace tavlo
