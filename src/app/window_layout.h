#pragma once

// Where the main window's children go: the tab strip on top, the current chat view below
// it (with the users list on the right 30 % when open), the input box above the bottom bar,
// and all of it above the on-screen keyboard when one is up. A pure function of the sizes.

#include <QRect>
#include <QSize>

namespace tavlo {

/// Height the bottom bar counts as when it measures 0.
inline constexpr int FallbackBarHeight = 24;
/// Share of the width the users list takes (the views keep the rest).
inline constexpr double UsersListShare = 0.3;

/// What the layout depends on.
struct LayoutInput {
    QSize client;        ///< the main window's client area
    int barHeight = 0;   ///< the bottom bar's measured height; 0 counts as FallbackBarHeight
    int inputHeight = 0; ///< the input box's height (the bar's height at creation)
    int stripHeight = 0; ///< the tab strip's height (its row of labels)
    QRect keyboard;      ///< the on-screen keyboard in window coordinates; empty when none
    bool usersList = false;
};

/// The children's rectangles.
struct WindowLayout {
    int menuBarHeight = 0; ///< the bar height the layout used
    QRect strip;
    QRect view;      ///< every chat view (only the current one is shown)
    QRect usersList; ///< null without the users list
    QRect input;
    QRect bar;
};

WindowLayout layoutWindow(const LayoutInput& input);

} // namespace tavlo
