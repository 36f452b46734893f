#pragma once

// Where the main window's children go: the tab strip on top, the current chat view below
// it, the input box above the bottom bar, and all of it above the on-screen keyboard when
// one is up. In one column (a narrow window) the users list takes the right 30 % when open;
// in a desktop-wide window a channel's topic line sits above its chat, and the users list
// stands right of a drag handle, as wide as its rows need. Pure functions of the sizes.

#include <QRect>
#include <QSize>

namespace tavlo {

/// Height the bottom bar counts as when it measures 0.
inline constexpr int FallbackBarHeight = 24;
/// Share of the width the users list takes in one column (the views keep the rest).
inline constexpr double UsersListShare = 0.3;
/// Client widths from this on get the desktop layout (device-independent pixels).
inline constexpr int DesktopMinWidth = 600;
/// Most of the width a users list sized by its rows takes in the desktop layout.
inline constexpr double UsersListAutoShare = 0.25;
/// Most of the width the user may drag the users list to: the chat keeps the rest.
inline constexpr double UsersListDragShare = 0.5;
/// The narrowest users list in the desktop layout.
inline constexpr int MinUsersListWidth = 60;
/// Width of the drag handle between the chat and the users list.
inline constexpr int SplitHandleWidth = 5;

/// What the layout depends on.
struct LayoutInput {
    QSize client;           ///< the main window's client area
    int barHeight = 0;      ///< the bottom bar's measured height; 0 counts as FallbackBarHeight
    int inputHeight = 0;    ///< the input box's height (the bar's height at creation)
    int stripHeight = 0;    ///< the tab strip's height (its row of labels)
    QRect keyboard;         ///< the on-screen keyboard in window coordinates; empty when none
    bool usersList = false; ///< the users list is shown
    bool desktop = false;   ///< the desktop layout (usesDesktopLayout of the client width)
    int usersWidth = 0;     ///< desktop: the users list's width (usersListWidth)
    int topicHeight = 0;    ///< desktop: the topic line's height; 0 for none
};

/// The children's rectangles.
struct WindowLayout {
    int menuBarHeight = 0; ///< the bar height the layout used
    QRect strip;
    QRect view;      ///< every chat view (only the current one is shown)
    QRect usersList; ///< null without the users list
    QRect input;
    QRect bar;
    QRect topic;    ///< the topic line; null without one
    QRect splitter; ///< the drag handle left of the users list; null in one column
};

WindowLayout layoutWindow(const LayoutInput& input);

/// True when a window `clientWidth` wide gets the desktop layout.
bool usesDesktopLayout(int clientWidth);

/// What the users list's width depends on in the desktop layout.
struct UsersWidthInput {
    int clientWidth = 0;  ///< the main window's client width
    int contentWidth = 0; ///< what the widest row (and the heading) needs, frame included
    int keptWidth = 0;    ///< the width the user dragged it to; 0 for none
};

/// The users list's width: as wide as its content, at most UsersListAutoShare of the window;
/// a dragged width is kept, up to UsersListDragShare. Never below MinUsersListWidth (unless
/// the window itself is narrower).
int usersListWidth(const UsersWidthInput& input);

} // namespace tavlo
